#include "StrictYaml.h"

#include "omba/common/Log.h"
#include "omba/common/Utf8.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/node/parse.h>
#include <yaml-cpp/parser.h>
#include <yaml-cpp/yaml.h>

#include <sstream>
#include <unordered_map>
#include <vector>

namespace omba::exporter {
namespace {

std::string Line(const YAML::Mark& mark) {
    return std::to_string(mark.line + 1);
}

// " (line N)", or nothing for a failure that names no place.
std::string AtLine(const YAML::Mark& mark) {
    return mark.is_null() ? std::string() : " (line " + Line(mark) + ")";
}

// How deep maps and sequences may nest. The web config needs two levels; this parser's own bound,
// where it has one, is far deeper and says only "bad file", and its parsing recurses with the
// depth, so the text is cut short here first, at the collection that goes too deep.
constexpr std::size_t kMaxNesting = 64;

// Thrown from the events, where the parser stops at once, at the collection past kMaxNesting.
struct TooDeep {
    YAML::Mark mark;
};

// Follows the parser's events, a map's keys and values in turn, and stops at the first key that
// is not text or that its map has had before. The events are as long as the text: an alias is
// one event, never the node it names.
class KeyChecker : public YAML::EventHandler {
public:
    const std::optional<std::string>& Fault() const { return fault_; }

    const YAML::Mark& Start() const { return start_; }

    void OnDocumentStart(const YAML::Mark& mark) override { start_ = mark; }
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark& mark, YAML::anchor_t) override { Key(mark, "", false); }
    void OnAlias(const YAML::Mark& mark, YAML::anchor_t) override { Key(mark, "", false); }
    void OnScalar(const YAML::Mark& mark, const std::string&, YAML::anchor_t, const std::string& value) override {
        Key(mark, value, true);
    }
    void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
        Key(mark, "", false);
        Enter(mark, false);
    }
    void OnSequenceEnd() override { levels_.pop_back(); }
    void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
        Key(mark, "", false);
        Enter(mark, true);
    }
    void OnMapEnd() override { levels_.pop_back(); }

private:
    struct Level {
        bool map;
        bool atKey = true;  // in a map: the next node is a key
        std::unordered_map<std::string, int> keys{};  // each key and the line it was first given on
    };

    void Enter(const YAML::Mark& mark, bool map) {
        if (levels_.size() == kMaxNesting) throw TooDeep{mark};
        levels_.push_back(Level{map});
    }

    // A node begins: in a map where a key is due, it is one.
    void Key(const YAML::Mark& mark, const std::string& value, bool text) {
        if (levels_.empty() || !levels_.back().map) return;
        Level& level = levels_.back();
        const bool atKey = level.atKey;
        level.atKey = !level.atKey;
        if (!atKey || fault_) return;
        if (!text) {
            fault_ = "a key must be text (line " + Line(mark) + ")";
            return;
        }
        const auto [first, added] = level.keys.emplace(value, mark.line + 1);
        if (!added) {
            fault_ = "the key " + EscapeForLog(value) + " is given twice, on lines " + std::to_string(first->second) +
                     " and " + Line(mark);
        }
    }

    std::vector<Level> levels_;
    std::optional<std::string> fault_;
    YAML::Mark start_ = YAML::Mark::null_mark();
};

// The code point of the well-formed UTF-8 sequence of `length` bytes at the start of `text`.
char32_t CodePoint(std::string_view text, std::size_t length) {
    static constexpr unsigned char kLead[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t point = static_cast<unsigned char>(text[0]) & kLead[length];
    for (std::size_t i = 1; i < length; ++i) point = (point << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return point;
}

// Whether YAML allows the character in a text: tab, the line breaks, and the printable others,
// not the C0 and C1 controls (but NEL), DEL, U+FFFE and U+FFFF.
bool Printable(char32_t point) {
    if (point == '\t' || point == '\n' || point == '\r' || point == 0x85) return true;
    if (point < 0x20 || (point >= 0x7F && point <= 0x9F)) return false;
    return point != 0xFFFE && point != 0xFFFF;
}

// Why `text` is not one that YAML reads, with its line, when it is not: a byte that is not part of
// well-formed UTF-8, or a character that YAML does not allow (a NUL among them, which its parser
// here would read as something else).
std::optional<std::string> NotYamlText(std::string_view text) {
    std::size_t line = 1;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceLength(text.substr(at));
        if (length == 0) return "it is not UTF-8 text (line " + std::to_string(line) + ")";
        if (!Printable(CodePoint(text.substr(at), length))) {
            return "it holds a control character, which YAML does not allow (line " + std::to_string(line) + ")";
        }
        if (text[at] == '\n') ++line;
        at += length;
    }
    return std::nullopt;
}

}  // namespace

std::optional<YAML::Node> LoadStrictYaml(const std::string& text, std::string& error) {
    if (auto why = NotYamlText(text)) {
        error = std::move(*why);
        return std::nullopt;
    }
    try {
        std::istringstream stream(text);
        YAML::Parser parser(stream);
        KeyChecker checker;
        if (parser.HandleNextDocument(checker)) {
            if (checker.Fault()) {
                error = *checker.Fault();
                return std::nullopt;
            }
            KeyChecker rest;
            if (parser.HandleNextDocument(rest)) {
                error = "it holds more than one YAML document" + AtLine(rest.Start());
                return std::nullopt;
            }
        }
        return YAML::Load(text);
    } catch (const TooDeep& deep) {
        error = "its maps and lists nest deeper than " + std::to_string(kMaxNesting) + " levels" + AtLine(deep.mark);
        return std::nullopt;
    } catch (const YAML::Exception& exception) {
        error = "it does not parse: " + exception.msg + AtLine(exception.mark);
        return std::nullopt;
    }
}

}  // namespace omba::exporter
