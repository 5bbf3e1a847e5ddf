// Synchronisation against a loopback mid-tier, with each XML library: when an instance is due, the address
// with its anchor, what an answer changes (replace commands applied and saved before the anchor moves), what
// a failed or hostile answer leaves alone, forcing by path, and the diagnostic dump.
#include "admin/sync/ServerFetch.h"
#include "admin/sync/SyncAll.h"
#include "admin/sync/SyncClient.h"

#include "admin/testing/AdminTestBed.h"
#include "admin/testing/RecordingSleeper.h"
#include "admin/testing/SyncBackends.h"
#include "store/cache/FileMappingList.h"
#include "store/net/Transport.h"
#include "tests/support/LogFile.h"
#include "tests/support/TricklingServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include <filesystem>
#include <fstream>
#include <future>

using namespace admin;

namespace {

// The local copy most tests start from. REPLACE changes its state from "new" to "shipped", so
// searching the saved copy for either word tells whether an answer was applied.
const std::string LOCAL = "<root><order id=\"7\" state=\"new\"/></root>";

// Wraps commands the way the server sends them, with Next beside the sync element and not inside
// it. Pass an empty next for an answer that carries no anchor.
std::string answer(const std::string &commands, const std::string &next = "<Next>43</Next>") {
    return "<syncresponse><sync>" + commands + "</sync>" + next + "</syncresponse>";
}

// The empty LocURI aims at the whole document, so the root inside Data takes the place of the
// local copy's root.
const std::string REPLACE = "<replace><Target><LocURI></LocURI></Target>"
                            "<Data><root><order id=\"7\" state=\"shipped\"/></root></Data></replace>";

// Each TEST_P below runs once for every XML backend of the suite, so an expectation here has to
// hold for both libraries, down to the wording of log lines.
class SyncTest : public admin::testing::SyncBackendTest {
protected:
    // One instance, Orders/current, synchronised from /sync with the given address tail.
    std::unique_ptr<store::InstanceInfo> instance(const std::string &tail = "",
                                                  const std::string &local = LOCAL,
                                                  const std::u16string &name = u"current") {
        return bed.addInstance(u"Orders", name, bed.url("/sync" + tail), local);
    }
    // Runs on the calling thread. The recording sleeper notes the start pause without waiting for
    // it, and the text is ignored by SyncAll::run.
    void runSync() { SyncAll(JobContext{&sleeper, {}, nullptr}).run(u"Timer Sync"); }
    int32_t number(store::InstanceInfo &record, const char16_t *name, int32_t missing = -1) {
        try {
            return record.getLongValue(name);
        } catch (const store::Exception &) {
            return missing;
        }
    }
    // The recorded time of the last attempt, as the schedule reads it; -1 when there is none.
    int64_t lastTime(store::InstanceInfo &record) {
        // Reads the value in 64 bits, so a time past 2038 does not turn negative. Times the tests
        // store with setLongValue are found as well.
        const auto last = record.findQwordValue(u"syncLastTime");
        return last ? static_cast<int64_t>(*last) : -1;
    }
    std::u16string text(store::InstanceInfo &record, const char16_t *name) {
        try {
            return record.getStringValue(name);
        } catch (const store::Exception &) {
            return u"(none)";
        }
    }
    std::string lastTarget() {
        const auto seen = bed.mid.seen();
        // Cuts the target out of the request line. In "GET /sync?anchor=42 HTTP/1.1" the target
        // starts at 4 and the last space is at 19, so 15 characters are taken: "/sync?anchor=42".
        return seen.empty() ? "" : seen.back().requestLine.substr(4, seen.back().requestLine.rfind(' ') - 4);
    }

    admin::testing::AdminTestBed bed;
    admin::testing::RecordingSleeper sleeper;
};

TEST_P(SyncTest, DisabledOrOfflineNothingIsSent) {
    bed.mid.page("/sync", answer(""), "text/xml");
    auto record = instance();
    // The two conditions are tried one at a time: first disabled while online, then enabled while
    // offline, so each has to stop the run by itself.
    CKovaApp::setRegistryDword(SyncClient::KEY, u"disableSync", 1);
    runSync();
    CKovaApp::setRegistryDword(SyncClient::KEY, u"disableSync", 0);
    bed.setForceOffline(true);
    runSync();
    EXPECT_TRUE(bed.mid.seen().empty());
    EXPECT_TRUE(sleeper.pauses().empty()) << "the run ends before it starts";
    bed.setForceOffline(false);
    runSync();
    EXPECT_EQ(bed.mid.hits("/sync"), 1u);
    // Of the three runs just the last one pauses, and it does so once.
    EXPECT_EQ(sleeper.pauses(), std::vector<std::chrono::milliseconds>{SyncAll::START_PAUSE});
}

TEST_P(SyncTest, AnInstanceIsFetchedWhenItsIntervalHasPassedOrItIsForced) {
    bed.mid.page("/sync", answer(""), "text/xml");
    auto record = instance();
    record->setSyncTTL(300);
    const uint32_t start = bed.clock.seconds();
    // Last attempt 100 s ago with an interval of 300 s: the instance becomes due at start + 200.
    record->setLongValue(u"syncLastTime", static_cast<int32_t>(start - 100));
    runSync();
    EXPECT_EQ(bed.mid.hits("/sync"), 0u) << "synchronised 100 s ago";
    // Moves the clock to exactly last time plus interval, which already counts as due.
    bed.clock.advance(200);
    runSync();
    EXPECT_EQ(bed.mid.hits("/sync"), 1u) << "300 s after the last one";
    EXPECT_EQ(lastTime(*record), int64_t{start + 200});

    // The instance was fetched at this very second, so nothing but the flag can cause the next
    // request. The attempt clears it, or every later run would fetch again.
    record->setLongValue(u"syncForce", 1);
    runSync();
    EXPECT_EQ(bed.mid.hits("/sync"), 2u) << "forced, whatever the interval";
    EXPECT_EQ(number(*record, u"syncForce"), 0);

    // With interval 0 the sum of last time and interval is now, so both runs fetch although the
    // clock stands still: 2 + 2 = 4.
    record->setSyncTTL(0);
    runSync();
    runSync();
    EXPECT_EQ(bed.mid.hits("/sync"), 4u) << "interval 0: every run";

    // A last time near the top of the range: the sum does not wrap round to the past.
    record->setSyncTTL(300);
    // In 32 bits 4294967280 + 300 would come out as 284, a moment long past, and the instance
    // would be fetched. The count has to stay at 4.
    record->setLongValue(u"syncLastTime", static_cast<int32_t>(0xfffffff0u));
    runSync();
    EXPECT_EQ(bed.mid.hits("/sync"), 4u);
}

// The wall clock moved both ways: set back a day (it had been ahead), set ahead past 2038 and back
// again. A last attempt later than now counts as made now, so the schedule goes on one interval
// later rather than when the clock reaches it again; times past 2038 are kept whole, and a last
// time an older version stored in 32 bits is read as the time it is.
TEST_P(SyncTest, TheScheduleGoesOnWhenTheClockIsSetBackOrAhead) {
    bed.mid.page("/sync", answer(""), "text/xml");
    auto record = instance();
    record->setSyncTTL(60);
    const uint32_t start = bed.clock.seconds();
    // No last time is recorded yet, so the first run fetches at once and sets it to start.
    runSync();
    ASSERT_EQ(bed.mid.hits("/sync"), 1u);
    ASSERT_EQ(lastTime(*record), int64_t{start});

    constexpr uint32_t DAY = 86400;
    constexpr uint32_t IN_2038 = 2147558400; // 20 January 2038, past the signed 32-bit range
    struct Step {
        const char *what;
        uint32_t now;
        // The counts are running totals. After the step back a day, the last time lies ahead and
        // counts as that day's now; 30 s later nothing is due, and 60 s later the second fetch
        // comes. That needs the corrected time to be remembered: if it were taken as now afresh on
        // each run, the interval would never pass.
        size_t hits; // synchronisations after the run at now
    } steps[] = {
        {"set back a day", start - DAY, 1},
        {"half an interval later", start - DAY + 30, 1},
        {"an interval after it was set back", start - DAY + 60, 2},
        {"set ahead to 2038", IN_2038, 3},
        {"half an interval later in 2038", IN_2038 + 30, 3},
        {"an interval later in 2038", IN_2038 + 60, 4},
        {"back from 2038", start, 4},
        {"an interval after coming back", start + 60, 5},
    };
    // The steps depend on one another: each starts from the last time the one before it left in
    // the same record.
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        bed.clock.set(step.now);
        runSync();
        EXPECT_EQ(bed.mid.hits("/sync"), step.hits);
        if (step.now == IN_2038) {
            EXPECT_EQ(lastTime(*record), int64_t{IN_2038}) << "kept whole, not wrapped to 1901";
        }
    }

    // A time past 2038 as an older version stored it: 32 bits, which read as negative when signed.
    bed.clock.set(IN_2038 + 30);
    // The cast turns 2147558400 into -2147408896. Taken as signed it would be a date in 1901 and
    // the instance would be overdue; read as unsigned it is 30 s ago, with 30 s still to go.
    record->setLongValue(u"syncLastTime", static_cast<int32_t>(IN_2038));
    runSync();
    EXPECT_EQ(bed.mid.hits("/sync"), 5u) << "synchronised 30 s ago";
    bed.clock.set(IN_2038 + 60);
    runSync();
    EXPECT_EQ(bed.mid.hits("/sync"), 6u);
    EXPECT_EQ(lastTime(*record), int64_t{IN_2038 + 60});
}

TEST_P(SyncTest, TheAnchorIsAppendedOnlyWhereTheAddressAsksForIt) {
    // The answer has no Next, so the anchor set for a case is still the one that was sent when the
    // case is checked.
    bed.mid.page("/sync", answer("", ""), "text/xml");
    struct Case {
        std::string tail;
        // No value here means that the registry value does not exist, which is a different case
        // from an empty anchor.
        std::optional<std::u16string> anchor;
        // The address ends in "anchor=" or the anchor is not sent. In the encoded cases a space
        // becomes %20, "&" and "=" become %26 and %3D so they cannot start another parameter, and
        // the accented letter becomes its two UTF-8 bytes, %C3%A9.
        std::string target;
    } cases[] = {
        {"?anchor=", u"42", "/sync?anchor=42"},
        {"?anchor=", std::nullopt, "/sync?anchor="},
        {"?k=1", u"42", "/sync?k=1"},
        {"?anchor=", u"a b&c=\u00e9", "/sync?anchor=a%20b%26c%3D%C3%A9"},
        {"?anchor=", u"2026-12-14T06:07~x_y.z", "/sync?anchor=2026-12-14T06%3A07~x_y.z"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        auto record = instance(c.tail);
        record->setStringValue(u"syncAnchor", c.anchor.value_or(u""));
        // The value was written just above, so it surely exists here and the delete leaves the
        // instance truly without one.
        if (!c.anchor)
            store::Registry(platform::HKEY_LOCAL_MACHINE, record->getPath()).deleteValue(u"syncAnchor");
        runSync();
        EXPECT_EQ(lastTarget(), c.target);
    }
}

TEST_P(SyncTest, TheNextElementOfASyncAnswerBecomesTheAnchor) {
    struct Case {
        const char *what;
        // Names match without regard to case, but Next counts just when the answer has a sync
        // element; "syncbody" is no substitute. Whatever lies inside Data belongs to the
        // application: its own "next" is passed over, and the search goes on to the real one or
        // ends with none.
        std::string body;
        // 42 stands for an anchor that was left alone, since each case starts from it.
        std::u16string anchor;
    } cases[] = {
        {"sync and Next", answer(""), u"43"},
        {"Sync in capitals", "<Sync><NEXT>44</NEXT></Sync>", u"44"},
        {"Next without text", answer("", "<Next/>"), u"42"},
        {"an anchor beyond ASCII", answer("", "<Next>\xc3\xa9t\xc3\xa9-\xe2\x82\xac</Next>"),
         u"\u00e9t\u00e9-\u20ac"},
        {"no Next", answer("", ""), u"42"},
        {"only syncbody", "<a><syncbody/><Next>45</Next></a>", u"42"},
        {"a next inside the data",
         answer("<replace><LocURI/><Data><root><next>9</next></root></Data></replace>"), u"43"},
        {"Next only inside the data",
         answer("<replace><LocURI/><Data><root><Next>9</Next></root></Data></replace>", ""), u"42"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bed.mid.page("/sync", c.body, "text/xml");
        auto record = instance("?anchor=");
        record->setStringValue(u"syncAnchor", u"42");
        // An old time, so that the move to the present shows. It moves even in the cases that keep
        // the anchor, because the attempt itself succeeded.
        record->setLongValue(u"syncLastTime", 5);
        runSync();
        EXPECT_EQ(text(*record, u"syncAnchor"), c.anchor);
        EXPECT_EQ(lastTime(*record), int64_t{bed.clock.seconds()}) << "both documents were read";
    }
    // The last case kept its anchor, and the following request carries it again.
    runSync();
    EXPECT_EQ(lastTarget(), "/sync?anchor=42");
}

// An answer with the given body and type and otherwise the defaults of the mid-tier, for cases
// that need the Answer itself rather than a page.
testsupport::MidTier::Answer ok(const std::string &body, const std::string &type) {
    testsupport::MidTier::Answer a;
    a.body = body;
    a.contentType = type;
    return a;
}

TEST_P(SyncTest, FailuresChangeNothingButTheForceFlag) {
    testsupport::MidTier::Answer missing;
    missing.status = 404;
    // The body would be a good answer, so the status alone has to make it fail.
    missing.body = answer("");
    struct Case {
        const char *what;
        testsupport::MidTier::Answer answer;
        // Empty for an instance that has no local copy at all; the last case has one that does not
        // parse.
        std::string local;
    } cases[] = {
        {"not found", missing, LOCAL},
        {"malformed", ok("<sync><Next>43</Next>", "text/xml"), LOCAL},
        {"not XML", ok("no document", "text/plain"), LOCAL},
        {"no local copy", ok(answer(REPLACE), "text/xml"), ""},
        {"local copy not well-formed", ok(answer(REPLACE), "text/xml"), "<root>"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bed.mid.answer("/sync", c.answer);
        // An instance of its own each, so that no case sees another's local copy.
        auto record = instance("", c.local, u"case" + platform::toUtf16(std::to_string(++n)));
        // The three values differ from anything a run would write: an applied answer would leave
        // 43, and a completed attempt the present time.
        record->setStringValue(u"syncAnchor", u"42");
        record->setLongValue(u"syncLastTime", 5);
        record->setLongValue(u"syncForce", 1);
        runSync();
        EXPECT_EQ(text(*record, u"syncAnchor"), u"42");
        // The last time moves once both the answer and the local copy are parsed. None of these
        // cases gets that far, so the instance stays due and is tried again at the next run.
        EXPECT_EQ(lastTime(*record), 5);
        // The flag is given up even by a failed attempt, so a forced instance does not hammer a
        // server that keeps failing.
        EXPECT_EQ(number(*record, u"syncForce"), 0);
        if (c.local.empty()) {
            store::FileMappingList cache;
            // A record handed out by find belongs to the caller, hence the delete; it stays null
            // when nothing is found, and deleting null does nothing.
            store::RegObj *found = nullptr;
            EXPECT_FALSE(cache.find(record->getSource(), found)) << "no cache record is made for it";
            delete found;
        } else {
            // Compared byte for byte: even a rewrite with the same content would be noticed if it
            // changed the formatting.
            EXPECT_EQ(bed.localCopy(*record), c.local);
        }
    }
}

TEST_P(SyncTest, AnAnswerLargerThanTheBoundIsRefusedWithoutBeingReadWhole) {
    // 75 times the bound of 4 MB, so a transfer that ends early is easy to tell from one read to
    // its end.
    const uint64_t huge = 300ull * 1024 * 1024;
    struct Case {
        const char *what, *tail;
        // A chunked answer announces no length, so it can be refused only while it is arriving;
        // the other one can be refused from its header.
        bool chunked;
    } cases[] = {{"with its length", "-long", false}, {"without a length", "-chunked", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // An answer that is a sync document as far as it goes: its text repeated to 300 MB.
        testsupport::MidTier::Answer answer = ok("<syncresponse><sync>" + REPLACE, "text/xml");
        answer.repeatedTo = huge;
        answer.chunked = c.chunked;
        bed.mid.answer(std::string("/sync") + c.tail, answer);
        auto record = instance(c.tail, LOCAL, platform::toUtf16(std::string("case") + c.tail));
        record->setStringValue(u"syncAnchor", u"42");
        record->setLongValue(u"syncLastTime", 5);
        // The runs of the second case see the first case's instance too, but each is checked
        // against its own address, name and values.
        runSync();
        EXPECT_EQ(text(*record, u"syncAnchor"), u"42");
        EXPECT_EQ(lastTime(*record), 5);
        EXPECT_EQ(bed.localCopy(*record), LOCAL);
        // Refused as it arrived: the transfer ended near the bound, not at the answer's end.
        EXPECT_LT(bed.mid.bytesSent(std::string("/sync") + c.tail), MAX_SERVER_DOCUMENT_BYTES + huge / 4);
    }
}

// A mid-tier that answers a synchronisation a byte at a time, never stalling, holds the run only as long
// as the transport's time limit: the fetch fails and is logged, the instance keeps its anchor, copy and
// last time, and the next run asks again and applies what it gets.
TEST_P(SyncTest, AnAnswerThatTricklesEndsAtTheTimeLimitAndTheNextRunGoesOn) {
    const std::filesystem::path logPath = bed.install.dir() + "kova.log";
    // The messages go to a file so that their exact text can be compared below.
    testsupport::logProcessTo(logPath, 4);
    // A limit of 1 s for the whole request. A limit on silence alone would not end it, since bytes
    // keep coming.
    CKovaApp::setRegistryDword(u"Software\\Tarvex\\Xforms\\Network", store::Transport::TIME_LIMIT_VALUE, 1);
    // The head starts a real synchronisation answer, and the blank is what the server goes on
    // sending after it.
    testsupport::TricklingServer slow(
        testsupport::TricklingServer::headOf("text/xml", "<syncresponse><sync>" + REPLACE), " ");
    auto record = bed.addInstance(u"Orders", u"current", platform::toUtf16(slow.url("/sync?anchor=")), LOCAL);
    record->setStringValue(u"syncAnchor", u"42");
    record->setLongValue(u"syncLastTime", 5);

    // Runs on another thread so that this one can watch the server and end the answer itself if
    // the client does not give up.
    auto run = std::async(std::launch::async, [&] { runSync(); });
    const bool ended = slow.waitForAbandoned(1, std::chrono::seconds(60));
    if (!ended)
        slow.stop(); // ends the answer, so that a run without a bound returns too
    // Waits for the run to end before the record, the copy and the log are read.
    run.get();
    EXPECT_TRUE(ended) << "the synchronisation still read the answer after 60 s";
    // A single line shows that the request was not repeated within the run.
    EXPECT_EQ(slow.requestLines(), std::vector<std::string>{"GET /sync?anchor=42 HTTP/1.1"});
    EXPECT_EQ(text(*record, u"syncAnchor"), u"42");
    EXPECT_EQ(lastTime(*record), 5) << "tried again at the next run";
    EXPECT_EQ(bed.localCopy(*record), LOCAL);
    // One refusal is logged, naming the address with its anchor and the reason; the transport
    // writes its own line, checked next.
    EXPECT_EQ(testsupport::logLinesFrom(logPath, "SyncClient:"),
              std::vector<std::string>{"SyncClient: the answer for " + slow.url("/sync?anchor=42") +
                                       " was refused: the document could not be fetched: The operation "
                                       "timed out"});
    EXPECT_EQ(testsupport::logLinesFrom(logPath, "transport:  the request was ended"),
              std::vector<std::string>{"transport:  the request was ended at its time limit of 1 s (Network "
                                       "requestTimeLimit): " +
                                       slow.url("/sync?anchor=42")});

    bed.mid.page("/sync", answer(REPLACE), "text/xml");
    // Points the same instance at the ordinary mid-tier. Its last time is still 5, so it is due
    // without being forced.
    record->setSyncRef(bed.url("/sync?anchor="));
    runSync();
    EXPECT_EQ(lastTarget(), "/sync?anchor=42");
    EXPECT_EQ(text(*record, u"syncAnchor"), u"43");
    EXPECT_NE(bed.localCopy(*record).find("state=\"shipped\""), std::string::npos);
}

// An anchor is taken whole or not at all: one longer than the instance's record keeps, or one that
// would make the next address longer than the transport sends, refuses its answer before any of it is
// applied, and says so in the log; the old anchor stays and goes out again.
TEST_P(SyncTest, AnAnchorTooLongToKeepOrSendRefusesItsAnswerWhole) {
    const std::filesystem::path logPath = bed.install.dir() + "kova.log";
    testsupport::logProcessTo(logPath, 4);
    const std::string accented = [] {
        std::string text;
        for (int i = 0; i < 200; ++i)
            text += "\xc3\xa9"; // 200 characters, 1,200 once percent-encoded
        return text;
    }();
    // The limit for keeping is checked whether or not the address sends the anchor, so both cases
    // of 2,000 characters give this text.
    const std::string keep = "its Next anchor of 2000 characters is longer than the 1022 an instance keeps";
    // This limit applies to the encoded address, which is why a short anchor of accented letters
    // can exceed it.
    const std::string send = "the next address would be refused: URL path longer than 1023 characters";
    struct Case {
        const char *what;
        // "/sync?anchor=" takes 13 characters. An anchor of 1022 makes 1035, over the 1023 the
        // transport sends, and is refused although the record could keep it; one of 1010 makes
        // exactly 1023 and passes. With "?k=1" the anchor is not part of the address, so 1022 is
        // accepted.
        std::string tail, anchor;
        std::string refusal; // empty: the anchor is kept
    } cases[] = {
        {"2,000 characters", "?anchor=", std::string(2000, 'a'), keep},
        {"2,000 characters, never sent", "?k=1", std::string(2000, 'a'), keep},
        {"as long as the record keeps, never sent", "?k=1", std::string(1022, 'b'), ""},
        {"as long as the record keeps, too long to send", "?anchor=", std::string(1022, 'c'), send},
        {"short, but too long once encoded", "?anchor=", accented, send},
        {"the longest address the transport sends", "?anchor=", std::string(1023 - 13, 'd'), ""},
    };
    int n = 0;
    // How many matching log lines were there before the current case.
    size_t lines = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bed.mid.page("/sync", answer(REPLACE, "<Next>" + c.anchor + "</Next>"), "text/xml");
        auto record = instance(c.tail, LOCAL, u"long" + platform::toUtf16(std::to_string(++n)));
        record->setStringValue(u"syncAnchor", u"42");
        runSync();
        const std::string copy = bed.localCopy(*record);
        if (c.refusal.empty()) {
            EXPECT_EQ(text(*record, u"syncAnchor"), platform::toUtf16(c.anchor));
            EXPECT_NE(copy.find("state=\"shipped\""), std::string::npos) << copy;
        } else {
            EXPECT_EQ(text(*record, u"syncAnchor"), u"42");
            // The anchor is judged before the replace, or the copy would already read "shipped"
            // under the old anchor.
            EXPECT_EQ(copy, LOCAL) << "nothing of the answer is applied";
        }
        const auto now = testsupport::logLinesFrom(logPath, "SyncClient:");
        // Keeps the lines this case added. The minimum holds the start inside the vector if the
        // log has fewer lines than before, so that the ASSERT reports it instead of an invalid
        // range.
        std::vector<std::string> added(now.begin() + static_cast<std::ptrdiff_t>(std::min(lines, now.size())),
                                       now.end());
        lines = now.size();
        if (c.refusal.empty()) {
            EXPECT_TRUE(added.empty()) << ::testing::PrintToString(added);
        } else {
            ASSERT_EQ(added.size(), 1u) << ::testing::PrintToString(added);
            EXPECT_NE(added[0].find(" was refused, the anchor stays: " + c.refusal), std::string::npos)
                << added[0];
        }
        // The next request carries the anchor kept, whole.
        bed.mid.page("/sync", answer("", ""), "text/xml");
        // This answer has neither commands nor Next, so the run changes nothing and just shows
        // which anchor goes out. A log line it caused would be counted against the next case.
        runSync();
        if (c.tail == "?anchor=") {
            EXPECT_EQ(lastTarget(), "/sync?anchor=" + (c.refusal.empty() ? c.anchor : "42"));
        }
        record->remove(); // the next case's runs see only its own instance
    }
}

TEST_P(SyncTest, AReplaceLandsInTheSavedLocalCopyBeforeTheAnchorMoves) {
    bed.mid.page("/sync", answer(REPLACE), "text/xml");
    // This copy has an XML declaration, so saving has to cope with one and the second save must
    // not add another.
    auto record = instance("?anchor=", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><order id=\"7\" "
                                       "state=\"new\"/></root>");
    record->setStringValue(u"syncAnchor", u"42");
    runSync();
    EXPECT_EQ(text(*record, u"syncAnchor"), u"43");
    const std::string copy = bed.localCopy(*record);
    EXPECT_NE(copy.find("state=\"shipped\""), std::string::npos) << copy;
    EXPECT_EQ(copy.find("state=\"new\""), std::string::npos) << copy;
    // A second run over the saved copy works the same, and the copy does not grow.
    runSync();
    // The anchor sent is now 43 and the answer is the same, so the replace puts an equal root in
    // place and the saved bytes must not differ.
    EXPECT_EQ(bed.localCopy(*record), copy);
    for (const auto &entry : std::filesystem::directory_iterator(bed.install.storeDir()))
        EXPECT_NE(entry.path().filename().string()[0], 't') << "no temporary file left: " << entry.path();

    // A replace aimed at a part of the copy changes nothing; the anchor still moves.
    bed.mid.page("/sync",
                 answer("<replace><LocURI>./order</LocURI><Data><x/></Data></replace>", "<Next>50</Next>"),
                 "text/xml");
    runSync();
    // The command is skipped rather than refused, so the answer counts as dealt with and its
    // anchor of 50 is taken.
    EXPECT_EQ(text(*record, u"syncAnchor"), u"50");
    EXPECT_EQ(bed.localCopy(*record), copy);
}

TEST_P(SyncTest, AReplaceThatCannotBeAppliedKeepsTheAnchor) {
    bed.mid.page("/sync", answer(REPLACE), "text/xml");
    // The copy's top element is "orders", so the search for a root to replace finds none.
    auto record = instance("", "<orders><order id=\"7\"/></orders>");
    record->setStringValue(u"syncAnchor", u"42");
    runSync();
    EXPECT_EQ(text(*record, u"syncAnchor"), u"42") << "a copy without root cannot take the replace";
    EXPECT_EQ(bed.localCopy(*record), "<orders><order id=\"7\"/></orders>");
    // Unlike a failed fetch, this attempt read both documents, so the last time moves and the next
    // try waits for the interval, while the anchor stays for the same changes to be sent again.
    EXPECT_EQ(lastTime(*record), int64_t{bed.clock.seconds()});
}

// Whether text parses as a namespace-aware reader reads it.
bool wellFormed(const std::string &text) {
    // Checks with Xerces-C whichever backend wrote the copy. Xerces-C must have been initialised
    // before the parser is built.
    xercesc::XercesDOMParser parser;
    // With namespaces on, a prefix without a declaration counts as an error as well.
    parser.setDoNamespaces(true);
    parser.setLoadExternalDTD(false);
    // The source refers to the bytes of text without copying them, which holds because the parse
    // ends before this function returns.
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte *>(text.data()), text.size(), "copy");
    parser.parse(source);
    return parser.getErrorCount() == 0 && parser.getDocument();
}

TEST_P(SyncTest, AnAnswerIsAppliedWholeAndWellFormedOrRefusedAndTheNextOneStillCounts) {
    // The reference in "co" is escaped twice: reading the declaration leaves "Co &#38; Sons", and
    // expanding the entity gives "Co & Sons", which is saved as "Co &amp; Sons". The entity "ext"
    // points at the mid-tier, so that a request for it would be counted.
    const std::string declared = "<!DOCTYPE syncresponse [\n<!ENTITY co \"Co &#38;#38; Sons\">\n"
                                 "<!ENTITY ext SYSTEM \"" +
                                 bed.mid.url("/ext") + "\">\n]>\n";
    const auto replace = [](const std::string &data) {
        return "<replace><LocURI/><Data>" + data + "</Data></replace>";
    };
    struct Case {
        const char *what;
        std::string body;
        // The copy has no DOCTYPE of the answer, so an entity has to arrive as its text; a
        // reference left in the copy would be undeclared and break it. In the last case the first
        // replace is fine by itself, yet it must not remain once the second is refused.
        std::string applied; // found in the copy when the answer was applied; empty: refused
    } cases[] = {
        {"an internal entity", declared + answer(replace("<root><v>2 &amp; &co;</v></root>")),
         "<v>2 &amp; Co &amp; Sons</v>"},
        {"an entity in an attribute", declared + answer(replace("<root><v n=\"&co;\"/></root>")),
         "n=\"Co &amp; Sons\""},
        {"an external entity", declared + answer(replace("<root><v>&ext;</v></root>")), ""},
        {"text and comments between commands",
         answer("text <!-- a note --> " + replace("<root><order id=\"9\"/></root>") + " more <!-- end -->"),
         "<order id=\"9\"/>"},
        {"data not named root", answer(replace("<orders><order id=\"7\"/></orders>")), ""},
        {"data that is no element", answer(replace("text only")), ""},
        {"a good replace, then one not named root",
         answer(replace("<root><order id=\"8\"/></root>") + replace("<other/>")), ""},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bed.mid.page("/sync", c.body, "text/xml");
        auto record = instance("?anchor=", LOCAL, u"entity" + platform::toUtf16(std::to_string(++n)));
        record->setStringValue(u"syncAnchor", u"42");
        runSync();
        const std::string copy = bed.localCopy(*record);
        // Checked for refused answers too, since the copy has to stay readable for the next run.
        EXPECT_TRUE(wellFormed(copy)) << copy;
        if (c.applied.empty()) {
            EXPECT_EQ(copy, LOCAL) << "refused whole";
            EXPECT_EQ(text(*record, u"syncAnchor"), u"42");
        } else {
            EXPECT_NE(copy.find(c.applied), std::string::npos) << copy;
            EXPECT_EQ(text(*record, u"syncAnchor"), u"43");
        }
        // The next answer is read afresh and applied.
        bed.mid.page("/sync", answer(REPLACE, "<Next>44</Next>"), "text/xml");
        runSync();
        EXPECT_NE(bed.localCopy(*record).find("state=\"shipped\""), std::string::npos)
            << bed.localCopy(*record);
        EXPECT_EQ(text(*record, u"syncAnchor"), u"44");
    }
    // Neither the parse nor the copying of the data asked for the external entity.
    EXPECT_EQ(bed.mid.hits("/ext"), 0u);
}

TEST_P(SyncTest, AnAnswerReachesNoExternalEntity) {
    const std::string secret = (std::filesystem::path(bed.install.dir()) / "secret.txt").string();
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before the run starts.
    std::ofstream(secret) << "TOPSECRET";
    // The page exists, so a parser that followed the entity would get its text and a hit would be
    // counted.
    bed.mid.page("/secret", "TOPSECRET", "text/plain");
    bed.mid.page("/sync",
                 "<!DOCTYPE syncresponse SYSTEM \"" + bed.mid.url("/dtd") +
                     "\" [\n<!ENTITY file SYSTEM \"file://" + secret + "\">\n<!ENTITY web SYSTEM \"" +
                     bed.mid.url("/secret") +
                     "\">\n]>\n<syncresponse><sync><replace><LocURI/><Data><root>&file;&web;</root></Data>"
                     "</replace></sync><Next>43</Next></syncresponse>",
                 "text/xml");
    // Three ways out are offered at once: the external DTD, an entity naming a local file and one
    // naming a web address. The two requests would show as hits, the file by its text in the copy.
    auto record = instance();
    runSync();
    EXPECT_EQ(bed.mid.hits("/secret"), 0u);
    EXPECT_EQ(bed.mid.hits("/dtd"), 0u);
    EXPECT_EQ(bed.localCopy(*record).find("TOPSECRET"), std::string::npos);
}

TEST_P(SyncTest, ForceSyncNeedsTheExactInstance) {
    auto current = instance();
    // Gives the application a second instance, so a path that names just "Orders" does not point
    // at one of them.
    bed.addInstance(u"Orders", u"archive", u"", "");
    struct Case {
        const char16_t *path;
        // The first two parts of a path name the application and the instance, and further parts
        // are ignored. Both must be there and match exactly, including case.
        bool forced;
    } cases[] = {
        {u"Orders/current", true},  {u"Orders/current/more", true}, {u"Orders", false},
        {u"Orders/", false},        {u"/current", false},           {u"Billing/current", false},
        {u"Orders/Current", false}, {u"Orders/missing", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.path));
        // Cleared for each case, or the flag set by an earlier path would still be there.
        current->setLongValue(u"syncForce", 0);
        EXPECT_EQ(SyncClient::forceSync(c.path), c.forced);
        // For a refused path the flag of the instance that does exist must stay 0 as well.
        EXPECT_EQ(number(*current, u"syncForce"), c.forced ? 1 : 0);
    }
}

TEST_P(SyncTest, TheDumpIsWrittenOnlyWhenAskedForAndPrivately) {
    bed.mid.page("/sync", answer(REPLACE), "text/xml");
    auto record = instance();
    const std::string dump = bed.install.storeDir() + "syncdump.xml";
    runSync();
    EXPECT_FALSE(std::filesystem::exists(dump)) << "off by default";

    // A link put where the dump goes is replaced, never written through.
    const std::string elsewhere = bed.install.dir() + "elsewhere.txt";
    std::ofstream(elsewhere) << "untouched";
    // The link sits at the dump's own path and leads to a file with known text, which is read back
    // at the end.
    std::filesystem::create_symlink(elsewhere, dump);
    CKovaApp::setRegistryDword(SyncClient::KEY, u"debugDump", 1);
    runSync();
    // Asserted first because the stream and stat below follow links and would otherwise examine
    // the other file.
    ASSERT_FALSE(std::filesystem::is_symlink(dump));
    std::ifstream in(dump);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("shipped"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(dump.c_str(), &info), 0);
    // The mask leaves the permission bits: reading and writing for the owner, nothing for group or
    // others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::ifstream other(elsewhere);
    std::string untouched;
    other >> untouched;
    EXPECT_EQ(untouched, "untouched");
}

// Supplies the backends the fixture is parameterised with; without this line none of the TEST_P
// cases above would run. The last argument names each case after its backend.
INSTANTIATE_TEST_SUITE_P(Backends, SyncTest, admin::testing::syncBackends(), admin::testing::backendName);

} // namespace
