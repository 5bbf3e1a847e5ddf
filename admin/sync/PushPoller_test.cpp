// The push poller, with each XML library, against a loopback push server: the modes, the prompt's texts and
// answers, messages with colons, several alerts, documents that are not alerts, and a hostile document.
#include "admin/sync/PushPoller.h"

#include "admin/testing/AdminTestBed.h"
#include "admin/testing/ScriptedPrompt.h"
#include "admin/testing/SyncBackends.h"

#include <gtest/gtest.h>

using namespace admin;
using admin::testing::ScriptedPrompt;
using Answer = UserPrompt::Answer;

namespace {

// Drives a push source through poll and handleMessages as the push thread does, once for each
// backend that syncBackends supplies. The fixture points pushServer at a page of the test bed; a
// test serves a document there, makes a pass and reads the outcome from the prompt's boxes, the
// instances' syncForce values and syncRequested. Boxes and syncForce values outlast a pass, so
// tests clear the values or compare counts taken beforehand.
std::string alert(const std::string &text) {
    return "<Alert><Item><Target><LocURI>" + text + "</LocURI></Target></Item></Alert>";
}
std::string pushDocument(const std::string &alerts) {
    return "<pushdoc><SyncBody>" + alerts + "<Status/></SyncBody></pushdoc>";
}

class PushPollerTest : public admin::testing::SyncBackendTest {
protected:
    // Both instances belong to one application, so a test can tell whether exactly the named one
    // was forced. pushMode is not set here; poll takes a missing one as 1 and carries alerts out
    // without asking.
    PushPollerTest() {
        current = bed.addInstance(u"Orders", u"current", bed.url("/sync"), "<root/>");
        archive = bed.addInstance(u"Orders", u"archive", bed.url("/sync"), "<root/>");
        CKovaApp::setRegistryString(PushSource::KEY, u"pushServer", bed.url("/push"));
        poller.setOwnerWindow(&prompt);
    }
    void serve(const std::string &document) { bed.mid.page("/push", document, "text/xml"); }
    // One pass of the push thread: poll, then handle what came.
    bool pass() {
        if (!poller.poll())
            return false;
        poller.handleMessages();
        return true;
    }
    // An exception on reading syncForce counts as 0, not forced.
    int32_t forced(store::InstanceInfo &record) {
        try {
            return record.getLongValue(u"syncForce");
        } catch (const store::Exception &) {
            return 0;
        }
    }
    void unforce() {
        current->setLongValue(u"syncForce", 0);
        archive->setLongValue(u"syncForce", 0);
    }

    admin::testing::AdminTestBed bed;
    std::unique_ptr<store::InstanceInfo> current, archive;
    ScriptedPrompt prompt;
    // Declared before the reference that binds to it and after the prompt it is given: members are
    // built in this order and destroyed in reverse, so the source goes before the prompt does.
    std::unique_ptr<PushSource> source = GetParam()->makePushSource();
    PushSource &poller = *source;
};

TEST_P(PushPollerTest, ModesDecideWhetherToPollAndToAsk) {
    serve(pushDocument(alert("sync:Orders/current")));
    const std::u16string question =
        u"Server request to perform sync to path:  \nOrders/current\nWould you like to perform sync?";
    struct Case {
        const char *what;
        std::optional<uint32_t> mode;
        std::optional<Answer> answer; // the prompt's answer, when it is asked
        bool polled, forces;
    } cases[] = {
        {"mode missing", std::nullopt, std::nullopt, true, true},
        {"mode 1", 1u, std::nullopt, true, true},
        {"mode 2, Yes", 2u, Answer::YES, true, true},
        {"mode 2, No", 2u, Answer::NO, true, false},
        {"mode 0", 0u, std::nullopt, false, false},
        {"mode 3", 3u, std::nullopt, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        unforce();
        // A missing mode writes nothing, so that case has to stay first: once a later case has
        // stored a pushMode, it remains for the cases after it.
        if (c.mode)
            CKovaApp::setRegistryDword(PushSource::KEY, u"pushMode", *c.mode);
        if (c.answer)
            prompt.script({*c.answer});
        // Boxes and requests add up across the cases, so each case is judged by the difference:
        // mode 2 adds one box and one request, mode 0 neither.
        const size_t boxes = prompt.boxes().size(), hits = bed.mid.hits("/push");
        EXPECT_EQ(pass(), c.polled);
        EXPECT_EQ(bed.mid.hits("/push"), hits + (c.polled ? 1 : 0));
        EXPECT_EQ(forced(*current), c.forces ? 1 : 0);
        EXPECT_EQ(poller.syncRequested(), c.forces);
        const auto shown = prompt.boxes();
        ASSERT_EQ(shown.size(), boxes + (c.answer ? 1 : 0));
        if (c.answer) {
            EXPECT_EQ(shown.back().text, question);
            EXPECT_EQ(shown.back().caption, u"Brevanta - Push Alert");
            EXPECT_EQ(shown.back().buttons, UserPrompt::Buttons::YES_NO);
        }
    }
}

// The text is cut at the first colon after any leading ones. In "::msg:leading colons are skipped"
// the command starts at index 2 and the colon is at 5, which gives msg and the rest; "msg:" has an
// empty argument and "msg" no colon, so neither shows a box. The German text is two literals
// because the b of "ber" is a hexadecimal digit and would be read into the escape before it.
TEST_P(PushPollerTest, MessagesKeepEverythingAfterTheFirstColon) {
    struct Case {
        const char *text;
        std::optional<std::u16string> shown;
    } cases[] = {
        {"msg:Maintenance at 18:00: please save", u"Maintenance at 18:00: please save"},
        {"msg:Wartung um 18:00 \xc3\xbc"
         "ber Nacht \xe2\x82\xac",
         u"Wartung um 18:00 \u00fcber Nacht \u20ac"},
        {"::msg:leading colons are skipped", u"leading colons are skipped"},
        {"msg:", std::nullopt},
        {"msg", std::nullopt},
        {"Msg:commands are case-sensitive", std::nullopt},
        {"shutdown:now", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        serve(pushDocument(alert(c.text)));
        const size_t before = prompt.boxes().size();
        ASSERT_TRUE(pass());
        const auto shown = prompt.boxes();
        ASSERT_EQ(shown.size(), before + (c.shown ? 1 : 0));
        if (c.shown) {
            EXPECT_EQ(shown.back().text, *c.shown);
            EXPECT_EQ(shown.back().caption, u"Brevanta - Server Message");
            EXPECT_EQ(shown.back().buttons, UserPrompt::Buttons::OK);
        }
        EXPECT_FALSE(poller.syncRequested());
    }
}

TEST_P(PushPollerTest, EveryAlertOfTheBodyIsCarriedOut) {
    // The body's name is in lower case here, with white space between its children. The archive
    // alert sits inside status, so it is a grandchild of the body, and only direct children are
    // taken as its alerts.
    const std::string spaced = "<pushdoc>\n  <syncbody>\n    " + alert("sync:Orders/current") +
                               "\n    <status>" + alert("sync:Orders/archive") +
                               "</status>\n  </syncbody>\n</pushdoc>";
    serve(spaced);
    ASSERT_TRUE(pass());
    EXPECT_EQ(forced(*current), 1);
    EXPECT_EQ(forced(*archive), 0) << "an alert inside another child is not the body's";

    // The mark left by the first pass would otherwise satisfy the check on current below.
    unforce();
    serve(pushDocument(alert("sync:Orders/current") + alert("sync:Orders/archive") +
                       alert("sync:Orders/missing")));
    ASSERT_TRUE(pass());
    EXPECT_EQ(forced(*current), 1);
    EXPECT_EQ(forced(*archive), 1);
    EXPECT_TRUE(poller.syncRequested());

    // Names written in UTF-8 find the instance of that name.
    auto accented = bed.addInstance(u"Orders", u"M\u00e4rz", bed.url("/sync"), "<root/>");
    serve(pushDocument(alert("sync:Orders/M\xc3\xa4rz")));
    ASSERT_TRUE(pass());
    EXPECT_EQ(forced(*accented), 1);

    unforce();
    serve(pushDocument(alert("sync:Billing/current")));
    ASSERT_TRUE(pass());
    EXPECT_FALSE(poller.syncRequested()) << "an unknown application forces nothing";
    serve("<pushdoc><alert>" + alert("sync:Orders/current") + "</alert></pushdoc>");
    ASSERT_TRUE(pass());
    EXPECT_FALSE(poller.syncRequested()) << "without a syncbody nothing is done";
    EXPECT_EQ(forced(*current), 0);
}

TEST_P(PushPollerTest, NothingIsFetchedOrDoneOnFailure) {
    // An empty address ends fetch before fetchDocument is called, so the server sees no request at
    // all.
    CKovaApp::setRegistryString(PushSource::KEY, u"pushServer", u"");
    EXPECT_FALSE(poller.poll());
    EXPECT_TRUE(bed.mid.seen().empty());

    CKovaApp::setRegistryString(PushSource::KEY, u"pushServer", bed.url("/push"));
    testsupport::MidTier::Answer error;
    error.status = 500;
    // The body is a well-formed push document, so the status alone has to make poll fail.
    error.body = pushDocument(alert("msg:hello"));
    bed.mid.answer("/push", error);
    EXPECT_FALSE(poller.poll());
    serve(pushDocument(alert("msg:hello")) + "<");
    EXPECT_FALSE(poller.poll()) << "not well-formed";

    bed.mid.page("/secret", "TOPSECRET", "text/plain");
    serve("<!DOCTYPE pushdoc [<!ENTITY web SYSTEM \"" + bed.mid.url("/secret") + "\">]>" +
          pushDocument(alert("msg:&web;")));
    // The result goes unchecked: a backend may refuse the document or handle it without the
    // entity. What counts is that the page the entity names is not requested and its text reaches
    // no box.
    pass();
    EXPECT_EQ(bed.mid.hits("/secret"), 0u);
    for (const auto &box : prompt.boxes())
        EXPECT_EQ(box.text.find(u"TOPSECRET"), std::u16string::npos);
}

INSTANTIATE_TEST_SUITE_P(Backends, PushPollerTest, admin::testing::syncBackends(),
                         admin::testing::backendName);

} // namespace
