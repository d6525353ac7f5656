// What a warning may show of a server's text or of an address.

#include "TextSafety.h"
#include "omba/feed/Warnings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using omba::QuoteServerText;
using omba::RemoveCredentials;

constexpr char kReplacement[] = "\xEF\xBF\xBD";

struct TextCase {
    const char* name;
    std::string text;
    std::string expected;
};

class Credentials : public testing::TestWithParam<TextCase> {};

TEST_P(Credentials, AreRemoved) {
    EXPECT_EQ(RemoveCredentials(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Warnings, Credentials,
    testing::Values(
        TextCase{"ProxyWithABlankInItsHost", "proxy http://user:s3cretPW@bad host:99 non valido",
                 "proxy http://@bad host:99 non valido"},
        TextCase{"BadPort", "Port number was not a decimal number: http://u:s3cretPW@host:99999x",
                 "Port number was not a decimal number: http://@host:99999x"},
        TextCase{"BrokenIpv6Literal", "http://u:s3cretPW@[::1/feed", "http://@[::1/feed"},
        TextCase{"PasswordWithAnAtSign", "https://u:p@ss@host/x", "https://@host/x"},
        TextCase{"TwoAddresses", "da http://a:b@x/ a //c:d@y", "da http://@x/ a //@y"},
        // No parser can tell a password with a "/" from a path with an "@": both go.
        TextCase{"AnAtSignInAPathGoesToo", "http://host/path@x", "http://@x"},
        TextCase{"NoAddress", "utente@esempio", "utente@esempio"},
        // curl quotes a proxy address it cannot parse whole; a password may hold any of these.
        TextCase{"PasswordWithASlash", "Unsupported proxy syntax in 'http://u:s3cret/PW@127.0.0.1:1'",
                 "Unsupported proxy syntax in 'http://@127.0.0.1:1'"},
        TextCase{"PasswordWithAQuestionMark", "Unsupported proxy syntax in 'http://u:s3cret?PW@127.0.0.1:1'",
                 "Unsupported proxy syntax in 'http://@127.0.0.1:1'"},
        TextCase{"PasswordWithAHash", "Unsupported proxy syntax in 'http://u:s3cret#PW@127.0.0.1:1'",
                 "Unsupported proxy syntax in 'http://@127.0.0.1:1'"},
        TextCase{"PasswordWithABlank", "Unsupported proxy syntax in 'http://u:s3cret PW@127.0.0.1:1'",
                 "Unsupported proxy syntax in 'http://@127.0.0.1:1'"}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(Warnings, ErrorWarningHasThePrefixAndNoCredentialsOrControls) {
    EXPECT_EQ(omba::ErrorWarning(""), "Si \u00e8 verificato un errore: ");
    EXPECT_EQ(omba::ErrorWarning("proxy http://u:pw@h\x1b]0;x\x07"),
              "Si \u00e8 verificato un errore: proxy http://@h" + std::string(kReplacement) + "]0;x" + kReplacement);
}

TEST(Warnings, QuotedTextKeepsLineEndsAndMendsControls) {
    EXPECT_EQ(QuoteServerText("a\r\nb\tc\nd", 4000), "a\r\nb\tc\nd");
    std::string expected = "a";
    expected.append(kReplacement).append("b").append(kReplacement).append("[2J").append(kReplacement);
    EXPECT_EQ(QuoteServerText("a\rb\x1b[2J\xC2\x9B", 4000), expected);
}

// A server's text that is not UTF-8 (an encoding name from a header or a declaration) may hold
// the single byte 9B, the eight-bit form of CSI: the warning holds no such byte.
TEST(Warnings, AnEightBitControlOutsideUtf8IsMendedToo) {
    for (const std::string& warning : {QuoteServerText("x\x9B" "2J", 4000), omba::ErrorWarning("codifica \"x\x9B" "2J\"")}) {
        EXPECT_FALSE(omba::HasControlCharacters(warning)) << warning;
        EXPECT_EQ(warning.find('\x9B'), std::string::npos) << warning;
    }
}

TEST(Warnings, QuotedTextIsCutAtACharacterBoundaryWithItsLength) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "\u00e8";  // two bytes each
    const std::string quoted = QuoteServerText(text, 4000);
    std::string first;
    for (int i = 0; i < 4000; ++i) first += "\u00e8";
    EXPECT_EQ(quoted.substr(0, first.size()), first);
    EXPECT_NE(quoted.find("4000 caratteri mostrati su 5000"), std::string::npos) << quoted.substr(first.size());
    EXPECT_EQ(QuoteServerText(first, 4000), first);  // exactly the limit: no cut, no note
}

}  // namespace

namespace {

// Controls are looked for eight bytes at a time: one at every place of a longer text is found.
TEST(Warnings, AControlIsFoundWhereverItStands) {
    for (const std::string control : {"\x1b", "\r", "\x01", "\xC2\x85"}) {
        for (std::size_t at = 0; at < 20; ++at) {
            std::string text(20, 'a');
            text.replace(at, 1, control);
            EXPECT_TRUE(omba::HasControlCharacters(text)) << at;
        }
    }
    EXPECT_FALSE(omba::HasControlCharacters("tab\tand line\nfeed, CR LF\r\n and \xC3\xA8 are no controls"));
}

}  // namespace
