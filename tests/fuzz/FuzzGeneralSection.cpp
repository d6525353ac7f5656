// Fuzz target: the [General] section of a settings file, over any bytes. The reading, values and
// warnings both, is the one of a model of the section's rules written here, the last line of a
// key winning; values come without the blanks around them, every key found stands in the text, a
// file reads the same with LF and with CR LF line ends, and a file whose lines end in CR alone
// gives nothing but a warning.

#include "GeneralSection.h"
#include "Utf8Model.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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

using omba::fuzz::WellFormed;

std::string_view WithoutBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The section's rules, read one line at a time: a byte order mark skipped; a text with a CR and no
// LF ignored whole; lines cut at LF, each losing one final CR; a line that is not UTF-8 or holds a
// NUL warned of and ignored; blank lines and comments (# or ;) skipped; "[Name]" opening a
// section, only [General] (or no header yet) counting; Key=value at the first '='; anything else
// warned of. Where a key comes more than once, its last line wins: the lines are looked at from
// the last, and a key once found is kept.
Reading Model(std::string_view text) {
    Reading reading;
    const std::string_view mark = "\xEF\xBB\xBF";
    if (text.substr(0, mark.size()) == mark) text = text.substr(mark.size());
    bool hasCr = false;
    bool hasLf = false;
    for (const char c : text) {
        hasCr = hasCr || c == '\r';
        hasLf = hasLf || c == '\n';
    }
    if (hasCr && !hasLf) {
        reading.warnings = "ombatelvoraxml: fuzz.conf has lines that end in CR alone (not LF or CR LF) and is ignored\n";
        return reading;
    }
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (start < text.size()) lines.push_back(text.substr(start));

    std::vector<std::pair<std::string_view, std::string_view>> pairs;  // in [General], in order
    bool counting = true;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::string_view line = lines[n];
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string number = std::to_string(n + 1);
        if (!WellFormed(line) || line.find('\0') != std::string_view::npos) {
            reading.warnings += "ombatelvoraxml: fuzz.conf line " + number + " is not valid UTF-8 and is ignored\n";
            continue;
        }
        const std::string_view content = WithoutBlanks(line);
        if (content.empty() || content[0] == '#' || content[0] == ';') continue;
        if (content[0] == '[' && content[content.size() - 1] == ']') {
            counting = content == "[General]";
            continue;
        }
        const std::size_t equals = content.find('=');
        if (equals == std::string_view::npos) {
            reading.warnings += "ombatelvoraxml: fuzz.conf line " + number +
                                " is not Key=value, a [section] or a comment and is ignored\n";
            continue;
        }
        if (counting) pairs.emplace_back(WithoutBlanks(content.substr(0, equals)), WithoutBlanks(content.substr(equals + 1)));
    }
    for (auto pair = pairs.rbegin(); pair != pairs.rend(); ++pair) {
        reading.values.emplace(std::string(pair->first), std::string(pair->second));  // kept when already there
    }
    return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Reading reading = Read(text);
    Check(reading == Model(text));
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
