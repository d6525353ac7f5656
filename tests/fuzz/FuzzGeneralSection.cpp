// Fuzz target: the [General] section of a settings file, over any bytes. Values come without the
// blanks around them, every key found stands in the text, a file reads the same with LF and with
// CR LF line ends, and a file whose lines end in CR alone gives nothing but a warning.

#include "GeneralSection.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

struct Reading {
    std::map<std::string, std::string> values;
    std::string warnings;
    bool operator==(const Reading&) const = default;
};

Reading Read(std::string_view text) {
    std::ostringstream warnings;
    auto values = omba::ReadGeneralSection(text, "fuzz.conf", warnings);
    return Reading{std::move(values), warnings.str()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Reading reading = Read(text);
    for (const auto& [key, value] : reading.values) {
        Check(text.find(key) != std::string_view::npos);
        Check(text.find(value) != std::string_view::npos);
        for (const std::string* field : {&key, &value}) {
            Check(field->empty() || (!IsBlank(field->front()) && !IsBlank(field->back())));
        }
    }
    if (text.find('\r') != std::string_view::npos && text.find('\n') == std::string_view::npos) {
        Check(reading.values.empty() && !reading.warnings.empty());
    }

    // The same lines with LF ends and with CR LF ends.
    std::string lf;
    std::string crlf;
    for (const char c : text) {
        if (c == '\r') continue;
        if (c == '\n') crlf += '\r';
        lf += c;
        crlf += c;
    }
    Check(Read(lf) == Read(crlf));
    return 0;
}
