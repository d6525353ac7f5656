#include "FeedConnectionHandles.h"

#include "omba/feed/FeedError.h"

#include <mutex>

namespace omba {

// curl_global_init is not thread-safe and must run before any handle exists: it runs once, the
// first time any thread needs curl.
void InitialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

FeedConnection::FeedConnection() : handles_(std::make_unique<Handles>()) {
    InitialiseCurl();
    handles_->multi.reset(curl_multi_init());
    handles_->easy.reset(curl_easy_init());
    if (!handles_->multi || !handles_->easy) {
        throw FeedError(FeedError::Kind::Memory, "impossibile preparare la richiesta HTTP");
    }
}

// The easy handle goes before the multi handle whose cache holds its connections.
FeedConnection::~FeedConnection() {
    handles_->easy.reset();
    handles_->multi.reset();
}

}  // namespace omba
