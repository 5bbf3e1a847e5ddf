// The ASN.1 codec: BER parsing and its refusals, DER writing (tags, lengths, SET order, segments),
// value conversions, times, object identifiers, and hostile input that must neither crash nor hang.
#include "ssl/certs/asn1.h"
#include "ssl/certs/x509.h"

#include "ssl/certs/ASNTesting.h"
#include "tests/support/TestPki.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

using Parsed = ASNParsedTree;

// Encodes the tree and returns the bytes as a plain vector, releasing the codec's buffer. When
// encoding fails on the tree itself the result is empty, so a test that expects a refusal passes
// status and compares the code.
Bytes der(ASNElement *element, int *status = nullptr) {
    ASNBuffer out{};
    int code = ASNEncodeDER(element, &out);
    if (status)
        *status = code;
    Bytes bytes(out.data, out.data + out.length);
    FreeBuffer(&out);
    return bytes;
}

// Owns one element for the length of a scope, so it is freed even when an ASSERT leaves the test
// early. The element starts blank, and each test gives it a type and contents through the codec's
// writers or by setting fields.
struct Element {
    ASNElement *e = nullptr;
    Element() { ASNAllocateElement(&e); }
    ~Element() { ASNFreeElement(e); }
};

TEST(ASN1Test, ParsingRefusesWhatItCannotRead) {
    // Each input breaks one rule, and the expected code shows which check stops it. In the tag
    // case, four 0xFF bytes give the marker 0x1F's tag 28 bits, which leaves no room for another
    // seven. In the length case, the first four length bytes reach 0x01000000, so the fifth is
    // refused before it is shifted in.
    struct Case {
        const char *what;
        Bytes input;
        int code;
    } cases[] = {
        {"one byte", {0x30}, ASN_ERR_ARGUMENT},
        {"indefinite length", {0x30, 0x80, 0x02, 0x01, 0x05, 0x00, 0x00}, ASN_ERR_UNSUPPORTED},
        {"length over 32 bits", {0x04, 0x85, 0x01, 0x00, 0x00, 0x00, 0x00}, ASN_ERR_LENGTH},
        {"contents past the input", {0x04, 0x05, 0x01}, ASN_ERR_OVERRUN},
        {"length bytes past the input", {0x04, 0x82, 0x01}, ASN_ERR_OVERRUN},
        {"tag digits past the input", {0x1F, 0x81}, ASN_ERR_OVERRUN},
        {"tag number over 32 bits", {0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00}, ASN_ERR_TAG},
        {"a child too short", {0x30, 0x01, 0x05}, ASN_ERR_ARGUMENT},
        {"a child past its parent", {0x30, 0x03, 0x04, 0x05, 0x00}, ASN_ERR_OVERRUN},
    };
    // The temporary tree lives until the end of the comparison, which is long enough to read its
    // status and then free whatever was built before the failure.
    for (const Case &c : cases)
        EXPECT_EQ(c.code, Parsed(c.input).status) << c.what;
}

TEST(ASN1Test, TheBlocksBuffersOwnAreCounted) {
    // The counter covers the whole process, so the checks compare against this starting value and
    // do not expect zero.
    const long before = ASNOutstandingBlocks();
    {
        X509Certificate certificate{};
        Bytes leaf = testsupport::TestPki::read("leaf.der");
        // The buffer only borrows the vector's bytes (owned is 0), so leaf has to stay alive until
        // the certificate is freed.
        ASNBuffer in{static_cast<std::uint32_t>(leaf.size()), leaf.data(), 0};
        ASSERT_EQ(0, X509ParseCertificateData(&in, &certificate));
        EXPECT_GT(ASNOutstandingBlocks(), before);
        X509FreeCertificate(&certificate);
    }
    EXPECT_EQ(before, ASNOutstandingBlocks()) << "a certificate's tree gives back every block";
    ASNBuffer owned{}, borrowed{4, reinterpret_cast<unsigned char *>(const_cast<char *>("abcd")), 0};
    // A request for zero bytes still yields an owned block that counts as one and has to be freed.
    ASSERT_EQ(0, AllocateBuffer(&owned, 0));
    EXPECT_EQ(before + 1, ASNOutstandingBlocks());
    FreeBuffer(&borrowed);
    EXPECT_EQ(before + 1, ASNOutstandingBlocks()) << "a borrowed buffer releases nothing";
    FreeBuffer(&owned);
    // The second call on the same buffer must change nothing: the count ends at the starting
    // value, not one below it.
    FreeBuffer(&owned);
    EXPECT_EQ(before, ASNOutstandingBlocks());
}

TEST(ASN1Test, HighTagNumbersAndContextTagsParse) {
    // 0x9F is class 2 (context), primitive, with the low five bits all set, so the tag number
    // follows in base 128: 0x81 gives 1 and continues, 0x00 ends it, and 1 * 128 + 0 is 128. The
    // last byte is a zero length, which makes four bytes in all.
    Parsed high({0x9F, 0x81, 0x00, 0x00});
    ASSERT_EQ(0, high.status);
    EXPECT_EQ(128u, high.root->tagNumber);
    EXPECT_EQ(ASN_CONTEXT, high.root->tagClass);
    EXPECT_EQ(1, high.root->tagged);
    // A context tag hides the real type, so the parser can only tell the form: primitive reads as
    // OCTET STRING and constructed as SEQUENCE.
    EXPECT_EQ(ASN_OCTET_STRING, ASNRealType(high.root));
    EXPECT_EQ(4u, high.root->encoding.length);

    Parsed explicitTag({0xA0, 0x03, 0x02, 0x01, 0x02});
    ASSERT_EQ(0, explicitTag.status);
    EXPECT_EQ(ASN_SEQUENCE, ASNRealType(explicitTag.root));
    EXPECT_EQ(1, ASNCountContents(explicitTag.root));
    // Writing the tree back must restore the tag byte 0xA0, with its class and constructed bit,
    // not the SEQUENCE type that stands in for it.
    EXPECT_EQ(explicitTag.input, der(explicitTag.root));
}

TEST(ASN1Test, DerWritesTagsLengthsAndSetOrder) {
    Element tag31;
    // 31 is the first number that does not fit the short form, because the value 31 in the low
    // five bits announces the long form. 128 is the first that needs two base-128 digits.
    tag31.e->tagNumber = 31;
    EXPECT_EQ((Bytes{0x1F, 0x1F, 0x00}), der(tag31.e));
    tag31.e->tagNumber = 128;
    EXPECT_EQ((Bytes{0x1F, 0x81, 0x00, 0x00}), der(tag31.e));

    Element set;
    // The INTEGER is put first and the BOOLEAN second, but the output has them the other way
    // round, since the encoding that begins with 0x01 sorts before the one that begins with 0x02.
    ASSERT_EQ(0, ASNAllocateSet(set.e, 2));
    ASNUint32ToINTEGER(ASNAccessElement(set.e, 1), 5);
    ASNBooleanToBOOLEAN(ASNAccessElement(set.e, 2), true);
    EXPECT_EQ((Bytes{0x31, 0x06, 0x01, 0x01, 0xFF, 0x02, 0x01, 0x05}), der(set.e));

    Element longer;
    // 300 is 0x012C, so the length takes the long form: 0x82 announces two bytes, then 0x01 and
    // 0x2C. With the identifier that is a header of four bytes before the 300.
    Bytes data(300, 0xAB);
    ASNDataToOCTET_STRING(longer.e, data.data(), 300);
    Bytes out = der(longer.e);
    EXPECT_EQ((Bytes{0x04, 0x82, 0x01, 0x2C}), Bytes(out.begin(), out.begin() + 4));
    EXPECT_EQ(304u, out.size());
}

TEST(ASN1Test, IntegersUseTheShortestFormAndRefuseWhatDoesNotFit) {
    // INTEGER contents are signed, so a value whose top bit would be set gets a leading zero byte:
    // 127 fits in one byte, 128 needs two. The cases sit on both sides of such steps, up to the
    // largest 32-bit value with five bytes.
    struct Case {
        std::uint32_t value;
        Bytes encoding;
    } cases[] = {
        {0, {0x02, 0x01, 0x00}},
        {127, {0x02, 0x01, 0x7F}},
        {128, {0x02, 0x02, 0x00, 0x80}},
        {32767, {0x02, 0x02, 0x7F, 0xFF}},
        {0x800000, {0x02, 0x04, 0x00, 0x80, 0x00, 0x00}},
        {0x80000000u, {0x02, 0x05, 0x00, 0x80, 0x00, 0x00, 0x00}},
        {0xFFFFFFFFu, {0x02, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case &c : cases) {
        Element e;
        ASNUint32ToINTEGER(e.e, c.value);
        EXPECT_EQ(c.encoding, der(e.e)) << c.value;
        Parsed back(c.encoding);
        // Starts at 1 so that the case for 0 proves that the reader stores its result.
        std::uint32_t value = 1;
        EXPECT_EQ(0, ASNINTEGERToUint32(back.root, &value));
        EXPECT_EQ(c.value, value);
    }
    // The three refusals differ: 0x80 alone is a negative number, 0x01 followed by four zeros is 2
    // to the power of 32, and six bytes are too many even though the value they spell is 1.
    for (Bytes tooBig : {Bytes{0x02, 0x01, 0x80}, Bytes{0x02, 0x05, 0x01, 0, 0, 0, 0},
                         Bytes{0x02, 0x06, 0, 0, 0, 0, 0, 1}}) {
        std::uint32_t value;
        EXPECT_EQ(ASN_ERR_RANGE, ASNINTEGERToUint32(Parsed(tooBig).root, &value));
    }
    Element unsignedInt;
    // The top bit of 0x80 is set, so the writer puts a zero byte in front to keep the number
    // positive. The reader drops that byte again and returns the two original bytes as a view into
    // the element.
    const unsigned char high[] = {0x80, 0x01};
    ASNUnsignedDataToINTEGER(unsignedInt.e, high, 2);
    EXPECT_EQ((Bytes{0x02, 0x03, 0x00, 0x80, 0x01}), der(unsignedInt.e));
    const unsigned char *data;
    std::uint32_t len;
    ASNINTEGERToUnsignedData(unsignedInt.e, &data, &len);
    EXPECT_EQ(Bytes(high, high + 2), Bytes(data, data + len));
}

TEST(ASN1Test, StringsBitsAndSegments) {
    Element bits;
    const unsigned char payload[] = {0xFF};
    // The first contents byte of a BIT STRING tells how many bits at the end of the last byte are
    // unused. The writer takes whole bytes and puts 0 there.
    ASNDataToBIT_STRING(bits.e, payload, 1);
    EXPECT_EQ((Bytes{0x03, 0x02, 0x00, 0xFF}), der(bits.e));
    // With 3 unused bits the last byte is masked with 0xFF shifted left by three, so 0xFF is
    // written as 0xF8.
    bits.e->contents.data[0] = 3; // three unused bits are written as zeros
    EXPECT_EQ((Bytes{0x03, 0x02, 0x03, 0xF8}), der(bits.e));
    const unsigned char *data;
    std::uint32_t len;
    EXPECT_EQ(ASN_ERR_MALFORMED, ASNBIT_STRINGToData(bits.e, &data, &len)) << "only 0 unused bits are read";

    // A constructed OCTET STRING of two segments, the second of which is itself constructed and
    // holds one more. Length and octet access see through both levels, as if the value were the
    // plain bytes AA BB.
    Parsed segments({0x24, 0x08, 0x04, 0x01, 0xAA, 0x24, 0x03, 0x04, 0x01, 0xBB});
    ASSERT_EQ(0, segments.status);
    EXPECT_EQ(2u, ASNTotalLength(segments.root));
    EXPECT_EQ(0xBB, ASNAccessConstructedOctet(segments.root, 1));
    // Octets are counted from 0, so index 2 is just past the end and reads as 0.
    EXPECT_EQ(0, ASNAccessConstructedOctet(segments.root, 2));
    EXPECT_EQ((Bytes{0x04, 0x02, 0xAA, 0xBB}), der(segments.root));

    // These inputs are well-formed BER, so parsing accepts them. The parser does not check whether
    // a type may be constructed; the refusal comes when the tree is written.
    struct Case {
        Bytes input;
        int code;
    } refused[] = {
        {{0x22, 0x03, 0x02, 0x01, 0x01}, ASN_ERR_CONSTRUCTED}, // constructed INTEGER
        {{0x21, 0x03, 0x01, 0x01, 0xFF}, ASN_ERR_CONSTRUCTED}, // constructed BOOLEAN
        {{0x23, 0x03, 0x03, 0x01, 0x00}, ASN_ERR_UNSUPPORTED}, // constructed BIT STRING
        {{0x24, 0x03, 0x02, 0x01, 0x01}, ASN_ERR_CONSTRUCTED}, // an INTEGER segment
    };
    for (auto &c : refused) {
        Parsed p(c.input);
        // If parsing failed, the tree would be incomplete and the code compared below would say
        // nothing about the writer.
        ASSERT_EQ(0, p.status);
        int status = 0;
        der(p.root, &status);
        EXPECT_EQ(c.code, status);
    }
}

// Puts the text into an element of the given time type and runs the converter that belongs to it.
// The result starts at 0, which is also a valid time, so callers look at status before they trust
// the seconds.
std::uint32_t utcTime(const std::string &text, int *status, std::uint32_t type = ASN_UTC_TIME) {
    Element e;
    ASNDataToElement(e.e, type, reinterpret_cast<const unsigned char *>(text.data()),
                     static_cast<std::uint32_t>(text.size()));
    std::uint32_t seconds = 0;
    *status = type == ASN_GENERALIZED_TIME ? ASNGeneralizedTimeToUnixTime(e.e, &seconds)
                                           : ASNUTCTimeToUnixTime(e.e, &seconds);
    return seconds;
}

TEST(ASN1Test, TimesConvertWithTheirCenturyRulesAndOffsets) {
    // Two-digit years up to 49 belong to 20xx and those from 50 to 19xx, so 49 ends in 2049 while
    // 50 means 1950, which lies before 1970 and gives 0xFFFFFFFF with a success code. An offset is
    // taken off the local time: 01:00 at +0100 is 0, and 00:00 at -0130 is 5400 seconds later.
    // Seconds may be left out, but the zone may not.
    struct Case {
        const char *text;
        int code;
        std::uint32_t seconds;
    } cases[] = {
        {"491231235959Z", 0, 2524607999u},
        {"4912312359Z", 0, 2524607940u},
        {"500101000000Z", 0, 0xFFFFFFFFu},
        {"700101000000Z", 0, 0},
        {"7001010100+0100", 0, 0},
        {"700101000000-0130", 0, 5400},
        {"000229120000Z", 0, 951825600u},
        {"4912312359", ASN_ERR_MALFORMED, 0},
        {"491231235959", ASN_ERR_MALFORMED, 0},
        {"491331235959Z", ASN_ERR_MALFORMED, 0},
        {"491231245959Z", ASN_ERR_MALFORMED, 0},
        {"4912312359Z0", ASN_ERR_MALFORMED, 0},
        {"49123123595AZ", ASN_ERR_MALFORMED, 0},
        {"7001010100+2400", ASN_ERR_MALFORMED, 0},
    };
    for (const Case &c : cases) {
        int status = -1;
        std::uint32_t seconds = utcTime(c.text, &status);
        EXPECT_EQ(c.code, status) << c.text;
        // The seconds mean something only after success, so refused texts are compared by code
        // alone.
        if (!c.code) {
            EXPECT_EQ(c.seconds, seconds) << c.text;
        }
    }
    int status = 0;
    Element general;
    // The text is a valid GeneralizedTime, so the refusal by the UTCTime reader comes from the
    // element's type and not from its digits.
    ASNDataToElement(general.e, ASN_GENERALIZED_TIME,
                     reinterpret_cast<const unsigned char *>("20500101000000Z"), 15);
    std::uint32_t seconds = 0;
    EXPECT_EQ(ASN_ERR_NOT_UTCTIME, ASNUTCTimeToUnixTime(general.e, &seconds));
    // One second after the last moment a UTCTime can express, 2524607999, which shows that the
    // four-digit year carries on where the two-digit year stops.
    EXPECT_EQ(2524608000u, utcTime("20500101000000Z", &status, ASN_GENERALIZED_TIME));
    EXPECT_EQ(0, status);
    EXPECT_EQ(4102444800u, utcTime("21000101000000Z", &status, ASN_GENERALIZED_TIME));
    // Twelve digits and a Z leave out the seconds, which the UTCTime reader accepts but this one
    // does not.
    utcTime("205001010000Z", &status, ASN_GENERALIZED_TIME);
    EXPECT_EQ(ASN_ERR_MALFORMED, status) << "GeneralizedTime carries seconds";

    Element written;
    ASSERT_EQ(0, ASNUnixSecondsToUTCTime(written.e, 2524607999u));
    // A UTCTime with seconds is always 13 characters. The length is passed because the contents
    // are not a terminated string.
    EXPECT_EQ("491231235959Z", std::string(reinterpret_cast<char *>(written.e->contents.data), 13));
    EXPECT_EQ(ASN_ERR_ARGUMENT, ASNUnixSecondsToUTCTime(written.e, 2524608000u)) << "2050 has no UTCTime";
    // The round trip covers the start of the epoch, midnight on 29 February 2000, an ordinary date
    // and the last second of 2099. The leap day matters because 2000 is divisible by 100 and still
    // a leap year.
    for (std::uint32_t s : {0u, 951782400u, 1700000000u, 4102444799u}) {
        ASNTime t{};
        secs2time(s, &t);
        EXPECT_EQ(s, time2secs(&t));
    }
}

TEST(ASN1Test, ObjectIdentifiersMapToTheirValues) {
    // The contents are the encoded identifier without its tag and length. Each entry is checked in
    // both directions: the number gives these bytes, and the bytes give the number back.
    struct Case {
        std::uint32_t value;
        Bytes contents;
    } cases[] = {
        {OID_MD5, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x05}},
        {OID_SHA1_WITH_RSA, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x05}},
        {OID_SHA256_WITH_RSA, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B}},
        {OID_COMMON_NAME, {0x55, 0x04, 0x03}},
        {32, {0x55, 0x04, 0x0F}},
        {52, {0x60, 0x86, 0x48, 0x01, 0x86, 0xF8, 0x42, 0x01, 0x01}},
        {OID_BASIC_CONSTRAINTS, {0x55, 0x1D, 0x13}},
        {OID_AUTHORITY_KEY_ID, {0x55, 0x1D, 0x23}},
        {81, {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x05}},
    };
    for (const Case &c : cases) {
        Element e;
        ASSERT_EQ(0, ASNOIDValueToOBJECT_IDENTIFIER(e.e, c.value));
        EXPECT_EQ(c.contents, Bytes(e.e->contents.data, e.e->contents.data + e.e->contents.length))
            << c.value;
        std::uint32_t value = 0;
        EXPECT_EQ(0, ASNOBJECT_IDENTIFIERToOIDValue(e.e, &value));
        EXPECT_EQ(c.value, value);
    }
    Element e;
    // 999 has no entry in the built-in table.
    EXPECT_EQ(ASN_ERR_UNKNOWN_OID, ASNOIDValueToOBJECT_IDENTIFIER(e.e, 999));
    // A well-formed identifier that the table lacks gives the same code as an unknown number.
    const unsigned char unknown[] = {0x2A, 0x03};
    ASNDataToElement(e.e, ASN_OBJECT_IDENTIFIER, unknown, 2);
    std::uint32_t value;
    EXPECT_EQ(ASN_ERR_UNKNOWN_OID, ASNOBJECT_IDENTIFIERToOIDValue(e.e, &value));
    // An element of another type is a wrong argument, not an unknown identifier, so callers can
    // tell the two apart.
    ASNSetNULL(e.e);
    EXPECT_EQ(ASN_ERR_ARGUMENT, ASNOBJECT_IDENTIFIERToOIDValue(e.e, &value));
}

TEST(ASN1Test, RealCertificatesParseAndWriteBackUnchangedAndCopiesStandAlone) {
    for (const char *name : {"root.der", "leaf.der", "v1.der", "keytool.der", "dsa.der"}) {
        Parsed cert(testsupport::TestPki::read(name));
        ASSERT_EQ(0, cert.status) << name;
        // A certificate is a SEQUENCE of three: the signed part, the signature algorithm and the
        // signature.
        EXPECT_EQ(3, ASNCountContents(cert.root)) << name;
        // The files are DER already, so a tree that has not been edited must come back byte for
        // byte. Any difference points to a parsing or writing error.
        EXPECT_EQ(cert.input, der(cert.root)) << name;
        ASNElement *copy = nullptr;
        ASSERT_EQ(0, ASNCopyElement(cert.root, &copy));
        // Kept aside because the next step wipes the input that the parsed tree points into. A
        // copy that still shared those bytes would then encode zeros.
        Bytes expected = cert.input;
        std::fill(cert.input.begin(), cert.input.end(), 0); // the copy owns its contents
        EXPECT_EQ(expected, der(copy)) << name;
        ASNFreeElement(copy);
    }
}

// A real certificate inside n SEQUENCE levels.
Bytes nested(const Bytes &inner, int n) {
    Bytes out = inner;
    for (int i = 0; i < n; ++i) {
        std::uint32_t len = static_cast<std::uint32_t>(out.size());
        // 0x84 announces four length bytes whatever the size, so every level adds exactly six
        // bytes. This is not the shortest form that DER demands, but BER allows it and the parser
        // takes it.
        Bytes header{0x30,
                     0x84,
                     static_cast<unsigned char>(len >> 24),
                     static_cast<unsigned char>(len >> 16),
                     static_cast<unsigned char>(len >> 8),
                     static_cast<unsigned char>(len)};
        out.insert(out.begin(), header.begin(), header.end());
    }
    return out;
}

TEST(ASN1Test, HostileInputNeverCrashesOrHangs) {
    Bytes cert = testsupport::TestPki::read("leaf.der");
    // The parser recurses once for each level, so it has to stop at its limit long before 10000
    // levels use up the stack.
    EXPECT_EQ(ASN_ERR_UNSUPPORTED, Parsed(nested(cert, 10000)).status) << "deep nesting is refused";
    // 54 added levels leave ten for the certificate's own nesting, which stays within the limit of
    // 64.
    EXPECT_EQ(0, Parsed(nested(cert, ASNMaxParseDepth - 10)).status) << "moderate nesting parses";

    // No proper prefix may parse: below two bytes there is no room for a header, and after that
    // the outer SEQUENCE claims more bytes than are left.
    for (std::size_t n = 0; n < cert.size(); ++n)
        EXPECT_NE(0, Parsed(Bytes(cert.begin(), cert.begin() + n)).status) << "truncated at " << n;

    // The fixed seed gives the same inputs on each run, so a failing round can be repeated.
    std::mt19937 random(46);
    for (int round = 0; round < 20000; ++round) {
        Bytes input;
        // Odd rounds use up to 47 random bytes, most of which fail early. Even rounds overwrite
        // one to four bytes of a real certificate, which gets further into the tree before
        // something is wrong.
        if (round % 2) {
            input.resize(random() % 48);
            for (auto &b : input)
                b = static_cast<unsigned char>(random());
        } else {
            input = cert;
            for (int flips = 1 + random() % 4; flips--;)
                input[random() % input.size()] = static_cast<unsigned char>(random());
        }
        Parsed p(input);
        if (p.status == 0) {
            int status = 0;
            Bytes out = der(p.root, &status);
            // A tree that parsed may still be refused by the writer, for example a constructed
            // INTEGER. If it is written, there is at least an identifier and a length.
            EXPECT_TRUE(status != 0 || !out.empty());
            X509Certificate record{};
            // The result is ignored on purpose: damaged certificates may be refused, and the round
            // only needs the call to return. The record starts zeroed and is freed in either case.
            X509ParseCertificate(p.root, &record);
            X509FreeCertificate(&record);
        }
    }
}

} // namespace
