// The getter table over a Java object: nulls, string arrays with null entries, text outside the
// Basic Multilingual Plane, non-ASCII text, missing methods and a getter that throws.
#include "jni/engine/JNIConverter.h"
#include "jni/engine/testing/SarnetTestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sarnet {
namespace {

using testing::SarnetTestEnvironment;

// The base with nothing to convert, to reach the getters.
class Getters : public JNIConverter {
public:
    Getters(JNIEnv *env, jobject object) : JNIConverter(env, object) {}
    void convert() override {}
};

TEST(JNIConverter, GetterTable) {
    SarnetTestEnvironment::instance().withJava([](JNIEnv *env) {
        jobject object = testing::callDriver(env, "getters", "()Ljava/lang/Object;");
        ASSERT_NE(object, nullptr);
        Getters getters(env, object);

        EXPECT_EQ(getters.getStringValue("nullString"), nullptr);
        EXPECT_EQ(getters.takeString(getters.getStringValue("emptyString")),
                  std::optional<std::u16string>(u""));
        EXPECT_EQ(getters.takeString(getters.getStringValue("supplementary")),
                  std::optional<std::u16string>(u"a\xD83D\xDE00"
                                                u"b"));
        EXPECT_EQ(getters.takeString(getters.getStringValue("nonAscii")),
                  std::optional<std::u16string>(u"\u0141\u00F3d\u017A"));

        const std::vector<std::optional<std::u16string>> middle = {u"a", std::nullopt, u"c"};
        EXPECT_EQ(getters.getStringArrayValue("withNullMiddle"), middle);
        EXPECT_TRUE(getters.getStringArrayValue("nullArray").empty());

        EXPECT_EQ(getters.getCharValue("wideChar"), 0x41);
        EXPECT_EQ(getters.getShortValue("shortValue"), -2);
        EXPECT_EQ(getters.getIntValue("intValue"), 123456);
        EXPECT_TRUE(getters.getBooleanValue("flag"));

        // A method the class lacks: 105 by value, nothing left pending in Java.
        const struct {
            std::function<void()> call;
            const char16_t *message;
        } missing[] = {
            {[&] { getters.getShortValue("nope"); }, u"Cannot locate short method"},
            {[&] { getters.getIntValue("nope"); }, u"Cannot locate integer method"},
            {[&] { getters.getCharValue("nope"); }, u"Cannot locate char method"},
            {[&] { getters.getBooleanValue("nope"); }, u"Cannot locate boolean method"},
            {[&] { getters.getStringValue("nope"); }, u"Cannot locate string method"},
            {[&] { getters.getStringArrayValue("nope"); }, u"Cannot locate string method"},
            // A getter of the wrong type is missing as well.
            {[&] { getters.getIntValue("flag"); }, u"Cannot locate integer method"},
        };
        for (const auto &m : missing) {
            try {
                m.call();
                ADD_FAILURE() << "nothing thrown";
            } catch (const JNIException &e) {
                EXPECT_EQ(e.getCode(), 105);
                EXPECT_EQ(e.getMessage(), m.message);
                EXPECT_EQ(e.getHttpErrorCode(), -1);
            }
            EXPECT_FALSE(env->ExceptionCheck());
        }

        // A getter that throws the engine's exception: the native one, with its code.
        try {
            getters.getStringValue("failing");
            ADD_FAILURE() << "nothing thrown";
        } catch (const JNIException &e) {
            EXPECT_EQ(e.getCode(), 9);
            EXPECT_EQ(e.getHttpErrorCode(), 500);
        }
        EXPECT_FALSE(env->ExceptionCheck());

        // Releasing early leaves nothing for the destructor to release again.
        getters.releaseClass();
        getters.releaseClass();
        env->DeleteLocalRef(object);
    });
}

TEST(JNIConverter, NullEnvironmentOrObject) {
    try {
        Getters none(nullptr, nullptr);
        ADD_FAILURE() << "nothing thrown";
    } catch (const JNIException &e) {
        EXPECT_EQ(e.getCode(), 105);
        EXPECT_EQ(e.getMessage(), u"JNIConverter: JNI Environment not defined.");
    }
    SarnetTestEnvironment::instance().withJava([](JNIEnv *env) {
        try {
            Getters none(env, nullptr);
            ADD_FAILURE() << "nothing thrown";
        } catch (const JNIException &e) {
            EXPECT_EQ(e.getCode(), 105);
            EXPECT_EQ(e.getMessage(), u"JNIConverter: No Java Class reference can be found.");
        }
    });
}

} // namespace
} // namespace sarnet
