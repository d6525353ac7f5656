#pragma once

// A request target taken apart: its path and its query's parameters, percent-decoded.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace omba::http {

// %XX becomes its byte (a malformed escape stays as it is); in a query, + becomes a space too.
std::string PercentDecode(std::string_view text, bool query);

// The path and the parameters of "PATH?KEY=VALUE&...". A parameter without "=" has an empty value.
void SplitTarget(std::string_view target, std::string& path, std::vector<std::pair<std::string, std::string>>& params);

}  // namespace omba::http
