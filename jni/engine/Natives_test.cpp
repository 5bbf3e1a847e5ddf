// The natives the engine calls, called from Java by the test driver inside the connector's virtual
// machine: store lookups, settings, logging and resource registration; the stream bridge over the
// document cache; submitting and saving against a loopback mid-tier. Effects are read back from the
// store and the registry.
#include "jni/engine/JNIConnector.h"
#include "jni/engine/JNIConverter.h"
#include "jni/engine/XMLDocumentConverter.h"
#include "jni/engine/testing/FakeBrowserController.h"
#include "jni/engine/testing/SarnetTestEnvironment.h"

#include "platform/Text.h"
#include "store/apps/AppList.h"
#include "store/apps/ResourceList.h"
#include "store/cache/NamedStream.h"
#include "store/cache/TempStream.h"
#include "store/deploy/DeployList.h"
#include "store/net/NetworkStatus.h"
#include "store/posts/PostInfoList.h"
#include "store/quill/PostInfo.h"
#include "store/registry/Registry.h"
#include "tests/support/MidTier.h"
#include "tests/support/RegisteredApp.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificates.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace sarnet {
namespace {

using testing::callStatic;
using testing::SarnetTestEnvironment;
using testing::utf8;

// Calls the natives through static methods of a Java driver class and checks both their answers
// and what they leave behind. The fixture's java() enters the virtual machine, where call() and
// submit() run the driver and bring back text to compare; cache(), cached() and postWith() go to
// the store directly, past the natives. The fake controller stands in for the user: answers are
// put in before a step and the messages shown are read after it. Store, registry and network
// setting outlive a step, so tests use names of their own and put back shared settings they
// change.
constexpr const char *CALLS = "tarvex/sarnet/testing/NativeCalls";
constexpr const char *DOCUMENT = "Ltarvex/xml/parser/v2/XMLDocument;";

std::u16string u16(const std::string &text) {
    return platform::toUtf16(text);
}

// The test framework builds a new fixture object for each test, so controller and noProxy start
// fresh, while environment refers to the one shared instance.
class Natives : public ::testing::Test {
protected:
    // Asks for the connector before the test body, because the driver runs inside its virtual
    // machine.
    void SetUp() override { environment.connector(); }

    // Runs work with a JNIEnv and fails the test if a Java exception is still pending afterwards.
    // An ASSERT inside work returns from that lambda alone: the check here and the test's code
    // after java() still run, so later code must not rely on what the lambda was to do. References
    // made in work should not be carried into another java() block.
    void java(const std::function<void(JNIEnv *)> &work) {
        environment.withJava([&](JNIEnv *env) {
            LocalFrame frame(env, 64);
            work(env);
            EXPECT_FALSE(env->ExceptionCheck());
        });
    }
    static jstring str(JNIEnv *env, const std::string &text) { return wstringToJString(env, u16(text)); }
    // A null text becomes a null Java reference, which is how tests pass an argument that is
    // absent.
    static jstring str(JNIEnv *env, const char *text) { return text ? str(env, std::string(text)) : nullptr; }
    // Calls a static driver method that returns an object and gives its text. The variable
    // arguments are matched to signature by the virtual machine at run time, not by the compiler,
    // so their number, order and kinds must agree with it. A C++ bool may be passed for Z, as it
    // is promoted to int on the way.
    static std::string call(JNIEnv *env, const char *method, const char *signature, ...) {
        jclass cls = testing::driverClass(env, CALLS);
        jmethodID id = env->GetStaticMethodID(cls, method, signature);
        va_list args;
        va_start(args, signature);
        jobject result = env->CallStaticObjectMethodV(cls, id, args);
        va_end(args);
        env->DeleteLocalRef(cls);
        if (env->ExceptionCheck()) {
            // Describing the exception also clears it, so the failure is reported once here and
            // the conversion below does not run with an exception pending.
            env->ExceptionDescribe();
            ADD_FAILURE() << method << " threw";
        }
        return utf8(env, result);
    }

    // A document in the cache under url, fresh for a long while.
    static void cache(const std::u16string &url, const std::string &bytes, int32_t docType = 0) {
        // Truncating before the write matters when url already has a longer document, whose tail
        // would otherwise remain. The attributes follow once the content is closed. The lifetime
        // is close to the largest value, the opposite of the 0 an expired document shows; docType
        // 0 is an ordinary document and 2 one marked for a single read.
        store::NamedStream entry(url);
        entry.open();
        entry.truncate();
        uint32_t length = static_cast<uint32_t>(bytes.size());
        entry.writeFully(bytes.data(), length);
        entry.close();
        entry.setRetrieved(true);
        entry.setTtl(UINT32_MAX - 1);
        entry.setDocType(docType);
    }
    // Reads the stored bytes straight from the cache, not through the stream natives, so a
    // single-read mark is not used up by looking. The length comes from the entry and not from a
    // terminator, so zero bytes survive.
    static std::string cached(const std::u16string &url) {
        store::NamedStream entry(url);
        entry.open();
        uint32_t length = entry.size();
        std::string bytes(length, '\0');
        entry.rewind();
        entry.readFully(bytes.data(), length);
        entry.close();
        return bytes;
    }
    // Gives the text between key= and the end of its line. In a report "oneTime=true\nerror=0",
    // key error gives 0: no line break follows, so find returns npos and substr stops at the end
    // of the text. The key is looked for anywhere, not just at a line start, so it must not be the
    // tail of an earlier one: url would also match inside fileurl=.
    static std::string line(const std::string &report, const std::string &key) {
        const size_t at = report.find(key + "=");
        if (at == std::string::npos)
            return "(missing)";
        const size_t start = at + key.size() + 1;
        return report.substr(start, report.find('\n', start) - start);
    }

    // The first post whose value property is text, as a post of the queue.
    static std::unique_ptr<store::PostInfo> postWith(const std::u16string &property,
                                                     const std::u16string &text) {
        // The lookup yields the name of a post, and the list is then asked for the object of that
        // name, which the caller owns. The cast relies on this list holding PostInfo objects. Null
        // means that no post has the value, so callers assert the result before using it.
        store::PostInfoList posts;
        auto name = JNIConnector::findPostByProperty(posts, property, text);
        if (!name)
            return nullptr;
        store::RegObj *found = nullptr;
        posts.find(*name, found);
        return std::unique_ptr<store::PostInfo>(static_cast<store::PostInfo *>(found));
    }
    static size_t postCount() {
        // Each next() hands over an object, which the temporary pointer frees at once; the list
        // has to be reset before the walk.
        store::PostInfoList posts;
        size_t count = 0;
        for (posts.reset(); posts.hasNext(); ++count)
            std::unique_ptr<store::RegObj>(posts.next());
        return count;
    }

    // Lets the driver parse markup into the document class the natives take, so the result is a
    // Java reference for use within the same java() block.
    jobject instance(JNIEnv *env, const std::string &markup) {
        return callStatic(env, CALLS, "document", (std::string("(Ljava/lang/String;)") + DOCUMENT).c_str(),
                          str(env, markup));
    }
    // Submits in two driver calls: the first returns a Java result object, the second turns its
    // fields into one line of text. A null saved means a new post, and a null app a submission
    // without an application name. offlineMode matters in the offline cases below, where 2 keeps
    // the post, 0 drops it silently and 1 drops it with an alert.
    std::string submit(JNIEnv *env, const std::string &postUrl, const char *saved, const char *app,
                       jobject document, jint offlineMode) {
        jobject result = callStatic(
            env, CALLS, "submit",
            (std::string("(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;") +
             DOCUMENT + "ZI)Ljava/lang/Object;")
                .c_str(),
            str(env, postUrl), str(env, "plf://h/form.xhtml"), str(env, saved), str(env, app), document,
            JNI_TRUE, offlineMode);
        return call(env, "result", "(Ljava/lang/Object;)Ljava/lang/String;", result);
    }

    SarnetTestEnvironment &environment = SarnetTestEnvironment::instance();
    testing::FakeBrowserController controller;
    testsupport::NoProxyEnvironment noProxy;
};

// Looks up forms, instances and posts by name, then asks whether a post counts as saved. The names
// a and ab share a beginning, so a lookup that stopped at a prefix would return the wrong source.
TEST_F(Natives, StoreLookupsMatchWholeNames) {
    testsupport::registerApplication(u"lookups", {{u"a", u"form-a"}},
                                     {{u"a", u"inst-a"}, {u"ab", u"inst-ab"}});
    store::PostInfoList posts;
    std::unique_ptr<store::RegObj> post(posts.add(u"p"));
    static_cast<store::PostInfo *>(post.get())->setSource(u"post-source");
    // Status 8 is the one a saved post carries; the same post is set to 1 further down and must
    // then no longer count as saved.
    static_cast<store::PostInfo *>(post.get())->setStatusCode(8);
    const std::string postName = platform::toUtf8(post->keyName());
    struct Case {
        const char *name;
        const char *application;
        bool instance;
        bool isPost;
        const char *expected;
    };
    // The instance flag picks between two lists: a gives inst-a with it and form-a without, and
    // ab, which has no form, gives null without it. A missing or unknown application also gives
    // null, except for posts, which are found by their own name with no application at all.
    const Case cases[] = {
        {"a", "lookups", true, false, "inst-a"},    {"ab", "lookups", true, false, "inst-ab"},
        {"a", "lookups", false, false, "form-a"},   {"ab", "lookups", false, false, "null"},
        {"b", "lookups", true, false, "null"},      {"a", "nowhere", true, false, "null"},
        {"a", nullptr, true, false, "null"},        {postName.c_str(), nullptr, false, true, "post-source"},
        {"pmissing", nullptr, false, true, "null"},
    };
    java([&](JNIEnv *env) {
        for (const Case &c : cases)
            EXPECT_EQ(call(env, "instanceURL", "(Ljava/lang/String;Ljava/lang/String;ZZ)Ljava/lang/String;",
                           str(env, c.name), str(env, c.application), c.instance, c.isPost),
                      c.expected)
                << c.name << " " << (c.application ? c.application : "null");
        const char *savedSignature = "(Ljava/lang/String;)Ljava/lang/String;";
        EXPECT_EQ(call(env, "saved", savedSignature, str(env, postName)), "true");
        static_cast<store::PostInfo *>(post.get())->setStatusCode(1);
        EXPECT_EQ(call(env, "saved", savedSignature, str(env, postName)), "false");
        EXPECT_EQ(call(env, "saved", savedSignature, str(env, "pmissing")), "false");
        EXPECT_EQ(call(env, "saved", savedSignature, nullptr), "false");
    });
    // The post lies in the shared store and would otherwise still be there for later tests.
    posts.removeItem(post->keyName());
}

// Checks small natives one after another: online state, home folder, logging, and the registration
// of resources. The last part runs in two java() blocks' wake, reading the deploy list and the
// application's resource list directly.
TEST_F(Natives, SettingsLogAndResourceRegistration) {
    java([&](JNIEnv *env) {
        EXPECT_EQ(call(env, "online", "()Ljava/lang/String;"), "true");
        // The switch holds for the whole process, so it is taken back before anything else runs.
        store::NetworkStatus::forceOfflineInProcess(true);
        EXPECT_EQ(call(env, "online", "()Ljava/lang/String;"), "false");
        store::NetworkStatus::forceOfflineInProcess(false);

        store::Registry settings(platform::HKEY_LOCAL_MACHINE, std::u16string(store::REGISTRY_ROOT), true);
        settings.setStringValue(u"path", u"C:\\Program Files\\Tarvex/x y\\");
        // Backslashes come back as slashes, while the spaces, the slash already there and the
        // trailing separator are kept.
        EXPECT_EQ(call(env, "home", "()Ljava/lang/String;"), "C:/Program Files/Tarvex/x y/");
        // The install folder goes back at once, because this registry value is shared with the
        // rest of the process.
        settings.setStringValue(u"path", u16(environment.installDir()));

        const size_t mark = environment.mark();
        // The text holds markup characters on purpose: it has to reach the log as it is, without
        // escaping.
        call(env, "log", "(ILjava/lang/String;)Ljava/lang/String;", 3, str(env, "engine <b>says</b> & more"));
        EXPECT_NE(environment.since(mark).find("engine <b>says</b> & more"), std::string::npos);
    });

    testsupport::registerApplication(u"deploying", {});
    java([&](JNIEnv *env) {
        const char *signature =
            "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;";
        // The same resource is registered twice with the same answer expected; the counts below
        // then show that the second call added no entry. With a null third argument the fourth has
        // no effect on the result.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(call(env, "deploy", signature, str(env, "http://h/img/logo.png"), str(env, "deploying"),
                           nullptr, str(env, "ignored")),
                      "plf://h/img/logo.png");
        // Given a third argument, the answer starts with that URL and not with the plf form of the
        // source. Just the beginning is compared, so the rest is left open.
        const std::string mapped = call(env, "deploy", signature, str(env, "http://h/a.css"),
                                        str(env, "deploying"), str(env, "http://mid:81/x"), str(env, "k=v"));
        EXPECT_EQ(mapped.rfind("http://mid:81/x", 0), 0u) << mapped;
    });
    store::DeployList deploy;
    size_t deployEntries = 0;
    for (deploy.reset(); deploy.hasNext();) {
        std::unique_ptr<store::RegObj> entry(deploy.next());
        // The list may hold entries of other applications, so those with this source are counted
        // and not the list's length.
        if (entry->getStringValue(u"source") == u"plf://h/img/logo.png") {
            ++deployEntries;
            EXPECT_EQ(entry->getStringValue(u"appName"), u"deploying");
        }
    }
    EXPECT_EQ(deployEntries, 1u);
    store::AppList apps;
    store::RegObj *found = nullptr;
    ASSERT_TRUE(apps.find(u"deploying", found));
    std::unique_ptr<store::AppInfo> app(static_cast<store::AppInfo *>(found));
    std::unique_ptr<store::ResourceList> resources(app->getResourceList());
    size_t resourceEntries = 0;
    for (resources->reset(); resources->hasNext();) {
        std::unique_ptr<store::RegObj> entry(resources->next());
        // The comparison adds 1 for a match and 0 otherwise.
        resourceEntries += entry->getStringValue(u"source") == u"plf://h/img/logo.png";
    }
    EXPECT_EQ(resourceEntries, 1u);
}

// Sends bytes through the stream natives that a text conversion would damage, then closes the
// stream twice.
TEST_F(Natives, AStreamReadsACachedPageByteExactlyAndClosesOnce) {
    std::string bytes = "<p>caf\xc3\xa9";
    // The zero byte is appended by itself, because a string built from a literal ends at its first
    // zero.
    bytes += '\0';
    bytes += "\x01\xff\x80 and a tail longer than one read</p>";
    cache(u"plf://h/stream/page.xhtml", bytes);
    java([&](JNIEnv *env) {
        const size_t mark = environment.mark();
        const std::string report = call(env, "read", "(Ljava/lang/String;)Ljava/lang/String;",
                                        str(env, "plf://h/stream/page.xhtml"));
        EXPECT_EQ(line(report, "url"), "plf://h/stream/page.xhtml");
        EXPECT_EQ(line(report, "oneTime"), "false");
        EXPECT_EQ(line(report, "error"), "0");
        EXPECT_EQ(line(report, "end"), "-1");
        // The report carries each byte as one character, so byte C3 arrives as U+00C3. Decoding
        // the report to UTF-16 and narrowing each unit restores the byte. This works through
        // line() because the page contains no line break.
        std::u16string data = u16(line(report, "data"));
        std::string read;
        for (char16_t c : data)
            read += static_cast<char>(c);
        EXPECT_EQ(read, bytes);
        EXPECT_NE(report.find("second close: Exception closing stream"), std::string::npos) << report;
        const std::string log = environment.since(mark);
        // The stream's key stands between the two pieces of text and is not known here, so they
        // are searched for separately.
        EXPECT_NE(log.find("jnistream: Couldn't find JNIStream s"), std::string::npos);
        EXPECT_NE(log.find(" to close"), std::string::npos);
    });
}

// Stores a document with mark 2 and reads it through a stream; the stream must report the single
// read although opening has already changed the mark.
TEST_F(Natives, AOneTimeReadBecomesOrdinaryWhenOpenedAndExpiresWhenClosed) {
    cache(u"plf://h/stream/answer.xhtml", "<answer/>", 2);
    java([&](JNIEnv *env) {
        const std::string report = call(env, "read", "(Ljava/lang/String;)Ljava/lang/String;",
                                        str(env, "plf://h/stream/answer.xhtml"));
        EXPECT_EQ(line(report, "oneTime"), "true");
        EXPECT_EQ(line(report, "data"), "<answer/>");
    });
    // Seen after the stream has closed: the mark is back from 2 to 0, and the lifetime, nearly the
    // largest value when stored, is 0.
    store::NamedStream entry(u"plf://h/stream/answer.xhtml");
    EXPECT_EQ(entry.getDocType(), 0);
    EXPECT_EQ(entry.getTtl(), 0u);
}

// Covers a fetch that fails, a read under a key with no stream, and an open under a key already
// taken. In each case Java must get an exception with a text it can show.
TEST_F(Natives, StreamFailuresReachJavaAsExceptions) {
    testsupport::MidTier mid;
    mid.answer("/missing", {404, "not here"});
    cache(u"plf://h/stream/known.xhtml", "<known/>");
    java([&](JNIEnv *env) {
        const size_t mark = environment.mark();
        const std::string missing = "plf://127.0.0.1:" + std::to_string(mid.port()) + "/missing";
        EXPECT_EQ(call(env, "read", "(Ljava/lang/String;)Ljava/lang/String;", str(env, missing)),
                  "IOException: Could not create native stream - HTTP Error Code 404\n");
        // The log must not claim success either when the open failed.
        EXPECT_EQ(environment.since(mark).find("Successfully opened"), std::string::npos);

        const std::string report = call(env, "unknownKey", "(Ljava/lang/String;)Ljava/lang/String;",
                                        str(env, "plf://h/stream/known.xhtml"));
        // With an unknown key the queries still answer, with error -1, a null URL and no single
        // read, while the read itself throws. The exact comparison also fixes the order of these
        // lines.
        EXPECT_EQ(report, "read: Failed to read from stream\nerror=-1\nurl=null\noneTime=false\n"
                          "reopen: Could not create native stream - key in use\n");
    });
}

// Writes a short document over a longer one and tries sections of the buffer at and beyond its
// bounds. Had the old content not been emptied first, its tail would follow <new/> in the final
// comparison.
TEST_F(Natives, AnOutputStreamReplacesTheWholeDocumentAndChecksItsSections) {
    cache(u"plf://h/stream/out.xml", "<old>a much longer document than the new one</old>");
    java([&](JNIEnv *env) {
        const std::string report =
            call(env, "write", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;",
                 str(env, "plf://h/stream/out.xml"), str(env, "<new/>"));
        // Section 6 stands here twice, once refused and once accepted, so the order of the lines
        // matters as well as their texts. The refused sections must leave no trace in the
        // document.
        EXPECT_EQ(report,
                  "section -1: out of bounds\nsection 0: out of bounds\nsection 6: out of bounds\n"
                  "section 2: out of bounds\nsection 2147483647: out of bounds\nsection 6: nothing thrown\n");
    });
    EXPECT_EQ(cached(u"plf://h/stream/out.xml"), "<new/>");
}

// Follows an online submission from the request body to the kept answer and on to its one read by
// the engine.
TEST_F(Natives, ASubmissionKeepsTheAnswerForOneRead) {
    testsupport::MidTier mid;
    mid.page("/submit", "<html><body>thanks</body></html>");
    const std::string postUrl = mid.url("/submit");
    java([&](JNIEnv *env) {
        // Without an application name the post URL stands in for it.
        const std::string result =
            submit(env, postUrl, nullptr, nullptr, instance(env, "<order><item>pen</item></order>"), 2);
        // The answer is kept under the post URL's host, port and path, with plf in place of http.
        const std::string fileurl = "plf://127.0.0.1:" + std::to_string(mid.port()) + "/submit";
        EXPECT_EQ(result, "success=true fileurl=" + fileurl + " failureCode=0 httpCode=0");
        store::NamedStream answer(u16(fileurl));
        EXPECT_EQ(answer.getDocType(), 2);
        // This look goes to the cache directly, so the single read is still unspent when the
        // stream opens the answer below.
        EXPECT_EQ(cached(u16(fileurl)), "<html><body>thanks</body></html>");
        auto post = postWith(u"appName", u16(postUrl));
        ASSERT_TRUE(post);
        EXPECT_EQ(post->getStatusCode(), 1);
        ASSERT_EQ(mid.seen().size(), 1u);
        // The instance was given without white space; the body is sent indented by four spaces a
        // level.
        EXPECT_EQ(mid.seen()[0].body, "<order>\n    <item>pen</item>\n</order>");

        // The engine then loads it once through a stream.
        const std::string report =
            call(env, "read", "(Ljava/lang/String;)Ljava/lang/String;", str(env, fileurl));
        EXPECT_EQ(line(report, "oneTime"), "true");
    });
}

// Saves a draft first, then submits under the returned name with another instance. The body sent
// must be the new one, and the queue must show the same post, not a second one.
TEST_F(Natives, ASavedPostIsSubmittedUnderItsNameWithTheNewInstance) {
    testsupport::MidTier mid;
    mid.page("/later", "<done/>");
    const std::string postUrl = mid.url("/later");
    java([&](JNIEnv *env) {
        const char *save =
            "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;I"
            "Ltarvex/xml/parser/v2/XMLDocument;Ltarvex/xml/parser/v2/XMLDocument;)Ljava/lang/String;";
        // The answer has to be in place before the save, which asks the user for a display name.
        controller.promptAnswers = {u"Draft to send"};
        const std::string name =
            call(env, "save", save, str(env, "plf://h/form.xhtml"), str(env, "drafts"), nullptr, 3,
                 instance(env, "<order><item>draft</item></order>"), nullptr);
        ASSERT_NE(name, "null");
        const std::string result = submit(env, postUrl, name.c_str(), "drafts",
                                          instance(env, "<order><item>final</item></order>"), 2);
        EXPECT_EQ(result.rfind("success=true fileurl=plf://127.0.0.1:", 0), 0u) << result;
        ASSERT_EQ(mid.seen().size(), 1u);
        EXPECT_EQ(mid.seen()[0].body, "<order>\n    <item>final</item>\n</order>");
        // The post is looked up by the name the user gave, and its key must equal what save
        // returned, which shows that the submission used the existing post. Its post URL is now
        // that of the submission.
        auto post = postWith(u"displayName", u"Draft to send");
        ASSERT_TRUE(post);
        EXPECT_EQ(platform::toUtf8(post->keyName()), name);
        EXPECT_EQ(post->getPostUrl(), u16(postUrl));
        EXPECT_NE(post->getStatusCode(), 6);
    });
}

// Submits over TLS to a server whose certificate comes from an authority made for this test. The
// scheme of the kept answer has to be plfs, so that it stays apart from one fetched over plain
// http.
TEST_F(Natives, AnHttpsAnswerIsKeptUnderPlfs) {
    testsupport::TempDir dir;
    testsupport::TestCa ca("test authority");
    const std::string caFile = (dir / "ca.pem").string();
    ca.writePem(caFile);
    // OpenSSL finds its trusted authorities through this variable, so the file must be written and
    // named before the submission connects.
    testsupport::ScopedEnv trust("SSL_CERT_FILE", caFile);
    // The server is reached by address, and checking a certificate compares that address with the
    // names in it, hence the IP entry.
    const testsupport::TestCertificate certificate = ca.issue({"IP:127.0.0.1"});
    testsupport::MidTier secure(
        std::make_unique<httplib::SSLServer>(certificate.cert.get(), certificate.key.get()));
    secure.page("/in", "<p>secure</p>");
    java([&](JNIEnv *env) {
        const std::string fileurl = secure.plfUrl("/in");
        ASSERT_EQ(fileurl.rfind("plfs://", 0), 0u);
        EXPECT_EQ(submit(env, secure.url("/in"), nullptr, "secure", instance(env, "<order/>"), 2),
                  "success=true fileurl=" + fileurl + " failureCode=0 httpCode=0");
        EXPECT_EQ(cached(u16(fileurl)), "<p>secure</p>");
    });
}

// The whole road: a page event makes the engine submit through the native path, and the kept answer
// is read once through a stream and shown as the next page.
TEST_F(Natives, AnEventSubmitsTheFormAndTheAnswerBecomesTheNextPage) {
    testsupport::MidTier mid;
    mid.page("/order",
             "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:xf=\"http://www.w3.org/2002/xforms\">"
             "<body><xf:output id=\"receipt\" value=\"sent\"/></body></html>");
    const std::string postUrl = mid.url("/order");
    java([&](JNIEnv *env) {
        const std::string page = std::string(SARNET_TESTDATA) + "/page.xhtml";
        jobject document = testing::callDriver(
            env, "page", "(Ljava/lang/String;)Ltarvex/xml/parser/v2/XMLDocument;", str(env, page));
        // The driver must be told what the engine answers before parseDocument runs, since that
        // call makes the engine load the page.
        callStatic(env, "tarvex/sarnet/testing/Instructions", "answerLoad", "(Ljava/lang/Object;)V",
                   document);
        // Parsing gives the page its browser id and ties it to the application orders, the name
        // under which the post is found at the end.
        store::TempStream out;
        environment.connector().parseDocument(u"plf://h/order.xhtml", u"orders", &out, false);
        const int32_t id = environment.connector().getBrowserId();

        jclass cls = env->FindClass("tarvex/velto/connector/Submission");
        jmethodID make = env->GetMethodID(cls, "<init>", "(Ljava/lang/String;Lorg/w3c/dom/Document;)V");
        jobject submission =
            env->NewObject(cls, make, str(env, postUrl), instance(env, "<order><item>pen</item></order>"));
        // The prepared submission becomes the engine's answer to the next event, so it has to be
        // set before controller.event below.
        callStatic(env, "tarvex/sarnet/testing/Instructions", "answerEvent", "(Ljava/lang/Object;)V",
                   submission);
        // One event covers the whole way: submission, keeping the answer, loading it and
        // converting it. A single instruction comes back, which renders the new page as a whole.
        InstructionList list = controller.event(id, u"city", 16, nullptr);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]->kind, ActionCode::DOCRENDER);
        // The converter is fetched after the event, because the answer page has one of its own;
        // the instruction's node must belong to that page and not to the old one.
        XMLDocumentConverter *next = environment.connector().getConverter();
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(list[0]->subtreeNode, next->getConverted()->getFirstChild());
        const std::u16string receipt = u"receipt";
        // The map is keyed by pointers to strings. A local string's address can be found in it
        // only if keys are compared by their text.
        EXPECT_EQ(next->getUniqueIDMap().count(&receipt), 1u);
        ASSERT_EQ(mid.seen().size(), 1u);
        EXPECT_EQ(mid.seen()[0].body, "<order>\n    <item>pen</item>\n</order>");
        auto post = postWith(u"appName", u"orders");
        ASSERT_TRUE(post);
        EXPECT_EQ(post->getDocUrl(), u"plf://h/order.xhtml");
    });
    // The answer was loaded through a stream and that stream closed, which is what sets the
    // lifetime to 0.
    store::NamedStream answer(u"plf://127.0.0.1:" + u16(std::to_string(mid.port())) + u"/order");
    EXPECT_EQ(answer.getTtl(), 0u);
}

// Runs each way a submission can fail and checks three results together: what Java gets, the
// status the post is left with, and what the user was shown.
TEST_F(Natives, FailedSubmissionsAskTheUserAndReportTheirCause) {
    testsupport::MidTier mid;
    mid.answer("/fail", {500, "broken"});
    const std::string postUrl = mid.url("/fail");
    // One row of the table. answers feeds the confirmation questions in order, status is the
    // post's final state, and a null shown means the user must not be bothered at all.
    struct Case {
        const char *app;
        bool offline;
        jint offlineMode;
        std::deque<bool> answers;
        const char *result;
        int32_t status;
        const char *shown;
    };
    // Online, the server's 500 leads to failure code 5 and a question: no leaves status 7, yes
    // leaves 4. Offline, no request gets out, so the code is 1 with HTTP code 0; mode 2 then
    // leaves status 3, while modes 0 and 1 both leave 7 and differ in whether an alert appears.
    // Application names differ so that each row finds its own post.
    const Case cases[] = {
        {"fail-no",
         false,
         2,
         {false},
         "success=false fileurl=null failureCode=5 httpCode=500",
         7,
         "confirm Posting the document failed.  Do you want to save this post to retry later?"},
        {"fail-yes",
         false,
         2,
         {true},
         "success=false fileurl=null failureCode=5 httpCode=500",
         4,
         "confirm Posting the document failed.  Do you want to save this post to retry later?"},
        {"offline-keep", true, 2, {}, "success=false fileurl=null failureCode=1 httpCode=0", 3, nullptr},
        {"offline-cancel", true, 0, {}, "success=false fileurl=null failureCode=1 httpCode=0", 7, nullptr},
        {"offline-told",
         true,
         1,
         {},
         "success=false fileurl=null failureCode=1 httpCode=0",
         7,
         "alert The application will not allow this post to be submitted offline."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.app);
        // The controller serves all rows, so messages of the row before are cleared to make the
        // count of one meaningful.
        controller.shown.clear();
        controller.confirmations = c.answers;
        store::NetworkStatus::forceOfflineInProcess(c.offline);
        java([&](JNIEnv *env) {
            EXPECT_EQ(submit(env, postUrl, nullptr, c.app, instance(env, "<order/>"), c.offlineMode),
                      c.result);
        });
        // Taken back before the assertions, because a failed ASSERT leaves the test and would keep
        // the process offline for those that follow.
        store::NetworkStatus::forceOfflineInProcess(false);
        auto post = postWith(u"appName", u16(c.app));
        ASSERT_TRUE(post);
        EXPECT_EQ(post->getStatusCode(), c.status);
        EXPECT_EQ(post->getStatusMsg(), store::PostInfo::statusText(c.status));
        if (c.shown) {
            ASSERT_EQ(controller.shown.size(), 1u);
            EXPECT_EQ(platform::toUtf8(controller.shown[0]), c.shown);
        } else {
            EXPECT_TRUE(controller.shown.empty());
        }
    }
    java([&](JNIEnv *env) {
        // A post URL without a scheme and an unknown saved post fail without a crash.
        EXPECT_EQ(submit(env, "nowhere", nullptr, "odd", instance(env, "<order/>"), 2),
                  "success=false fileurl=null failureCode=5 httpCode=0");
        // The URL is good here but the saved post does not exist. The failure comes without an
        // HTTP code, unlike the 500 this URL gives when it is reached.
        EXPECT_EQ(submit(env, postUrl, "pnobody", "odd", instance(env, "<order/>"), 2),
                  "success=false fileurl=null failureCode=5 httpCode=0");
    });
}

// Goes through saving step by step: a cancelled save, a new one, one whose name is taken, and one
// under the post's own name. The later steps build on the posts of the earlier ones, so their
// order matters.
TEST_F(Natives, SavingAsksForAFreeNameAndKeepsThePageWithoutItsInlineInstance) {
    java([&](JNIEnv *env) {
        const char *returnsArgument = "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;I"
                                      "Ltarvex/xml/parser/v2/XMLDocument;)Ljava/lang/String;";
        // Cancelled at once: the very argument comes back and nothing is written.
        const size_t before = postCount();
        // The driver compares references and not texts, so the native must hand back the same
        // string object it was given.
        EXPECT_EQ(call(env, "saveReturnsItsArgument", returnsArgument, str(env, "plf://h/form.xhtml"),
                       str(env, "saver"), str(env, "pkept"), 3, instance(env, "<order/>")),
                  "true");
        EXPECT_EQ(postCount(), before);
        EXPECT_EQ(platform::toUtf8(controller.shown.at(0)), "prompt Would you like to save? []");

        const char *save =
            "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;I"
            "Ltarvex/xml/parser/v2/XMLDocument;Ltarvex/xml/parser/v2/XMLDocument;)Ljava/lang/String;";
        controller.shown.clear();
        controller.promptAnswers = {u"Mine"};
        // A null name asks for a new post, and the key returned is needed below to tell the two
        // posts apart.
        const std::string first = call(env, "save", save, str(env, "plf://h/form.xhtml"), str(env, "saver"),
                                       nullptr, 3, instance(env, "<order><item>one</item></order>"), nullptr);
        ASSERT_NE(first, "null");

        // The same name again: asked once more, proposing the display name (none for a new save).
        controller.shown.clear();
        // The empty answer is not accepted and the same question comes again; Mine is taken by the
        // first save and brings the other question; Other is free. That makes the three prompts
        // counted below.
        controller.promptAnswers = {u"", u"Mine", u"Other"};
        const std::string page =
            "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:xf=\"http://www.w3.org/2002/xforms\">"
            "<head><xf:model><xf:instance><order><item>inline</item></order></xf:instance>"
            "</xf:model></head><body/></html>";
        // The last argument is the page to keep with the post, here with an instance of its own
        // inside; the saves before passed null.
        const std::string second =
            call(env, "save", save, str(env, "plf://h/form.xhtml"), str(env, "saver"), nullptr, 3,
                 instance(env, "<order><item>two</item></order>"), instance(env, page));
        ASSERT_NE(second, "null");
        EXPECT_NE(second, first);
        ASSERT_EQ(controller.shown.size(), 3u);
        EXPECT_EQ(platform::toUtf8(controller.shown[1]), "prompt Would you like to save? []");
        EXPECT_EQ(platform::toUtf8(controller.shown[2]),
                  "prompt There already exists a file saved under this name, choose another one []");

        auto saved = postWith(u"displayName", u"Other");
        ASSERT_TRUE(saved);
        EXPECT_EQ(platform::toUtf8(saved->keyName()), second);
        EXPECT_EQ(saved->getStatusCode(), 8);
        EXPECT_EQ(saved->getStatusMsg(), u"Post is saved until edited or submitted by user.");
        // A saved post has no target yet; the URL is filled in when it is submitted.
        EXPECT_EQ(saved->getPostUrl(), u"");
        EXPECT_TRUE(saved->isReturnDoc());
        // The document URL is not that of the form but a cache name beginning with savesource,
        // under which the page passed to save is kept.
        const std::u16string kept = saved->getDocUrl();
        EXPECT_EQ(kept.rfind(u"savesource", 0), 0u);
        const std::string keptPage = cached(kept);
        // The content of the inline instance is gone while its element stays, so the page keeps
        // its structure and the data lives in the post's source alone.
        EXPECT_EQ(keptPage.find("inline"), std::string::npos) << keptPage;
        EXPECT_NE(keptPage.find("<xf:instance"), std::string::npos) << keptPage;
        store::NamedStream keptEntry(kept);
        EXPECT_EQ(keptEntry.getDocType(), 1);
        store::quill::PostInfo data(*saved);
        EXPECT_EQ(cached(data.getSource()), "<order>\n    <item>two</item>\n</order>");

        // Saved again under its own name: the instance is replaced and nobody is asked for a new name.
        controller.shown.clear();
        controller.promptAnswers = {u"Other"};
        // Passing the post's own key makes the prompt propose its display name, and answering with
        // that name is no clash although a post already has it. The same key comes back.
        EXPECT_EQ(call(env, "save", save, str(env, "plf://h/form.xhtml"), str(env, "saver"), str(env, second),
                       3, instance(env, "<order><item>three</item></order>"), nullptr),
                  second);
        EXPECT_EQ(platform::toUtf8(controller.shown.at(0)), "prompt Would you like to save? [Other]");
        // The source is still reached through the object made before this save, and it now leads
        // to the new instance.
        EXPECT_EQ(cached(data.getSource()), "<order>\n    <item>three</item>\n</order>");
    });
}

} // namespace
} // namespace sarnet
