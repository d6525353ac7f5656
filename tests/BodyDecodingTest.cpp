#include "BodyDecoding.h"
#include "omba/feed/FeedError.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using omba::DecodeBody;

struct DecodingCase {
    const char* name;
    std::string contentType;
    std::string body;
    std::string text;
};

class BodyDecoding : public testing::TestWithParam<DecodingCase> {};

TEST_P(BodyDecoding, FollowsHeaderThenMarkThenDeclaration) {
    EXPECT_EQ(DecodeBody(GetParam().body, GetParam().contentType), GetParam().text);
}

const std::string kLatin1Declaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";

INSTANTIATE_TEST_SUITE_P(
    Decoding, BodyDecoding,
    testing::Values(
        DecodingCase{"NothingSaidMeansUtf8", "", "citt\xc3\xa0", "citt\u00e0"},
        DecodingCase{"HeaderCharset", "text/xml; charset=ISO-8859-1", "citt\xe0", "citt\u00e0"},
        DecodingCase{"QuotedCaseInsensitiveCharset", "text/xml;CHARSET=\"windows-1252\"", "\x80 5", "\u20ac 5"},
        DecodingCase{"HeaderWinsOverDeclaration", "text/xml; charset=utf-8", kLatin1Declaration + "\xc3\xa8",
                     kLatin1Declaration + "\u00e8"},
        DecodingCase{"Utf8MarkIsDropped", "", "\xEF\xBB\xBF<a/>", "<a/>"},
        DecodingCase{"Utf8MarkDroppedUnderHeaderCharset", "text/xml; charset=utf-8", "\xEF\xBB\xBF<a/>", "<a/>"},
        DecodingCase{"Utf16LittleEndianMark", "", std::string("\xFF\xFE<\0\xE8\0/\0>\0", 10), "<\u00e8/>"},
        DecodingCase{"Utf16BigEndianMark", "", std::string("\xFE\xFF\0<\0\xE8\0/\0>", 10), "<\u00e8/>"},
        DecodingCase{"Utf16WithoutMark", "", std::string("<\0?\0x\0", 6), "<?x"},
        // A UTF-32 mark: the little-endian one begins as the UTF-16 one does.
        DecodingCase{"Utf32LittleEndianMark", "", std::string("\xFF\xFE\0\0<\0\0\0\xE8\0\0\0/\0\0\0>\0\0\0", 20), "<\u00e8/>"},
        DecodingCase{"Utf32BigEndianMark", "", std::string("\0\0\xFE\xFF\0\0\0<\0\0\0\xE8\0\0\0/\0\0\0>", 20), "<\u00e8/>"},
        DecodingCase{"MarkWinsOverDeclaration", "", "\xEF\xBB\xBF" + kLatin1Declaration + "\xc3\xa8",
                     kLatin1Declaration + "\u00e8"},
        DecodingCase{"DeclarationWhenNothingElse", "", kLatin1Declaration + "\xe8", kLatin1Declaration + "\u00e8"},
        DecodingCase{"DeclarationInSingleQuotes", "", "<?xml version='1.0' encoding = 'windows-1252'?>\x80",
                     "<?xml version='1.0' encoding = 'windows-1252'?>\u20ac"},
        DecodingCase{"InvalidUtf8BecomesReplacementCharacters", "", "a\xff\xfe" "b\xc3", "a\ufffd\ufffdb\ufffd"},
        DecodingCase{"EmptyBody", "text/xml", "", ""}),
    [](const testing::TestParamInfo<DecodingCase>& info) { return std::string(info.param.name); });

TEST(BodyDecoding, NamesAnUnknownCharset) {
    try {
        DecodeBody("<a/>", "text/xml; charset=x-klingon");
        FAIL() << "decoded";
    } catch (const omba::FeedError& error) {
        EXPECT_EQ(error.kind(), omba::FeedError::Kind::Encoding);
        EXPECT_NE(error.description().find("\"x-klingon\""), std::string::npos) << error.description();
    }
}

TEST(BodyDecoding, ReadsTheCharsetParameter) {
    EXPECT_EQ(omba::CharsetOf("text/xml"), "");
    EXPECT_EQ(omba::CharsetOf("text/xml; charset=utf-8"), "utf-8");
    EXPECT_EQ(omba::CharsetOf("text/xml; q=1; Charset = \"UTF-16\" "), "UTF-16");
    // A quoted string is one value, whatever it holds.
    EXPECT_EQ(omba::CharsetOf("text/xml; foo=\"a;charset=utf-8\"; charset=latin1"), "latin1");
    EXPECT_EQ(omba::CharsetOf("text/xml; foo=\"a\\\";charset=utf-8\"; charset=latin1"), "latin1");
    EXPECT_EQ(omba::CharsetOf("text/xml; charset=\"iso-\\8859-1\""), "iso-8859-1");
}

}  // namespace
