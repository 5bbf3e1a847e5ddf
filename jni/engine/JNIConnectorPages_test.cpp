// Pages and page events through the Java engine: loading, converting and rendering pages, the one
// current page, the engine's failures, and the instructions its answers become, kind by kind.
#include "jni/engine/BrowserInstructionConverter.h"
#include "jni/engine/ControllableNode.h"
#include "jni/engine/JNIConnector.h"
#include "jni/engine/JNIConverter.h"
#include "jni/engine/XMLDocumentConverter.h"
#include "jni/engine/testing/FakeBrowserController.h"
#include "jni/engine/testing/SarnetTestEnvironment.h"

#include "platform/Text.h"
#include "store/cache/NamedStream.h"
#include "store/cache/TempStream.h"
#include "store/posts/PostInfoList.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

namespace sarnet {
namespace {

using testing::callStatic;
using testing::SarnetTestEnvironment;
using testing::utf8;

constexpr const char *INSTRUCTIONS = "tarvex/sarnet/testing/Instructions";
constexpr const char *INSTRUCTION = "Ltarvex/velto/connector/BrowserInstruction;";
const std::string PAGE = std::string(SARNET_TESTDATA) + "/page.xhtml";

// Attribute text is read as UTF-8 bytes. A missing attribute becomes "(none)", so a comparison
// fails with readable output instead of building a string from null.
std::string text(const lpxtext *value) {
    return value ? reinterpret_cast<const char *>(value) : "(none)";
}

// The environment, with its connector and Java side, is one shared instance, while the fake
// controller is built anew for each test. The current page and the scripted answers can therefore
// outlast a test, and a test has to load its own page before it looks at one.
class PageRoad : public ::testing::Test {
protected:
    // Requests the connector up front, since getControllableNodeForElement and dispatchEventToJava
    // find it through getJNIConnector and do nothing without one.
    void SetUp() override { environment.connector(); }

    // Runs work on the browser thread inside a frame of local references.
    void java(const std::function<void(JNIEnv *)> &work) {
        // A store::Exception that escapes the work becomes a test failure showing its code and
        // message.
        try {
            environment.withJava([&](JNIEnv *env) {
                LocalFrame frame(env, 64);
                // An ASSERT_ inside work returns from work alone. Statements that follow java() in
                // the test still run, so cleanup placed there is reached.
                work(env);
            });
        } catch (const store::Exception &e) {
            ADD_FAILURE() << "store::Exception " << e.getCode() << ": " << platform::toUtf8(e.getMessage());
        }
    }

    // The result is a local reference and ends with the frame that java() opened, so it cannot be
    // kept for a later java() call.
    jobject page(JNIEnv *env) {
        jstring path = wstringToJString(env, platform::toUtf16(PAGE));
        return testing::callDriver(env, "page", "(Ljava/lang/String;)Ltarvex/xml/parser/v2/XMLDocument;",
                                   path);
    }
    // Scripts what the engine gives back for a load: a document, null, or a throwable, which the
    // engine then throws instead of returning.
    void answerLoad(JNIEnv *env, jobject answer) {
        callStatic(env, INSTRUCTIONS, "answerLoad", "(Ljava/lang/Object;)V", answer);
    }
    // The same for events: an instruction array, null for no answer, or a throwable to be thrown.
    void answerEvent(JNIEnv *env, jobject answer) {
        callStatic(env, INSTRUCTIONS, "answerEvent", "(Ljava/lang/Object;)V", answer);
    }
    // Gives the engine's latest call as one line. A load reads "load url application instance
    // rewrite", an event reads "event mask id value browserId", and a Java null is written as
    // null. Comparing it before and after a step shows whether Java was reached at all.
    std::string lastCall(JNIEnv *env) {
        return utf8(env, callStatic(env, INSTRUCTIONS, "lastCall", "()Ljava/lang/String;"));
    }
    // Loads the Java page document as the current page.
    void load(JNIEnv *env, jobject document, const std::u16string &url = u"plf://h/page.xhtml") {
        answerLoad(env, document);
        store::TempStream out;
        // The url doubles as the application name, which is why the first test expects it twice in
        // the recorded call.
        connector().parseDocument(url, url, &out, false);
    }
    JNIConnector &connector() { return environment.connector(); }
    // Dereferences the converter, so a page must be loaded.
    XMLDocumentConverter &current() { return *connector().getConverter(); }
    ControllableNode *mirror(const std::u16string &id) {
        // The map is keyed by pointers to strings but finds them by content, so the address of the
        // caller's own string serves as the key.
        auto found = current().getUniqueIDMap().find(&id);
        return found == current().getUniqueIDMap().end() ? nullptr : found->second;
    }
    // Creates the Java exception without throwing it, so that it can be handed to answerLoad or
    // answerEvent.
    jobject failure(JNIEnv *env, jint code, jint http, const char16_t *message) {
        return callStatic(env, INSTRUCTIONS, "failure", "(IILjava/lang/String;)Ljava/lang/Object;", code,
                          http, wstringToJString(env, message));
    }

    SarnetTestEnvironment &environment = SarnetTestEnvironment::instance();
    testing::FakeBrowserController controller;
};

TEST_F(PageRoad, APageIsConvertedAndRenderedAndASecondOneReplacesIt) {
    java([&](JNIEnv *env) {
        load(env, page(env), u"plf://h/first.xhtml");
        EXPECT_EQ(lastCall(env), "load plf://h/first.xhtml plf://h/first.xhtml null false");
        const int32_t first = connector().getBrowserId();
        ASSERT_EQ(controller.rendered.size(), 1u);
        EXPECT_NE(controller.rendered[0].find("<xf:input id=\"city\""), std::string::npos);
        ControllableNode *city = mirror(u"city");
        ASSERT_NE(city, nullptr);
        // Kept past the page's end on purpose: the second load must make the lookup for this
        // pointer come back empty.
        Element *cityElement = city->getElement();
        EXPECT_EQ(getControllableNodeForElement(cityElement), city);
        // The controller got this node through the render callback, so it must be the same object
        // the page's id map holds.
        EXPECT_EQ(controller.node(first, u"city"), city);

        load(env, page(env), u"plf://h/second.xhtml");
        // The first page's element is gone with its page: the callback finds nothing for it, and
        // the controller no longer holds the first page's mirrors.
        EXPECT_NE(connector().getBrowserId(), first);
        EXPECT_EQ(getControllableNodeForElement(cityElement), nullptr);
        EXPECT_EQ(controller.node(first, u"city"), nullptr);
        // 64 is the event mask. The controller knows no such node for the first id any more, so
        // the list is empty.
        EXPECT_TRUE(controller.event(first, u"city", 64, nullptr).empty());
        // The latest engine call is still the second load, which shows that the event before it
        // never arrived in Java. rfind with position 0 tests for a prefix.
        EXPECT_EQ(lastCall(env).rfind("load plf://h/second.xhtml", 0), 0u);
    });
}

TEST_F(PageRoad, TheEngineReadsThePageThroughTheStreamBridge) {
    std::ifstream in(PAGE, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    {
        // The entry lives in its own block, so it is written, closed and destroyed before the
        // engine opens the same url.
        store::NamedStream entry(u"plf://h/cached/order.xhtml");
        entry.open();
        uint32_t length = static_cast<uint32_t>(bytes.size());
        entry.writeFully(bytes.data(), length);
        entry.close();
        entry.setRetrieved(true);
        entry.setTtl(UINT32_MAX - 1);
    }
    java([&](JNIEnv *env) {
        jclass engine = env->FindClass("tarvex/velto/connector/ScriptedEngine");
        jfieldID field = env->GetStaticFieldID(engine, "READ_PAGE", "Ljava/lang/String;");
        // The scripted answer is the READ_PAGE constant and not a document parsed by this test.
        // The url must equal the name of the entry above, since that is where the page's bytes
        // were stored.
        load(env, env->GetStaticObjectField(engine, field), u"plf://h/cached/order.xhtml");
        ASSERT_NE(mirror(u"city"), nullptr);
        EXPECT_NE(controller.rendered.back().find("<xf:input id=\"city\""), std::string::npos);
    });
}

TEST_F(PageRoad, AFailedLoadLeavesNoPage) {
    struct Case {
        const char *what;
        // A function instead of a ready object, because the answer is a local reference and has to
        // be made inside the frame that uses it.
        std::function<jobject(JNIEnv *)> answer;
        int32_t code;
        int32_t http;
    };
    // The engine failure keeps its own code and status, 7 and 404. The null pointer exception ends
    // in the fallback of checkPeerCall, which gives 103 and no HTTP status, shown as -1. A null
    // document passes checkPeerCall and is refused afterwards with 104.
    const Case cases[] = {
        {"engine failure", [&](JNIEnv *env) { return failure(env, 7, 404, u"gone"); }, 7, 404},
        {"other throwable",
         [&](JNIEnv *env) { return callStatic(env, INSTRUCTIONS, "nullPointer", "()Ljava/lang/Object;"); },
         103, -1},
        {"no document", [](JNIEnv *) { return jobject{nullptr}; }, 104, -1},
    };
    java([&](JNIEnv *env) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            // Each case starts with a page in place, so that there is something to lose. The load
            // also replaces the failing answer scripted by the previous case.
            load(env, page(env));
            Element *before = mirror(u"city")->getElement();
            answerLoad(env, c.answer(env));
            store::TempStream out;
            try {
                connector().parseDocument(u"plf://h/bad.xhtml", u"crm", &out, false);
                // Reached when parseDocument returns normally. Without it, a load that wrongly
                // succeeds would skip the checks in the catch block unnoticed.
                ADD_FAILURE() << "nothing thrown";
            } catch (const JNIException &e) {
                EXPECT_EQ(e.getCode(), c.code);
                EXPECT_EQ(e.getHttpErrorCode(), c.http);
            }
            // dropPage ran before the engine was asked, so the earlier page is gone whichever way
            // the load failed.
            EXPECT_EQ(connector().getConverter(), nullptr);
            EXPECT_EQ(getControllableNodeForElement(before), nullptr);
            // A Java exception left pending here would disturb the JNI calls of the next case.
            EXPECT_FALSE(env->ExceptionCheck());
        }
    });
}

TEST_F(PageRoad, RewriteModeLeavesThePageTheBrowserIdAndTheStreamAlone) {
    java([&](JNIEnv *env) {
        load(env, page(env));
        XMLDocumentConverter *page1 = connector().getConverter();
        const int32_t id = connector().getBrowserId();
        const size_t renders = controller.rendered.size();
        // A real document is scripted, so the checks below show that rewrite mode ignores a usable
        // answer and not merely a missing one.
        answerLoad(env, page(env));
        // The null stream is allowed because rewrite mode returns before the stream is looked at.
        connector().parseDocument(u"plf://h/linked.xml", u"crm", nullptr, true);
        EXPECT_EQ(lastCall(env), "load plf://h/linked.xml crm null true");
        EXPECT_EQ(connector().getConverter(), page1);
        EXPECT_EQ(connector().getBrowserId(), id);
        EXPECT_EQ(controller.rendered.size(), renders);

        // An engine failure in rewrite mode is reported; the page stays.
        answerLoad(env, failure(env, 9, 500, u"no links"));
        // checkPeerCall throws inside the rewrite branch, ahead of dropPage, so the caller learns
        // of the failure and the page survives it.
        EXPECT_THROW(connector().parseDocument(u"plf://h/linked.xml", u"crm", nullptr, true), JNIException);
        EXPECT_EQ(connector().getConverter(), page1);
    });
}

TEST_F(PageRoad, AQueuedPostShowsItsAnswerOrItsInstanceInTheForm) {
    struct Case {
        int32_t status;
        bool returnDoc;
        const char *expected;
    };
    // The answer is shown as the page when the status is 2 and the post returns a document. With
    // one of the two missing, as in the second and third rows, the form is loaded and the answer
    // goes along as its instance.
    const Case cases[] = {
        {2, true, "load plf://h/answer.xhtml crm null false"},
        {2, false, "load plf://h/form.xhtml crm plf://h/answer.xhtml false"},
        {8, true, "load plf://h/form.xhtml crm plf://h/answer.xhtml false"},
    };
    for (const Case &c : cases) {
        store::PostInfoList posts;
        // The record is a handle owned by the test. The connector looks the post up by name on its
        // own, so the values have to be set before the page is parsed.
        std::unique_ptr<store::RegObj> record(posts.add(u"p"));
        auto *post = static_cast<store::PostInfo *>(record.get());
        post->setSource(u"plf://h/answer.xhtml");
        post->setIsReturnDoc(c.returnDoc);
        post->setStatusCode(c.status);
        // The key is read back from the post, because it is what the lookup goes by.
        const std::u16string name = post->keyName();
        java([&](JNIEnv *env) {
            answerLoad(env, page(env));
            store::TempStream out;
            connector().parseDocumentInstance(u"plf://h/form.xhtml", name, u"crm", &out);
            EXPECT_EQ(lastCall(env), c.expected);
        });
        // Runs even when an expectation above failed, so the next case does not meet this post.
        posts.removeItem(name);
    }
    java([&](JNIEnv *env) {
        answerLoad(env, page(env));
        store::TempStream out;
        // No post has this name. The lookup gives nothing and the form loads with a null instance,
        // without an error.
        connector().parseDocumentInstance(u"plf://h/form.xhtml", u"pnone", u"crm", &out);
        EXPECT_EQ(lastCall(env), "load plf://h/form.xhtml crm null false");
    });
}

TEST_F(PageRoad, EventsReachTheEngineAndItsAnswersBecomeInstructionsInOrder) {
    java([&](JNIEnv *env) {
        load(env, page(env));
        const int32_t id = connector().getBrowserId();
        // Builds an instruction with an action and a target alone; the other strings and both
        // arrays are null and the number is 0.
        auto instruction = [&](char action, const char16_t *target) {
            return callStatic(env, INSTRUCTIONS, "of",
                              "(CLjava/lang/String;Ljava/lang/String;Ljava/lang/String;I[Ljava/lang/"
                              "String;[Ljava/lang/String;)"
                              "Ltarvex/velto/connector/BrowserInstruction;",
                              static_cast<jchar>(action), wstringToJString(env, target), nullptr, nullptr, 0,
                              nullptr, nullptr);
        };
        // The Java helper takes exactly three instructions, and null fills the places a test does
        // not need.
        auto array = [&](jobject a, jobject b, jobject c) {
            return callStatic(
                env, INSTRUCTIONS, "array",
                (std::string("(") + INSTRUCTION + INSTRUCTION + INSTRUCTION + ")[" + INSTRUCTION).c_str(), a,
                b, c);
        };

        // An array of nulls is a valid answer. handleEvent skips the three elements and leaves the
        // list empty.
        answerEvent(env, array(nullptr, nullptr, nullptr));
        EXPECT_TRUE(controller.event(id, u"city", 64, nullptr).empty());
        // A node whose value the page did not set passes its engine value; the new value goes along.
        EXPECT_EQ(lastCall(env), "event 64 city Łódź 😀 " + std::to_string(id));

        answerEvent(env,
                    array(instruction('0', u"item1"), instruction('1', u"row1"), instruction('5', u"city")));
        const std::u16string typed = u"Kraków";
        // The typed text is stored as the node's value before the event goes out, so Java sees
        // Kraków in place of the page's own value.
        InstructionList three = controller.event(id, u"city", 64, &typed);
        EXPECT_EQ(lastCall(env), "event 64 city Kraków " + std::to_string(id));
        ASSERT_EQ(three.size(), 3u);
        EXPECT_EQ(three[0]->kind, ActionCode::DISPLAY);
        // The targets are compared with the page's own nodes, which shows that the ids were
        // resolved against the current page and no copies were made.
        EXPECT_EQ(three[0]->targetNode, mirror(u"item1"));
        EXPECT_EQ(three[1]->kind, ActionCode::HIDE);
        EXPECT_EQ(three[2]->targetNode, mirror(u"city"));

        // A null array, unlike an array of nulls, makes handleEvent return before it reads a
        // length.
        answerEvent(env, nullptr);
        EXPECT_TRUE(controller.event(id, u"row1", 16, nullptr).empty());
        // row1 has no value, so the engine receives a Java null.
        EXPECT_EQ(lastCall(env), "event 16 row1 null " + std::to_string(id));

        // An engine failure shows the error page; another throwable only ends the event.
        answerEvent(env, failure(env, 12, -1, u"engine says no"));
        // The failure leaves handleEvent as a native exception before anything is added to the
        // list, and its message becomes the text of the error page.
        EXPECT_TRUE(controller.event(id, u"city", 64, nullptr).empty());
        EXPECT_EQ(controller.errorPage, u"engine says no");
        // Without the reset, the check after the null pointer exception would still see the text
        // of the engine failure.
        controller.errorPage.reset();
        answerEvent(env, callStatic(env, INSTRUCTIONS, "nullPointer", "()Ljava/lang/Object;"));
        EXPECT_TRUE(controller.event(id, u"city", 64, nullptr).empty());
        EXPECT_FALSE(controller.errorPage);
        EXPECT_FALSE(env->ExceptionCheck());

        // An event naming another browser id than the current page's is refused before Java.
        const std::string before = lastCall(env);
        InstructionList none;
        // Calls the dispatcher directly with a valid node and an id one too high, so the id is the
        // sole reason for a refusal.
        dispatchEventToJava(id + 1, 64, none, *mirror(u"city"));
        EXPECT_TRUE(none.empty());
        EXPECT_EQ(lastCall(env), before);
    });
}

TEST_F(PageRoad, ANextDocumentIsConvertedLastAndNoInstructionKeepsTheOldPage) {
    java([&](JNIEnv *env) {
        load(env, page(env));
        const int32_t id = connector().getBrowserId();
        XMLDocumentConverter *old = connector().getConverter();
        jobject value = callStatic(
            env, INSTRUCTIONS, "of",
            "(CLjava/lang/String;Ljava/lang/String;Ljava/lang/String;I[Ljava/lang/String;[Ljava/lang/String;)"
            "Ltarvex/velto/connector/BrowserInstruction;",
            static_cast<jchar>('A'), wstringToJString(env, u"city"), wstringToJString(env, u"42"), nullptr, 0,
            nullptr, nullptr);
        jobject next = callStatic(env, INSTRUCTIONS, "nextDocument",
                                  "(Ljava/lang/String;)Ltarvex/velto/connector/BrowserInstruction;",
                                  wstringToJString(env, platform::toUtf16(PAGE)));
        // The next document comes first on purpose. The value instruction after it still has to be
        // resolved against the old page, and the closing null adds nothing.
        jobject answer = callStatic(
            env, INSTRUCTIONS, "array",
            (std::string("(") + INSTRUCTION + INSTRUCTION + INSTRUCTION + ")[" + INSTRUCTION).c_str(), next,
            value, nullptr);
        answerEvent(env, answer);
        InstructionList list = controller.event(id, u"city", 64, nullptr);
        // Three elements went in and the null was skipped, so two come back in the order of the
        // answer.
        ASSERT_EQ(list.size(), 2u);
        EXPECT_NE(connector().getConverter(), old);
        EXPECT_EQ(list[0]->kind, ActionCode::DOCRENDER);
        // The instruction that brought the document is the one that carries the root of the new
        // page.
        EXPECT_EQ(list[0]->subtreeNode, connector().getConverter()->getConverted()->getFirstChild());
        // The value instruction had city of the old page as its target. That node is gone, so the
        // pointer must have been cleared.
        for (auto &instruction : list) {
            EXPECT_EQ(instruction->targetNode, nullptr);
            EXPECT_EQ(instruction->oldCaseNode, nullptr);
        }
    });
}

// One instruction of each kind against the loaded page, each checked for what it did to the page.
TEST_F(PageRoad, EachInstructionKindIsTiedToThePage) {
    java([&](JNIEnv *env) {
        jobject javaPage = page(env);
        load(env, javaPage);
        // An empty list stands for a null Java array, and a null inside a list for a null element.
        // The attribute case below needs both, as it pairs a name with a null value and a null
        // name with a value.
        auto of = [&](char action, const char16_t *id, const char16_t *value, const char16_t *oldCase,
                      jint number, std::initializer_list<const char16_t *> names,
                      std::initializer_list<const char16_t *> values) {
            auto strings = [&](std::initializer_list<const char16_t *> items) -> jobjectArray {
                if (items.size() == 0)
                    return nullptr;
                jclass string = env->FindClass("java/lang/String");
                jobjectArray array = env->NewObjectArray(static_cast<jsize>(items.size()), string, nullptr);
                jsize i = 0;
                for (const char16_t *item : items)
                    env->SetObjectArrayElement(array, i++, item ? wstringToJString(env, item) : nullptr);
                return array;
            };
            auto string = [&](const char16_t *s) { return s ? wstringToJString(env, s) : nullptr; };
            return callStatic(env, INSTRUCTIONS, "of",
                              "(CLjava/lang/String;Ljava/lang/String;Ljava/lang/String;I[Ljava/lang/"
                              "String;[Ljava/lang/String;)"
                              "Ltarvex/velto/connector/BrowserInstruction;",
                              static_cast<jchar>(action), string(id), string(value), string(oldCase), number,
                              strings(names), strings(values));
        };
        // Building the converter carries the instruction out on the current page, so the order of
        // the cases matters: later ones see the page as earlier ones left it.
        auto convert = [&](jobject instruction) {
            return std::make_unique<BrowserInstructionConverter>(env, instruction, &current());
        };

        // 'A': the value moves into the target.
        auto change = convert(of('A', u"city", u"42", nullptr, 0, {}, {}));
        // The value ends up in the node and the instruction's own copy is empty afterwards, so it
        // must be read from the node.
        EXPECT_EQ(change->targetNode, mirror(u"city"));
        EXPECT_EQ(*mirror(u"city")->getValue(), u"42");
        EXPECT_FALSE(change->value);

        // '9': a message needs no node.
        auto hint = convert(of('9', u"city", u"tip", nullptr, 0, {}, {}));
        // city exists in the page, so the null target shows that this kind does not resolve its
        // id.
        EXPECT_EQ(hint->targetNode, nullptr);
        EXPECT_EQ(hint->value, u"tip");

        // '2': the new case shows, the old one hides.
        auto replace = convert(of('2', u"long", nullptr, u"short", 0, {}, {}));
        ASSERT_NE(replace->targetNode, nullptr);
        EXPECT_EQ(replace->targetNode, mirror(u"long"));
        EXPECT_EQ(replace->oldCaseNode, mirror(u"short"));
        // The instruction names both cases, long to show and short to hide, and both are changed
        // during conversion.
        EXPECT_TRUE(mirror(u"long")->isVisible());
        EXPECT_FALSE(mirror(u"short")->isVisible());

        // '3': the new row is grafted as the repeat's last child; its mirror is the target.
        jobject insertion =
            callStatic(env, INSTRUCTIONS, "insertRow",
                       "(Ltarvex/xml/parser/v2/XMLDocument;Ljava/lang/String;Ljava/lang/String;)"
                       "Ltarvex/velto/connector/BrowserInstruction;",
                       javaPage, wstringToJString(env, u"items"), wstringToJString(env, u"row2"));
        // row2 is not known to the page until this conversion. It must create the element and also
        // enter its mirror in the id map, or the lookups below would find nothing.
        auto insert = convert(insertion);
        ASSERT_NE(insert->targetNode, nullptr);
        EXPECT_EQ(insert->targetNode, mirror(u"row2"));
        Element *items = mirror(u"items")->getElement();
        EXPECT_EQ(items->getLastChild(), mirror(u"row2")->getElement());

        // '4': the row's insert index is set and its element detached, once.
        Element *row1 = mirror(u"row1")->getElement();
        // Counted after row2 was added and before row1 goes, so rows - 1 measures the removal
        // alone.
        const uint32_t rows = items->numChildNodes();
        auto remove = convert(of('4', u"row1", nullptr, nullptr, 3, {}, {}));
        EXPECT_EQ(remove->targetNode, mirror(u"row1"));
        EXPECT_EQ(mirror(u"row1")->getReproducedChildInsertIndex(), 3);
        // The element has left the tree, yet its mirror can still be found by id. A repeated
        // removal of the same row therefore resolves its target.
        EXPECT_EQ(row1->getParentNode(), nullptr);
        EXPECT_EQ(items->numChildNodes(), rows - 1);
        auto again = convert(of('4', u"row1", nullptr, nullptr, 3, {}, {}));
        // The second removal meets an element without a parent and must not take another child
        // away, so the count stays at rows - 1.
        EXPECT_EQ(items->numChildNodes(), rows - 1);

        // '6': class set, title removed, a null name skipped, text kept whole (not narrowed).
        Element *city = mirror(u"city")->getElement();
        // Gives the element a title, so that the null value below has something to remove.
        city->setAttribute(reinterpret_cast<const lpxtext *>("title"),
                           reinterpret_cast<const lpxtext *>("old"));
        // Names and values are paired by position: class gets x, title is removed by its null
        // value, the third pair is skipped for its null name although it has a value, and lang
        // gets the text.
        auto attributes =
            convert(of('6', u"city", nullptr, nullptr, 0, {u"class", u"title", nullptr, u"lang"},
                       {u"x", nullptr, u"v", u"\u0141\u00F3d\u017A"}));
        EXPECT_EQ(text(city->getAttribute(reinterpret_cast<const lpxtext *>("class"))), "x");
        // Asks for the attribute node, because a missing attribute must be told apart from one
        // with an empty value.
        EXPECT_EQ(city->getAttributeNode(reinterpret_cast<const lpxtext *>("title")), nullptr);
        // The four characters take seven bytes in UTF-8, two for each letter but the d. Cutting
        // them to one byte each would give another string.
        EXPECT_EQ(text(city->getAttribute(reinterpret_cast<const lpxtext *>("lang"))), "Łódź");
        ASSERT_TRUE(attributes->changedAttributeNames);
        // The skipped pair keeps its place as an empty entry, so index 2 here is still index 2 of
        // the instruction.
        EXPECT_EQ(attributes->changedAttributeNames->size(), 4u);
        EXPECT_FALSE((*attributes->changedAttributeNames)[2]);

        // An unknown kind keeps the common fields and does nothing else.
        jobject odd = callStatic(env, INSTRUCTIONS, "full", "(C)Ltarvex/velto/connector/BrowserInstruction;",
                                 static_cast<jchar>('Z'));
        auto unknown = convert(odd);
        EXPECT_EQ(unknown->kind, static_cast<ActionCode>('Z'));
        // The identifier names a node that exists, but an unknown kind does not look it up.
        EXPECT_EQ(unknown->targetNode, nullptr);
        EXPECT_EQ(unknown->identifier, u"city");
        EXPECT_EQ(unknown->value, u"v");
        EXPECT_EQ(unknown->message, u"m");
        EXPECT_EQ(unknown->navigationUrl, u"plf://h/next");
        EXPECT_EQ(unknown->intValue, 5);
        EXPECT_EQ(unknown->viewStartChildIndex, 2);
        EXPECT_EQ(unknown->viewChildrenCount, 7);

        // 'D': the next document becomes the page.
        jobject nextDocument = callStatic(env, INSTRUCTIONS, "nextDocument",
                                          "(Ljava/lang/String;)Ltarvex/velto/connector/BrowserInstruction;",
                                          wstringToJString(env, platform::toUtf16(PAGE)));
        auto next = convert(nextDocument);
        // Building the converter does not yet replace the page. That waits for renderNextDocument,
        // so handleEvent can first resolve the other instructions of an answer.
        ASSERT_TRUE(next->hasNextDocument());
        XMLDocumentConverter *old = &current();
        // From here on, nodes and elements fetched earlier in this test belong to a page that is
        // gone, so this case has to stay last.
        next->renderNextDocument();
        EXPECT_NE(&current(), old);
        ASSERT_NE(next->subtreeNode, nullptr);
        EXPECT_EQ(next->subtreeNode, current().getConverted()->getFirstChild());
        EXPECT_FALSE(env->ExceptionCheck());
    });
}

} // namespace
} // namespace sarnet
