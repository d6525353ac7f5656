// Fuzz target: the request address built from four arbitrary texts always holds exactly the keys
// cc, up and imei, in this order, and each value decodes back to what was given.

#include "FeedAddress.h"
#include "omba/feed/Md5.h"

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// The length that curl reports, not the terminating zero, bounds the copy, so a value with a %00
// in it comes back whole. The buffer belongs to curl, hence curl_free as its deleter.
std::string Decode(const std::string& encoded) {
    int length = 0;
    std::unique_ptr<char, decltype(&curl_free)> decoded(
        curl_easy_unescape(nullptr, encoded.data(), static_cast<int>(encoded.size()), &length), &curl_free);
    Check(decoded != nullptr);
    return std::string(decoded.get(), static_cast<std::size_t>(length));
}

// Splits the input at its 0xFF bytes into up to four texts.
std::vector<std::string> FourTexts(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> texts(1);
    for (std::size_t i = 0; i < size; ++i) {
        // Only the first three 0xFF bytes separate texts; later ones stay in the fourth text as
        // data, so that bytes above 0x7F get encoded too. The bytes 41 FF 42 give "A", "B" and two
        // empty texts.
        if (data[i] == 0xFF && texts.size() < 4) {
            texts.emplace_back();
        } else {
            texts.back() += static_cast<char>(data[i]);
        }
    }
    texts.resize(4);
    return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> texts = FourTexts(data, size);
    const std::string& company = texts[0];
    const std::string& imei = texts[3];
    const std::string digest = omba::DigestText(texts[1] + texts[2]);
    // The digest goes into the address as the value of up, so its form is settled before the
    // address is built.
    Check(digest.size() == 32 && digest.find_first_not_of("0123456789ABCDEF") == std::string::npos);

    const std::string base = "http://feed.example/feed/CurrentValues.aspx";
    const std::string address = omba::BuildFeedAddress(base, company, digest, imei);
    Check(address.rfind(base + "?", 0) == 0);
    const std::string query = address.substr(base.size() + 1);
    // Any of these left raw in a value would start the fragment, break the request line or blur
    // where the query begins.
    Check(query.find_first_of("?# ") == std::string::npos);

    std::vector<std::string> pairs(1);
    for (char c : query) {
        if (c == '&') {
            pairs.emplace_back();
        } else {
            pairs.back() += c;
        }
    }
    // An & left unencoded in a value would add a fourth pair here.
    Check(pairs.size() == 3);
    const char* keys[] = {"cc=", "up=", "imei="};
    const std::string* values[] = {&company, &digest, &imei};
    for (int i = 0; i < 3; ++i) {
        Check(pairs[i].rfind(keys[i], 0) == 0);
        const std::string encoded = pairs[i].substr(std::string(keys[i]).size());
        Check(encoded.find('=') == std::string::npos);
        // Values are compared after decoding, so the check holds whichever characters the builder
        // chooses to escape.
        Check(Decode(encoded) == *values[i]);
    }
    return 0;
}
