// Language and character-set services: handles, conversions, streaming, cursors and message files.
#include "quillnls.h"

#include "tests/support/MallocHooks.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Runs the character-set and language calls on small inputs whose expected results are written out
// by hand. The fixture fills env, takes a root from it and binds glo to both before each test,
// then ends glo afterwards. Tests turn a name into a handle with set and pass it, with glo, to the
// call being checked; toU16 and fromU16 wrap the two UTF-16 directions. Conversions leave their
// outcome in glo.status, where the next one replaces it, so a test has to read it straight after
// the call it is about.
class NlsTest : public ::testing::Test {
protected:
    // The hooks have to be in env before lxldini and lxlinit receive it. A failed ASSERT ends
    // SetUp early and skips the test body, but googletest still runs TearDown.
    void SetUp() override {
        env.hooks = {testsupport::mallocHook, nullptr, testsupport::freeHook, nullptr};
        ASSERT_EQ(lxldini(&env), 0);
        lxlroot *root = lxlinit(&env);
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(lxinitc(&glo, root, &env), 0);
    }
    void TearDown() override { lxlterm(&glo); }

    // The leading dot asks for a character set; without it the same call looks up a language.
    // ASSERT cannot be used in a function that returns a value, so a failed lookup is reported and
    // the test carries on.
    lxhnd set(const char *name) {
        lxhnd h{};
        EXPECT_NE(lxhLaToId((std::string(".") + name).c_str(), 0, &h, 2, &glo), nullptr) << name;
        return h;
    }
    std::u16string toU16(const std::string &bytes, const lxhnd &cs) {
        // Room is counted in 16-bit units, two per input byte plus two, so empty input still gets
        // a buffer. A four-byte UTF-8 character needs two units and has eight.
        std::vector<lxuchar> out(bytes.size() * 2 + 2);
        size_t n = lxgt2u(out.data(), out.size(), bytes.data(), &cs, bytes.size(), 0, &glo);
        return std::u16string(reinterpret_cast<const char16_t *>(out.data()), n);
    }
    std::string fromU16(const std::u16string &text, const lxhnd &cs) {
        auto *src = reinterpret_cast<const lxuchar *>(text.data());
        // With a null target the call measures, and the second call fills exactly that room. Both
        // must count alike, substitutes included; the status a test sees afterwards is the second
        // call's.
        size_t need = lxgu2t(nullptr, &cs, 0, src, text.size(), 0, &glo);
        std::string out(need, '\0');
        size_t n = lxgu2t(out.data(), &cs, out.size(), src, text.size(), 0, &glo);
        EXPECT_EQ(n, need);
        return out;
    }

    lxlenv env{};
    lxglo glo{};
};

TEST_F(NlsTest, SetHandlesHaveTheirFixedNumbersAndFamilies) {
    struct Case {
        const char *name;
        const char *service;
        uint32_t flags;
    } cases[] = {
        {"US7ASCII", "US7ASCII", LXHF_SINGLE | LXHF_ASCII},
        {"us-ascii", "US7ASCII", LXHF_SINGLE | LXHF_ASCII},
        {"UTF8", "UTF8", LXHF_ASCII | LXHF_UTF8},
        {"utf-8", "UTF8", LXHF_ASCII | LXHF_UTF8},
        {"WE8EBCDIC1047", "WE8EBCDIC1047", LXHF_SINGLE | LXHF_EBCDIC},
        {"IBM037", "IBM037", LXHF_SINGLE | LXHF_EBCDIC},
        {"ISO-8859-1", "ISO-8859-1", LXHF_SINGLE | LXHF_ASCII},
        {"latin1", "ISO-8859-1", LXHF_SINGLE | LXHF_ASCII},
        {"ISO-8859-7", "ISO-8859-7", LXHF_SINGLE | LXHF_ASCII},
        {"SHIFT_JIS", "SHIFT_JIS", LXHF_ASCII},
        {"EUC-JP", "EUC-JP", LXHF_ASCII},
        {"ISO-2022-JP", "ISO-2022-JP", LXHF_ASCII | LXHF_STATEFUL},
        {"UTF16", "UTF16", LXHF_UTF16},
    };
    for (const Case &c : cases) {
        lxhnd h = set(c.name);
        EXPECT_STREQ(lxhname(&h, &glo), c.service) << c.name;
        // The mask drops other flags but keeps all six family bits, so a bit too many fails like a
        // missing one. SHIFT_JIS, for instance, must show LXHF_ASCII without LXHF_SINGLE.
        EXPECT_EQ(h.flags & (LXHF_SINGLE | LXHF_ASCII | LXHF_EBCDIC | LXHF_STATEFUL | LXHF_UTF8 | LXHF_UTF16),
                  c.flags)
            << c.name;
    }
    EXPECT_EQ(set("UTF16").csid, static_cast<uint32_t>(LXH_UTF16_ID));
    // An alias must lead to the same number, not just to the same service name.
    EXPECT_EQ(set("UTF8").csid, set("utf-8").csid);
    EXPECT_NE(set("UTF8").csid, set("US7ASCII").csid);
    // A set known only to iconv gets a number of its own that a second lookup repeats.
    lxhnd koi = set("KOI8-RU");
    EXPECT_GE(koi.csid, 0x10000u);
    EXPECT_EQ(set("KOI8-RU").csid, koi.csid);
    EXPECT_NE(set("CP1125").csid, koi.csid);
    lxhnd h;
    // Failure shows in the null return alone; h is uninitialised here and is not read afterwards.
    EXPECT_EQ(lxhLaToId(".NO-SUCH-SET", 0, &h, 2, &glo), nullptr);
    EXPECT_EQ(lxhLaToId(".", 0, &h, 2, &glo), nullptr);
    EXPECT_STREQ(lxhid2name(79, 3, &glo), "WE8EBCDIC1047");
    // With 0 the map goes from the hyphenated name to the service's name, with 1 it goes back.
    // ISO-8859-1 has no entry, and that gives null rather than the name unchanged.
    EXPECT_STREQ(lxhnamemap("UTF-8", 0, &glo), "UTF8");
    EXPECT_STREQ(lxhnamemap("UTF8", 1, &glo), "UTF-8");
    EXPECT_STREQ(lxhnamemap("UTF-16", 0, &glo), "UTF16");
    EXPECT_EQ(lxhnamemap("ISO-8859-1", 0, &glo), nullptr);
    lxhnd u = set("UTF8");
    EXPECT_EQ(lxhnmod(&u, LXH_UTF16_ID, 79, 1, &glo)->csid, static_cast<uint32_t>(LXH_UTF16_ID));
    EXPECT_EQ(lxhci2h(LXH_UTF16_ID, &glo)->csid, static_cast<uint32_t>(LXH_UTF16_ID));
}

TEST_F(NlsTest, OneLanguageWithItsGroupingSeparator) {
    lxhnd lang;
    ASSERT_NE(lxhLaToId("american", 0, &lang, 2, &glo), nullptr);
    char buf[32];
    // The returned length leaves out the terminator: "," counts as 1. An item the language does
    // not have gives 0.
    EXPECT_EQ(lxhlinfo(&lang, LXH_INFO_GROUPING, buf, sizeof buf, &glo), 1u);
    EXPECT_STREQ(buf, ",");
    EXPECT_EQ(lxhlinfo(&lang, 7, buf, sizeof buf, &glo), 0u);
    EXPECT_EQ(lxhLaToId("FRENCH", 0, &lang, 2, &glo), nullptr);
}

TEST_F(NlsTest, ConversionsRoundTrip) {
    // The characters take one, two, three and four bytes in UTF-8, and the last is a surrogate
    // pair in UTF-16.
    const std::u16string text = u"caf\u00e9 \u3042 \U0001F600 <x/>";
    struct Case {
        const char *set;
        // Each text holds only characters its set can represent, because the status must stay 0
        // both ways. The ISO-2022-JP text alternates ASCII and kana to force a shift at every
        // step.
        std::u16string text;
    } cases[] = {
        {"UTF8", text},
        {"SHIFT_JIS", u"\u3042\u30a2 abc"},
        {"EUC-JP", u"\u3042\u30a2 abc"},
        {"ISO-2022-JP", u"a\u3042b\u30a2c"},
        {"ISO-8859-1", u"caf\u00e9"},
        {"WE8EBCDIC1047", u"<?xml a='1'?>"},
        {"GB18030", text},
        {"UTF16", text},
    };
    for (const Case &c : cases) {
        lxhnd cs = set(c.set);
        std::string bytes = fromU16(c.text, cs);
        EXPECT_EQ(glo.status, 0u) << c.set;
        EXPECT_EQ(toU16(bytes, cs), c.text) << c.set;
        EXPECT_EQ(glo.status, 0u) << c.set;
    }
    // A round trip would also pass if both directions were wrong in the same way, so these two
    // lines pin the actual bytes.
    EXPECT_EQ(fromU16(u"caf\u00e9", set("UTF8")), "caf\xc3\xa9");
    EXPECT_EQ(fromU16(u"<?xm", set("WE8EBCDIC1047")), "\x4c\x6f\xa7\x94");
}

TEST_F(NlsTest, UnmappedCharactersAndShortTargetsLeaveTheirStatus) {
    lxhnd ascii = set("US7ASCII"), utf8 = set("UTF8"), ebcdic = set("WE8EBCDIC1047");
    EXPECT_EQ(fromU16(u"a\u00e9b", ascii), "a?b");
    EXPECT_EQ(glo.status, static_cast<uint32_t>(LXG_NO_MAPPING));
    // The substitute is written in the target's own code: 0x6F is '?' in EBCDIC, between 0x81 for
    // 'a' and 0x82 for 'b'.
    EXPECT_EQ(fromU16(u"a\u3042b", ebcdic), "\x81\x6f\x82");
    EXPECT_EQ(glo.status, static_cast<uint32_t>(LXG_NO_MAPPING));
    // The literal is split because b is a hex digit and would be read as part of the \xff escape.
    // The invalid byte becomes U+FFFD under the same status as an unmapped character.
    EXPECT_EQ(toU16("a\xff"
                    "b",
                    utf8),
              u"a\ufffdb");
    EXPECT_EQ(glo.status, static_cast<uint32_t>(LXG_NO_MAPPING));

    lxuchar src[] = {'a', 0xE9, 'b'};
    char small[2];
    EXPECT_EQ(lxgu2t(small, &utf8, sizeof small, src, 3, 0, &glo), 1u); // "a", then é does not fit
    EXPECT_EQ(glo.status, static_cast<uint32_t>(LXG_TOO_SMALL));
    // Measuring needs no room, so it counts 1 + 2 + 1 = 4 bytes and puts the status back to 0
    // after the failure just before.
    EXPECT_EQ(lxgu2t(nullptr, &utf8, 0, src, 3, 0, &glo), 4u);
    EXPECT_EQ(glo.status, 0u);
}

TEST_F(NlsTest, ConvertsInPlaceAndBetweenSingleByteSets) {
    lxhnd latin1 = set("ISO-8859-1"), utf8 = set("UTF8"), ebcdic = set("WE8EBCDIC1047");
    char buf[16] = "caf\xe9";
    // Source and target are one buffer and the text grows from 4 bytes to 5, so output must not
    // overwrite input still to be read.
    size_t n = lxgcnv(buf, &utf8, sizeof buf, buf, &latin1, 4, &glo);
    EXPECT_EQ(std::string(buf, n), "caf\xc3\xa9");
    char out[4];
    EXPECT_EQ(lxhmcnv(out, &ebcdic, "<?x\xe9", &latin1, 4, &glo), 4u);
    EXPECT_EQ(std::string(out, 3), "\x4c\x6f\xa7");
    EXPECT_EQ(glo.status, 0u); // é exists in code page 1047
    // The target comes first, as in the conversions. The ratio is an upper bound in bytes per
    // source byte: Latin-1 characters need at most two bytes in UTF-8, yet the answer is 3.
    EXPECT_EQ(lxgratio(&utf8, &latin1, &glo), 3u);
    EXPECT_EQ(lxgratio(&latin1, &utf8, &glo), 1u);
}

TEST_F(NlsTest, StreamingConversionCarriesIncompleteCharacters) {
    struct Case {
        const char *set;
        std::string bytes;
    } cases[] = {
        {"UTF8", "ab\xe3\x81\x82"
                 "cd\xf0\x9f\x98\x80"},
        {"EUC-JP", "ab\xa4\xa2"
                   "cd"},
        {"ISO-2022-JP", "a\x1b$B$\"\x1b(Bb"},
    };
    for (const Case &c : cases) {
        lxhnd cs = set(c.set);
        std::u16string whole = toU16(c.bytes, cs);
        // Pieces of one to three bytes cut the characters at different places, and the four-byte
        // one never fits in a single piece. The conversion in one go serves as the reference.
        for (size_t piece = 1; piece <= 3; ++piece) {
            // Each piece size needs a fresh state, since ISO-2022-JP depends on escapes that
            // arrived in earlier pieces.
            lxgcvps st{};
            lxgcvp_init(&st, &cs, &glo);
            std::u16string got;
            std::string pending;
            for (size_t i = 0; i < c.bytes.size(); i += piece) {
                pending += c.bytes.substr(i, piece);
                lxuchar units[16];
                size_t written = 0;
                // The result is the number of bytes at the end left unread. They stay in pending
                // and go in front of the next piece: if \xe3\x81 is left over, the next call of a
                // two-byte run starts with \xe3\x81\x82.
                size_t carry = lxgcvp(&st, units, 16, pending.data(), pending.size(), &written, &glo);
                got.append(reinterpret_cast<const char16_t *>(units), written);
                pending = pending.substr(pending.size() - carry);
            }
            lxgcvp_term(&st, &glo);
            EXPECT_EQ(got, whole) << c.set << " in pieces of " << piece;
            EXPECT_TRUE(pending.empty()) << c.set;
        }
    }
}

TEST_F(NlsTest, SetsThatJoinALetterWithItsMarksReadAsIconvReadsThem) {
    // glibc holds a letter back until it knows whether a mark follows to join it: Hebrew letters in
    // code page 1255, and every letter that can take a tone (ASCII ones too) in code page 1258.
    struct Case {
        const char *set;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"WINDOWS-1255", "\xE0\xE1\xF9", u"\u05D0\u05D1\u05E9"},
        {"WINDOWS-1255", "<\xE1\xCC>", u"<\uFB31>"}, // bet and dagesh make one letter
        {"WINDOWS-1258", "<xml a='Ha'/>", u"<xml a='Ha'/>"},
        {"WINDOWS-1258", "A\xEC", u"\u00C1"},     // A and the combining acute
        {"WINDOWS-1258", "Vi\xD2t", u"V\u1EC9t"}, // i and the hook above
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set + std::string(" ") + c.bytes);
        lxhnd cs = set(c.set);
        EXPECT_FALSE(cs.flags & LXHF_SINGLE) << "read a byte at a time, it would not join";
        EXPECT_TRUE(cs.flags & LXHF_ASCII);
        EXPECT_EQ(toU16(c.bytes, cs), c.text);
        // Clears whatever the whole conversion left, so that the checks in the loop speak for the
        // streaming calls alone.
        glo.status = 0;
        // Streaming, a byte at a time: the held letter comes with the next byte or at the end.
        lxgcvps st{};
        lxgcvp_init(&st, &cs, &glo);
        std::u16string got;
        lxuchar units[8];
        size_t written = 0;
        for (char b : c.bytes) {
            // A held letter counts as read and is kept in st, not handed back as a carry, so each
            // byte is passed just once. written must be set even when nothing comes out, because
            // it is used after every call.
            EXPECT_EQ(lxgcvp(&st, units, 8, &b, 1, &written, &glo), 0u);
            EXPECT_EQ(glo.status, 0u);
            got.append(reinterpret_cast<const char16_t *>(units), written);
        }
        // Null input of length 0 flushes the held letter. Without it a text ending in a letter
        // that still waits for a mark, such as the \xF9 of the first case, could lose its last
        // character.
        EXPECT_EQ(lxgcvp(&st, units, 8, nullptr, 0, &written, &glo), 0u);
        got.append(reinterpret_cast<const char16_t *>(units), written);
        lxgcvp_term(&st, &glo);
        EXPECT_EQ(got, c.text);
    }
}

TEST_F(NlsTest, CursorsStepReadAndWriteCharacters) {
    lxhnd utf8 = set("UTF8"), sjis = set("SHIFT_JIS"), ebcdic = set("WE8EBCDIC1047");
    // Four characters of 1, 2, 3 and 1 bytes. The steps below return those byte lengths, while
    // lxsCntChar counts 4 characters. A length of -1 means the text runs to its terminator.
    const char *text = "a\xc3\xa9\xe3\x81\x82"
                       "7";
    lxmcur c;
    ASSERT_NE(lxmcpen(text, -1, &c, &utf8, &glo), nullptr);
    EXPECT_EQ(lxmc2wx(&c, &glo), 0x61u);
    EXPECT_TRUE(lxmctex(&c, 'a', &glo));
    EXPECT_EQ(lxmfwdx(&c, &glo), 1u);
    // The character's own bytes are packed into one number, first byte highest: C3 A9 reads as
    // 0xC3A9, not as the code point 0xE9.
    EXPECT_EQ(lxmc2wx(&c, &glo), 0xC3A9u);
    EXPECT_TRUE(lxmalpx(&c, &glo));
    EXPECT_EQ(lxoCnvCh2Wide(&c, 32, &glo), 0xC389u); // É
    EXPECT_EQ(lxmfwdx(&c, &glo), 2u);
    EXPECT_EQ(lxmfwdx(&c, &glo), 3u);
    EXPECT_TRUE(lxmalnx(&c, &glo));
    EXPECT_FALSE(lxmalpx(&c, &glo));
    EXPECT_EQ(lxmfwdx(&c, &glo), 1u);
    // At the terminator the cursor reads 0, which is how a loop can tell the end.
    EXPECT_EQ(lxmc2wx(&c, &glo), 0u);
    EXPECT_EQ(lxsCntChar(text, -1, 0, &utf8, &glo), 4u);

    char buf[8];
    lxmcur w, r;
    ASSERT_NE(lxmopen(buf, sizeof buf, &w, &sjis, 1, &glo), nullptr);
    ASSERT_NE(lxmcpen("\x82\xa0z", -1, &r, &sjis, &glo), nullptr); // あ z
    EXPECT_EQ(lxoCpChar(&w, -1, &r, -1, 0x40800000, &glo), 2u);
    EXPECT_EQ(lxoWriWChar(&w, lxwCvCplrChar('z', &sjis, &glo), 0x40800000, &glo), 1u);
    EXPECT_EQ(std::string(buf, w.cur - w.start), "\x82\xa0z");
    // Wide values are in the set's encoding, so a compiled 'a' has to be converted first. The
    // class tests depend on it: 0x40 is a space in EBCDIC but '@' in ASCII.
    EXPECT_EQ(lxwCvCplrChar('a', &ebcdic, &glo), 0x81u);
    EXPECT_TRUE(lxwalpx(0x81, &ebcdic, &glo));
    EXPECT_TRUE(lxwlowx(0x81, &ebcdic, &glo));
    EXPECT_TRUE(lxwdigx(0xF7, &ebcdic, &glo));
    EXPECT_FALSE(lxwalpx(0x40, &ebcdic, &glo));

    lxmcur t, p;
    lxmcpen("\x82\xa0\x82\xa0"
            "b",
            -1, &t, &sjis, &glo);
    lxmcpen("\xa0\x82", -1, &p, &sjis, &glo); // bytes across a character boundary only
    // The bytes A0 82 do occur at offset 1, but they join the second half of one character to the
    // first half of the next, so there is no match.
    EXPECT_EQ(lxoSchPat(&t, -1, &p, -1, 0x10000000, &glo), -1);
    lxmcpen("\x82\xa0"
            "b",
            -1, &p, &sjis, &glo);
    // The result is a byte offset: the match starts at the second character, which is byte 2.
    EXPECT_EQ(lxoSchPat(&t, -1, &p, -1, 0x10000000, &glo), 2);
    lxhnd jis = set("ISO-2022-JP");
    // A cursor needs bytes that can be read without knowing what came before; in a set with shift
    // states they cannot, so opening one gives null.
    EXPECT_EQ(lxmcpen("a", -1, &c, &jis, &glo), nullptr);
}

TEST_F(NlsTest, MessageFilesByFacilityAndLanguage) {
    testsupport::TempDir dir;
    // The name is the facility and the language in lower case. The stream is a temporary, so the
    // file is closed and complete before it is opened for reading. Lines are a number, a tab and
    // the text; padding of the number is optional, a carriage return is dropped, and comments and
    // junk are skipped.
    std::ofstream(dir / "lpx-american.msg") << "# comment\n00001\tNull argument\r\n201\tUnknown set ~s\n"
                                            << "junk line\n00005\t\n";
    lxhnd lang;
    ASSERT_NE(lxhLaToId("AMERICAN", 0, &lang, 2, &glo), nullptr);
    lmshnd h{};
    EXPECT_EQ(lmsaicmt(&h, dir.path().c_str(), "VLT", "LPX", 0, &lang, &glo), 0);
    EXPECT_EQ(h.status, 0u);
    EXPECT_STREQ(lmsagbf(&h, 1, &glo), "Null argument");
    EXPECT_STREQ(lmsagbf(&h, 201, &glo), "Unknown set ~s");
    // A message with an empty text is not a missing one: it gives "" instead of the fallback.
    EXPECT_STREQ(lmsagbf(&h, 5, &glo), "");
    EXPECT_STREQ(lmsagbf(&h, 77, &glo), "message 00077 not found; product=VLT facility=LPX");
    lmsatrm(&h, &glo);

    lmshnd none{};
    // A failed open still leaves a handle that can build the fallback text, because it knows the
    // product and facility. The number is padded to five digits.
    EXPECT_NE(lmsaicmt(&none, dir.path().c_str(), "VLT", "LSX", 0, &lang, &glo), 0);
    EXPECT_NE(none.status, 0u);
    EXPECT_STREQ(lmsagbf(&none, 201, &glo), "message 00201 not found; product=VLT facility=LSX");
    lmsatrm(&none, &glo);

    // A deferred open reads nothing until a text is asked for, then the first place that has the
    // file; a file written in the meantime is the one read.
    testsupport::TempDir later;
    // Named strings keep the pointers in places valid for as long as the deferred handle might use
    // them.
    const std::string missing = (dir.path() / "nowhere").string(), second = later.path().string();
    const char *places[] = {missing.c_str(), second.c_str()};
    lmshnd deferred{};
    EXPECT_EQ(lmsaidef(&deferred, places, 2, "VLT", "LPX", &lang, &glo), 0);
    EXPECT_EQ(deferred.status, LMS_PENDING);
    std::ofstream(later / "lpx-american.msg") << "00001\tLater\n";
    EXPECT_STREQ(lmsagbf(&deferred, 1, &glo), "Later");
    EXPECT_EQ(deferred.status, 0u);
    lmsatrm(&deferred, &glo);
    // Deferred and found nowhere; ended without ever being read.
    EXPECT_EQ(lmsaidef(&deferred, places, 1, "VLT", "LPX", &lang, &glo), 0);
    // With a count of 1 only the directory that does not exist is tried. lmsaidef still returned
    // 0, so the failure appears only once a text is asked for.
    EXPECT_STREQ(lmsagbf(&deferred, 1, &glo), "message 00001 not found; product=VLT facility=LPX");
    EXPECT_NE(deferred.status, 0u);
    EXPECT_EQ(lmsaidef(&deferred, places, 2, "VLT", "LPX", &lang, &glo), 0);
    lmsatrm(&deferred, &glo);
}

} // namespace
