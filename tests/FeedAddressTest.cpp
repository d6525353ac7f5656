#include "FeedAddress.h"

#include <gtest/gtest.h>

namespace {

using omba::BuildFeedAddress;
using omba::EncodeQueryValue;

TEST(FeedAddress, PutsTheThreeKeysInOrder) {
    EXPECT_EQ(BuildFeedAddress("http://h/feed/CurrentValues.aspx", "OMBA", "0CC175B9C0F1B6A831C399E269772661",
                               "351266000398976"),
              "http://h/feed/CurrentValues.aspx?cc=OMBA&up=0CC175B9C0F1B6A831C399E269772661&imei=351266000398976");
}

TEST(FeedAddress, LeavesEmptyValuesEmpty) {
    EXPECT_EQ(BuildFeedAddress("http://h/f", "", "D", ""), "http://h/f?cc=&up=D&imei=");
}

TEST(FeedAddress, EncodesEveryCharacterButTheUnreserved) {
    const std::pair<std::string, std::string> cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b", "a%20b"},
        {"a&imei=1", "a%26imei%3D1"},
        {"?#/+%", "%3F%23%2F%2B%25"},
        {"citt\u00e0", "citt%C3%A0"},
        {"\u20ac", "%E2%82%AC"},
        {std::string("a\0b", 3), "a%00b"},
    };
    for (const auto& [value, encoded] : cases) EXPECT_EQ(EncodeQueryValue(value), encoded) << value;
}

}  // namespace
