/*
 * Builds the feed's request address: BuildFeedAddress passes each query value through
 * EncodeQueryValue, so that a company "A&B" becomes "A%26B" and cannot start a new key.
 */
#include "FeedAddress.h"

#include "omba/feed/FeedError.h"

#include <curl/curl.h>

#include <climits>
#include <memory>

namespace omba {

std::string EncodeQueryValue(std::string_view value) {
    // curl_easy_escape takes length 0 as a request to call strlen, but an empty view may be null
    // or lack a terminator.
    if (value.empty()) return {};
    // curl takes the length as an int, which the cast below must not cut.
    if (value.size() > static_cast<std::size_t>(INT_MAX)) {
        throw FeedError(FeedError::Kind::Overflow, "overflow: valore troppo lungo per l'indirizzo della richiesta");
    }
    // The buffer goes back through curl_free even if copying it into the result throws.
    std::unique_ptr<char, decltype(&curl_free)> escaped(
        curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size())), &curl_free);
    if (!escaped) throw FeedError(FeedError::Kind::Memory, "memoria insufficiente per comporre l'indirizzo della richiesta");
    return escaped.get();
}

std::string BuildFeedAddress(std::string_view feedBaseAddress, std::string_view company,
                             std::string_view digest, std::string_view imei) {
    // The query keys would vanish into a fragment and never reach the server.
    if (feedBaseAddress.find('#') != std::string_view::npos) {
        throw FeedError(FeedError::Kind::Argument,
                        "indirizzo del servizio non valido: contiene un frammento (\"#\"), che nasconderebbe la richiesta");
    }
    std::string address(feedBaseAddress);
    address += "?cc=";
    address += EncodeQueryValue(company);
    address += "&up=";
    address += EncodeQueryValue(digest);
    address += "&imei=";
    address += EncodeQueryValue(imei);
    return address;
}

}  // namespace omba
