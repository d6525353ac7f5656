// Fuzz target: the station list. A text is either refused, naming a line of the text; or it is
// read into IMEIs that hold no space, no # and no line break, which a writer of its own here
// (a byte order mark, a comment, one IMEI a line) turns back into a text that reads the same.

#include "StationList.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Fail(int line) {
    std::fprintf(stderr, "the check on line %d failed\n", line);
    std::abort();
}

#define CHECK(condition) ((condition) ? (void)0 : Fail(__LINE__))

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto list = omba::exporter::StationList::Parse(text, error);
    if (!list) {
        const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        CHECK(error.starts_with("line "));
        const auto number = std::stoull(error.substr(5));
        CHECK(number >= 1 && number <= lines);
        return 0;
    }
    std::string written = "\xEF\xBB\xBF# the stations\n";
    for (const std::string& imei : list->imeis()) {
        CHECK(!imei.empty() && imei.find_first_of(" \t\r\f\v\n#") == std::string::npos);
        written += imei + '\n';
    }
    const auto reread = omba::exporter::StationList::Parse(written, error);
    CHECK(reread.has_value());
    CHECK(reread->imeis() == list->imeis());
    return 0;
}
