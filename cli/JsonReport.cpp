/*
 * Writes a station snapshot as one line of compact JSON without building a tree of the whole
 * document. WriteJson and WriteChannels lay down braces, commas and keys in order, while
 * JsonWriter escapes the strings, buffers the text and hands it to the sink in pieces. The last
 * Flush is needed, as a remainder below the piece size reaches the sink only there.
 */
#include "omba/cli/JsonReport.h"

#include <nlohmann/json.hpp>

#include <string_view>
#include <vector>

namespace omba::cli {
namespace {

// The kinds' keys sit beside the document's own.
static_assert([] {
    // A kind with either fixed key would put that key twice into one object, so it stops the
    // build.
    for (const ChannelKind kind : kChannelKinds) {
        if (RowOf(kind).jsonKey == "imei" || RowOf(kind).jsonKey == "plant") return false;
    }
    return true;
}());

// The document is written as it goes, each value by nlohmann-json's own serializer (the same
// escapes and the same compact layout as dump() of the whole tree), into pieces of about 64 KiB.
class JsonWriter {
public:
    explicit JsonWriter(const JsonSink& sink) : sink_(sink) { piece_.reserve(kPiece); }

    // Neither escapes nor checks the size, so it is for punctuation and literals; the next String
    // does the check.
    void Raw(std::string_view text) { piece_.append(text); }
    void Key(std::string_view key) {
        String(key);
        piece_ += ':';
    }
    void String(std::string_view text) {
        value_ = std::string(text);
        // dump() adds the quotes and throws on text that is not valid UTF-8, by when earlier
        // pieces may already be with the sink.
        piece_.append(value_.dump());
        // Tested after appending, so a string is never split: a 100,000-byte label goes out in one
        // larger piece.
        if (piece_.size() >= kPiece) Flush();
    }
    void Flush() {
        // The sink must use the text before it returns, because the buffer is cleared next.
        if (!piece_.empty()) sink_(piece_);
        piece_.clear();
    }

private:
    static constexpr std::size_t kPiece = 64u << 10;
    const JsonSink& sink_;
    std::string piece_;
    nlohmann::json value_;
};

void WriteChannels(JsonWriter& out, const std::vector<Channel>& channels, ChannelKind kind) {
    out.Raw("[");
    bool first = true;
    for (const Channel& channel : channels) {
        out.Raw(first ? "{" : ",{");
        first = false;
        out.Key("label");
        out.String(channel.label);
        out.Raw(",");
        out.Key("value");
        out.String(channel.value);
        // Kinds without a partial or a unit omit the key rather than write null.
        if (HasPartial(kind)) {
            out.Raw(",");
            out.Key("partial");
            out.String(channel.partial);
        }
        if (HasUnit(kind)) {
            out.Raw(",");
            out.Key("unit");
            out.String(channel.unit);
        }
        out.Raw("}");
    }
    out.Raw("]");
}

}  // namespace

void WriteJson(const StationSnapshot& snapshot, const std::optional<std::string>& imei, const JsonSink& sink) {
    JsonWriter out(sink);
    out.Raw("{");
    out.Key("imei");
    // No IMEI gives null, an empty one gives "".
    if (imei) {
        out.String(*imei);
    } else {
        out.Raw("null");
    }
    out.Raw(",");
    out.Key("plant");
    out.Raw("{");
    out.Key("label");
    out.String(snapshot.plantLabel);
    out.Raw(",");
    out.Key("sampled");
    out.String(snapshot.sampled);
    out.Raw("}");
    // A kind without channels still gets its key, with [].
    for (const ChannelKind kind : kChannelKinds) {
        out.Raw(",");
        out.Key(RowOf(kind).jsonKey);
        WriteChannels(out, snapshot.channels(kind), kind);
    }
    out.Raw("}\n");
    out.Flush();
}

std::string RenderJson(const StationSnapshot& snapshot, const std::optional<std::string>& imei) {
    std::string text;
    WriteJson(snapshot, imei, [&text](std::string_view piece) { text.append(piece); });
    return text;
}

}  // namespace omba::cli
