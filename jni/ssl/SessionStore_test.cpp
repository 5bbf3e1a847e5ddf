// The session store: no store keeps nothing, a known key is replaced and moves to the front, copies
// are the caller's own, and a deleted key is gone.
#include "jni/ssl/SessionStore.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace fernssl;

// The buffer points into the string and owns nothing, so the string must outlive it and stay
// unchanged.
SSLBuffer item(std::string &text) {
    return {text.size(), reinterpret_cast<unsigned char *>(text.data())};
}

// The key is taken by value because item() needs a modifiable string. An unknown key gives an
// empty string, so tests that must tell it from empty data also ask for the status.
std::string get(SessionStore *store, std::string key, int *status = nullptr) {
    std::vector<unsigned char> data;
    int result = nzjsugetsession(item(key), &data, store);
    if (status)
        *status = result;
    return {data.begin(), data.end()};
}

TEST(SessionStoreTest, WithoutAStoreNothingIsKeptOrFound) {
    std::string key = "host:443", data = "secret";
    EXPECT_EQ(0, nzjsuaddsession(item(key), item(data), nullptr));
    std::vector<unsigned char> out;
    EXPECT_EQ(SSLSessionNotFoundErr, nzjsugetsession(item(key), &out, nullptr));
    EXPECT_EQ(SSLSessionNotFoundErr, nzjsudsession(item(key), nullptr));
}

TEST(SessionStoreTest, KeepsReplacesAndDropsSessionsByKey) {
    SessionStore store;
    std::string a = "a:443", b = "b:443", ab = "a:4430", one = "one", two = "two", three = "three";
    ASSERT_EQ(0, nzjsuaddsession(item(a), item(one), &store));
    ASSERT_EQ(0, nzjsuaddsession(item(b), item(two), &store));
    EXPECT_EQ(2u, store.count());
    EXPECT_EQ("one", get(&store, a));
    EXPECT_EQ("two", get(&store, b));

    // Adding under a known key must replace the data: the count stays 2 while "one" becomes
    // "three".
    ASSERT_EQ(0, nzjsuaddsession(item(a), item(three), &store));
    EXPECT_EQ(2u, store.count()) << "one record per key";
    EXPECT_EQ("three", get(&store, a));

    std::vector<unsigned char> copy;
    ASSERT_EQ(0, nzjsugetsession(item(b), &copy, &store));
    // Changes the caller's bytes to "Xwo"; the store must still answer "two".
    copy[0] = 'X';
    EXPECT_EQ("two", get(&store, b)) << "the caller gets a copy";

    int status = 0;
    // Keys near "a:443": "a:4430" is one byte longer and "a:44" one shorter, so a comparison that
    // ignored the length could match them wrongly. The empty key would match any record if only
    // its zero bytes were compared.
    struct Unknown {
        const char *what;
        std::string key;
    } unknown[] = {{"a longer key with the same start", ab}, {"a prefix", "a:44"}, {"empty", ""}};
    for (auto &c : unknown) {
        EXPECT_EQ("", get(&store, c.key, &status)) << c.what;
        EXPECT_EQ(SSLSessionNotFoundErr, status) << c.what;
        EXPECT_EQ(SSLSessionNotFoundErr, nzjsudsession(item(c.key), &store)) << c.what;
    }

    EXPECT_EQ(0, nzjsudsession(item(a), &store));
    EXPECT_EQ(1u, store.count());
    get(&store, a, &status);
    // The second delete also reports not found, and b's record is unaffected by the removal of
    // a's.
    EXPECT_EQ(SSLSessionNotFoundErr, status);
    EXPECT_EQ(SSLSessionNotFoundErr, nzjsudsession(item(a), &store)) << "deleted once";
    EXPECT_EQ("two", get(&store, b));
}

} // namespace
