/*
 * Checks how a feed address is put together from the base address, company, digest and IMEI, and
 * how each value is percent-encoded on the way in. Wrong encoding would let a value add keys of
 * its own, so the cases include the characters that have a meaning in a query.
 */
#include "FeedAddress.h"
#include "omba/feed/FeedError.h"

#include <gtest/gtest.h>

#include <string>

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

// Encoding works on UTF-8 bytes, not characters: the euro sign is three bytes and becomes
// %E2%82%AC.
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


// curl gives no escaped text past 24,000,000 bytes, as memory it cannot have: a failure of
// memory, never one of the HTTP exchange.
TEST(FeedAddress, MemoryForTheEscapedTextIsNoHttpFailure) {
    try {
        // Each space becomes the three characters %20, so 8,000,000 of them need 24,000,000, right
        // at curl's limit.
        EncodeQueryValue(std::string(8'000'000, ' '));
        ADD_FAILURE() << "the value was escaped";
    } catch (const omba::FeedError& error) {
        EXPECT_EQ(error.kind(), omba::FeedError::Kind::Memory);
        EXPECT_STREQ(error.what(), "memoria insufficiente per comporre l'indirizzo della richiesta");
    }
}

}  // namespace
