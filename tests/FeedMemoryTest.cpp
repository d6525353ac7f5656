// A query whose libraries run out of memory: curl's allocations fail on demand here, through the
// allocator given to curl before the program's first use of it.

#include "omba/feed/FeedConnection.h"
#include "omba/feed/Query.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> failAllocations{false};

void* Malloc(size_t size) { return failAllocations ? nullptr : std::malloc(size); }
void Free(void* block) { std::free(block); }
void* Realloc(void* block, size_t size) { return failAllocations ? nullptr : std::realloc(block, size); }
char* Strdup(const char* text) { return failAllocations ? nullptr : strdup(text); }
void* Calloc(size_t count, size_t size) { return failAllocations ? nullptr : std::calloc(count, size); }

// Before main, and so before the feed client initialises curl, which then only counts one more user.
const bool kAllocatorGiven = curl_global_init_mem(CURL_GLOBAL_DEFAULT, Malloc, Free, Realloc, Strdup, Calloc) == CURLE_OK;

TEST(FeedMemory, ARequestThatCannotBePreparedForWantOfMemoryIsTheClientsOwnFailure) {
    ASSERT_TRUE(kAllocatorGiven);
    omba::FeedConnection connection;
    omba::QueryOptions options;
    options.feedBaseAddress = "http://127.0.0.1:9/feed/CurrentValues.aspx";
    options.connection = &connection;
    failAllocations = true;
    const omba::QueryOutcome outcome = omba::QueryStation(omba::Credentials{}, "", options);  // empty values: no escaping by curl
    failAllocations = false;
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->kind, omba::Outcome::Local);
    EXPECT_EQ(outcome.failure->warning, "Si \u00e8 verificato un errore: impossibile preparare la richiesta HTTP");
}

}  // namespace
