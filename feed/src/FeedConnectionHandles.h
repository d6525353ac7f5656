#pragma once

#include "omba/feed/FeedConnection.h"

#include <curl/curl.h>

#include <memory>

namespace omba {

struct EasyDeleter {
    void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};

struct FeedConnection::Handles {
    std::unique_ptr<CURLM, MultiDeleter> multi;
    std::unique_ptr<CURL, EasyDeleter> easy;
};

// curl_global_init, once for the process, before any handle exists.
void InitialiseCurl();

}  // namespace omba
