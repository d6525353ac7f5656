#include "DigestBytes.h"
#include "Iconv.h"
#include "omba/feed/FeedError.h"
#include "omba/feed/Md5.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using omba::DigestBytes;
using omba::DigestText;
using omba::FeedError;

struct DigestCase {
    std::string text;
    std::string digest;
};

// RFC 1321's test suite, and either side of the padding boundaries.
class Rfc1321Suite : public testing::TestWithParam<DigestCase> {};

TEST_P(Rfc1321Suite, GivesTheStandardDigestInUpperCase) {
    EXPECT_EQ(DigestText(GetParam().text), GetParam().digest);
}

INSTANTIATE_TEST_SUITE_P(
    Md5, Rfc1321Suite,
    testing::Values(
        DigestCase{"", "D41D8CD98F00B204E9800998ECF8427E"}, DigestCase{"a", "0CC175B9C0F1B6A831C399E269772661"},
        DigestCase{"abc", "900150983CD24FB0D6963F7D28E17F72"},
        DigestCase{"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        DigestCase{"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        DigestCase{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                   "D174AB98D277D9F5A5611C2C9F419D9F"},
        DigestCase{"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
                   "57EDF4A22BE3C955AC49DA2E2107B67A"},
        // Either side of the padding boundaries: from 56 bytes left over the length needs one more block.
        DigestCase{std::string(55, 'a'), "EF1772B6DFF9A122358552954AD0DF65"},
        DigestCase{std::string(56, 'a'), "3B0C8AC703F828B04C6C197006D17218"},
        DigestCase{std::string(63, 'a'), "B06521F39153D618550606BE297466D5"},
        DigestCase{std::string(64, 'a'), "014842D480B571495A4A0363793F7367"},
        DigestCase{std::string(119, 'a'), "8A7BD0732ED6A28CE75F6DABC90E1613"},
        DigestCase{std::string(120, 'a'), "5F61C0CCAD4CAC44C75FF505E1F1E537"}));

TEST(DigestText, DigestsAnAccentedLetterAsItsSingleWindows1252Byte) {
    // "caffè" is 63 61 66 66 E8 in Windows-1252; its UTF-8 form ends in C3 A8 and digests otherwise.
    EXPECT_EQ(DigestText("caff\u00e8"), "A781423EB4A1CFC54081F72FD73FF5CE");
    EXPECT_NE(DigestText("caff\u00e8"), "C9D8BBE90B0114F9FC5CAD3A3B589AEA");
    EXPECT_EQ(DigestText("\u20ac"), "8D39DD7EEF115EA6975446EF4082951F");  // the euro sign is byte 80
}

TEST(DigestText, WritesACharacterOutsideWindows1252AsOneQuestionMark) {
    EXPECT_EQ(DigestText("caff\u0142"), "A78F7B87F366CD5BCE087FDE0A9F9E96");  // "ł" is not in the code page
    EXPECT_EQ(DigestText("caff\U0001F600"), DigestText("caff?"));
    EXPECT_EQ(omba::ToWindows1252("a\xff" "b"), "a?b");  // an invalid UTF-8 byte
    // A Unicode tag character too, which iconv alone would drop, among others and alone.
    EXPECT_EQ(omba::ToWindows1252("\u00e8\U000E0001x\U000E007F\xff\U000E0000"), "\xe8?x??" "?");
    EXPECT_EQ(DigestText("caff\U000E0020"), DigestText("caff?"));
}

struct CutSequenceCase {
    const char* name;
    std::string text;
    std::string converted;  // each byte that begins no well-formed sequence is one "?"
};

class CutSequence : public testing::TestWithParam<CutSequenceCase> {};

// Bytes at the end of a text that no continuation could make a character: each is one "?", in the
// conversion and in the counter, whether the text comes whole or a byte at a time.
TEST_P(CutSequence, CountsAsTheConversionWrites) {
    const std::string converted = omba::ToWindows1252(GetParam().text);
    EXPECT_EQ(converted, GetParam().converted);
    omba::Windows1252Counter whole;
    whole.Add(GetParam().text);
    omba::Windows1252Counter bytes;
    for (const char c : GetParam().text) bytes.Add(std::string(1, c));
    EXPECT_EQ(whole.count(), converted.size());
    EXPECT_EQ(bytes.count(), converted.size());
    EXPECT_EQ(DigestText("pw" + GetParam().text), DigestText("pw" + GetParam().converted));
}

INSTANTIATE_TEST_SUITE_P(
    DigestText, CutSequence,
    testing::Values(CutSequenceCase{"OverlongThreeByteStart", "\xE0\x80", "??"},
                    CutSequenceCase{"SurrogateStart", "\xED\xA0", "??"},
                    CutSequenceCase{"BeyondU10FFFFStart", "\xF4\x90", "??"},
                    CutSequenceCase{"OverlongFourByteStart", "\xF0\x80\x80", "???"},
                    CutSequenceCase{"FiveByteForm", "\xF8\x88\x80\x80", "????"},
                    CutSequenceCase{"ATrueStartCutShortIsOne", "\xE2\x82", "?"}),
    [](const testing::TestParamInfo<CutSequenceCase>& info) { return std::string(info.param.name); });

TEST(DigestText, IsAlwaysThirtyTwoUpperCaseHexDigits) {
    for (const std::string text : {"", "guest", "OMBA", "\u00e0\u00e8\u00ec\u00f2\u00f9"}) {
        const std::string digest = DigestText(text);
        ASSERT_EQ(digest.size(), 32u);
        EXPECT_EQ(digest.find_first_not_of("0123456789ABCDEF"), std::string::npos) << digest;
    }
}

TEST(DigestBytes, DigestsOnlyTheLeadingCountBytes) {
    const std::vector<std::uint8_t> bytes = {'a', 'b', 'c', 'd', 'e'};
    EXPECT_EQ(DigestBytes(bytes, 3), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(DigestBytes(bytes, 0), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_THROW(DigestBytes(bytes, 6), FeedError);
    EXPECT_THROW(DigestBytes(bytes, -1), FeedError);
}

TEST(DigestBytes, RaisesOverflowFromTheLimitOnBeforeAnyWork) {
    // No array of that size exists here: the count alone is refused.
    try {
        DigestBytes({}, omba::kDigestMessageLimit);
        FAIL() << "no overflow";
    } catch (const FeedError& error) {
        EXPECT_EQ(error.kind(), FeedError::Kind::Overflow);
        EXPECT_NE(error.description().find("overflow"), std::string::npos);
    }
    EXPECT_THROW(DigestBytes({}, INT32_MAX), FeedError);
}

TEST(DigestBytes, AcceptsTheLargestMessage) {
    const std::vector<std::uint8_t> zeros(omba::kDigestMessageLimit - 1, 0);
    EXPECT_EQ(DigestBytes(zeros, omba::kDigestMessageLimit - 1), "C8F1DF4D95ADD71FCEDFB833405BEC20");
}

}  // namespace
