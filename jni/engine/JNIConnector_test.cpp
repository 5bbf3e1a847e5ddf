// The connector started from the test registry, and the mapping of failures between Java and
// native code: Java JNIExceptions, other throwables, IOException raised for Java, the PostResult.
#include "jni/engine/JNIConnector.h"
#include "jni/engine/JNIConverter.h"
#include "jni/engine/testing/SarnetTestEnvironment.h"

#include "platform/Text.h"
#include "store/posts/PostInfoList.h"

#include <gtest/gtest.h>

#include <cstdarg>

#include <memory>
#include <string>

namespace sarnet {
namespace {

using testing::SarnetTestEnvironment;

// Calls a static void method of the test driver and takes the exception it throws.
jthrowable thrownBy(JNIEnv *env, const char *method, const char *signature, ...) {
    jclass driver = testing::driverClass(env);
    jmethodID id = env->GetStaticMethodID(driver, method, signature);
    // The variable arguments go to JNI unchecked, so callers must pass values that match the
    // signature in type and order.
    va_list args;
    va_start(args, signature);
    env->CallStaticVoidMethodV(driver, id, args);
    va_end(args);
    // DeleteLocalRef is among the few JNI functions allowed while an exception is pending, so it
    // may come before the exception is taken.
    env->DeleteLocalRef(driver);
    return takePendingException(env);
}

TEST(JNIConnector, StartsFromTheRegistryAndPublishes) {
    SarnetTestEnvironment &env = SarnetTestEnvironment::instance();
    JNIConnector &connector = env.connector();
    // Starting the connector must also publish it, since natives and free functions reach it
    // through getJNIConnector.
    EXPECT_EQ(getJNIConnector(), &connector);
    EXPECT_NE(connector.getJavaConnector(), nullptr);
    // rfind with position 0 tests for a prefix, so the rest of the stamp is free to vary.
    EXPECT_EQ(connector.getStamp().rfind(u"Stamp is test", 0), 0u);
    env.withJava([&](JNIEnv *java) {
        jclass peer = java->FindClass("tarvex/velto/connector/JNIConnector");
        // IsInstanceOf also accepts a subclass, so the registry may name a derived engine class.
        EXPECT_TRUE(java->IsInstanceOf(connector.getJavaConnector(), peer));
        java->DeleteLocalRef(peer);
    });
    EXPECT_NE(env.log().find("Stamp is test"), std::string::npos);
}

TEST(JNIConnector, JavaJNIExceptionBecomesTheNativeOne) {
    struct Case {
        jint code;
        jint http;
        const char16_t *message; // null: a null Java message
        std::u16string expected;
    };
    // The rows cover a plain message, a null message that becomes an empty string, and one whose
    // second character needs two UTF-16 units. The codes 7, 3 and 120 and the HTTP values 404, -1
    // and 0 must come through unchanged.
    const Case cases[] = {
        {7, 404, u"m", u"m"}, {3, -1, nullptr, u""}, {120, 0, u"\u0141\U0001F600", u"\u0141\U0001F600"}};
    SarnetTestEnvironment::instance().withJava([&](JNIEnv *env) {
        for (const Case &c : cases) {
            jstring message = c.message ? wstringToJString(env, c.message) : nullptr;
            jthrowable thrown =
                thrownBy(env, "throwJNIException", "(IILjava/lang/String;)V", c.code, c.http, message);
            env->DeleteLocalRef(message);
            ASSERT_NE(thrown, nullptr);
            try {
                JNIConnector::checkJavaException(env, thrown);
                ADD_FAILURE() << "nothing thrown for code " << c.code;
            } catch (const JNIException &e) {
                EXPECT_EQ(e.getCode(), c.code);
                EXPECT_EQ(e.getHttpErrorCode(), c.http);
                EXPECT_EQ(e.getMessage(), c.expected);
            }
            // checkJavaException must leave nothing pending, as the next round calls into Java
            // again.
            EXPECT_FALSE(env->ExceptionCheck());
        }
    });
}

TEST(JNIConnector, OtherThrowablesAreLoggedNotThrown) {
    SarnetTestEnvironment &environment = SarnetTestEnvironment::instance();
    // Started before the mark is taken, so the lines logged at start-up do not count as output of
    // this test.
    environment.connector();
    const size_t mark = environment.mark();
    environment.withJava([&](JNIEnv *env) {
        jthrowable thrown = thrownBy(env, "throwNullPointer", "()V");
        ASSERT_NE(thrown, nullptr);
        // Returning normally leaves the decision to the caller: checkPeerCall goes on to throw
        // PARSE_FAILED, while handleEvent simply ends the event.
        EXPECT_NO_THROW(JNIConnector::checkJavaException(env, thrown));
        EXPECT_FALSE(env->ExceptionCheck());
    });
    const std::string log = environment.since(mark);
    const size_t checking = log.find(",6,jnic: checking java exception");
    const size_t other = log.find(",6,jnic: non-jniexceptiofn java-side error");
    const size_t text = log.find(",2,JAVA: Throwable: no page loaded");
    // npos is the largest size_t value. The order checks below would accept a missing later line,
    // so each position is first tested for being found.
    EXPECT_NE(checking, std::string::npos);
    EXPECT_NE(other, std::string::npos);
    EXPECT_NE(text, std::string::npos);
    EXPECT_LT(checking, other);
    EXPECT_LT(other, text);
}

// A native the test registers on the driver raises IOException through the connector; the Java
// caller catches it.
void JNICALL raise(JNIEnv *env, jclass, jstring message) {
    try {
        const std::string text = platform::toUtf8(jstringToWString(env, message));
        // Raising from native code does not interrupt it. The exception stays pending and takes
        // effect in Java when this function returns.
        getJNIConnector()->throwIOException(env, text.c_str());
    } catch (...) {
        // A test native must not unwind into Java either.
    }
}

TEST(JNIConnector, IOExceptionSurfacesInJava) {
    SarnetTestEnvironment::instance().withJava([&](JNIEnv *env) {
        jclass driver = testing::driverClass(env);
        // The JNI structure declares its name and signature as char *, which is why the string
        // literals need the casts.
        JNINativeMethod natives[] = {{const_cast<char *>("raise"),
                                      const_cast<char *>("(Ljava/lang/String;)V"),
                                      reinterpret_cast<void *>(&raise)}};
        // The native must be bound before the driver calls it, or Java would fail with an
        // UnsatisfiedLinkError instead of the IOException under test.
        ASSERT_EQ(env->RegisterNatives(driver, natives, 1), 0);
        env->DeleteLocalRef(driver);
        jstring message = wstringToJString(env, u"Failed to read from stream");
        auto caught = static_cast<jstring>(
            testing::callDriver(env, "catchIOException", "(Ljava/lang/String;)Ljava/lang/String;", message));
        ASSERT_NE(caught, nullptr);
        // The text holds both the type and the message as the Java side caught them.
        EXPECT_EQ(jstringToWString(env, caught), u"IOException: Failed to read from stream");
        env->DeleteLocalRef(caught);
        env->DeleteLocalRef(message);
    });
}

TEST(JNIConnector, FillPostResultWritesTheSharedObject) {
    SarnetTestEnvironment &environment = SarnetTestEnvironment::instance();
    JNIConnector &connector = environment.connector();
    environment.withJava([&](JNIEnv *env) {
        jclass cls = env->FindClass("tarvex/velto/connector/PostResult");
        jfieldID success = env->GetFieldID(cls, "success", "Z");
        jfieldID fileurl = env->GetFieldID(cls, "fileurl", "Ljava/lang/String;");
        jfieldID failure = env->GetFieldID(cls, "failureCode", "I");
        jfieldID http = env->GetFieldID(cls, "httpCode", "I");
        // Field ids are not references, so they stay usable after the local class reference is
        // freed, as long as the class remains loaded.
        env->DeleteLocalRef(cls);

        const std::u16string url = u"plf://host/answer.xml";
        jobject first = connector.fillPostResult(env, true, &url, 0, 200);
        // The first result is read completely before the second call, which would change the
        // values behind this reference.
        EXPECT_TRUE(env->GetBooleanField(first, success));
        auto text = static_cast<jstring>(env->GetObjectField(first, fileurl));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(jstringToWString(env, text), url);
        env->DeleteLocalRef(text);
        EXPECT_EQ(env->GetIntField(first, failure), 0);
        EXPECT_EQ(env->GetIntField(first, http), 200);

        // One object serves every submission: the second result overwrites the first.
        jobject second = connector.fillPostResult(env, false, nullptr, 5, -1);
        // Two local references may differ as pointers and still name one object, so JNI has to
        // compare them.
        EXPECT_TRUE(env->IsSameObject(first, second));
        EXPECT_FALSE(env->GetBooleanField(second, success));
        jobject none = env->GetObjectField(second, fileurl);
        // The null url must clear the field; otherwise the failed submission would still show the
        // answer of the one before.
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(env->GetIntField(second, failure), 5);
        EXPECT_EQ(env->GetIntField(second, http), -1);
    });
}

TEST(JNIConnector, FindPostByPropertyMatchesWholeValues) {
    SarnetTestEnvironment::instance();
    store::PostInfoList posts;
    // Order is the beginning of Order 2, so a prefix match would confuse p1 and p3. p2 has no
    // display name and must be passed over without an error.
    const struct {
        const char16_t *entry;
        const char16_t *displayName; // null: the post has none
    } stored[] = {{u"p1", u"Order"}, {u"p2", nullptr}, {u"p3", u"Order 2"}};
    for (const auto &post : stored) {
        // The handle is destroyed at the end of each round, while the searches below run later.
        // The values therefore have to be kept by the store.
        std::unique_ptr<store::RegObj> record(posts.add(post.entry));
        record->setStringValue(u"name", post.entry);
        if (post.displayName)
            record->setStringValue(u"displayName", post.displayName);
    }
    // The result is the name of the entry, not the value that matched.
    EXPECT_EQ(JNIConnector::findPostByProperty(posts, u"displayName", u"Order"), std::u16string(u"p1"));
    EXPECT_EQ(JNIConnector::findPostByProperty(posts, u"displayName", u"Order 2"), std::u16string(u"p3"));
    // Part of a value is no match, and a search without a match gives nullopt instead of an empty
    // name.
    EXPECT_EQ(JNIConnector::findPostByProperty(posts, u"displayName", u"Ord"), std::nullopt);
    EXPECT_EQ(JNIConnector::findPostByProperty(posts, u"name", u"p2"), std::u16string(u"p2"));
    // Posts outlive the list object, so they are removed for the tests that follow.
    posts.removeAll();
}

} // namespace
} // namespace sarnet
