// Fuzz target: decoding an answer body and composing its report. The first byte picks the
// Content-Type header the body comes with; the rest is the body.
//
// Every input either gives one report, the same on each road to it (the text decoded first and
// read in place, the body handed over whole, the decoded text read into a snapshot of its own),
// whose JSON document says the same again; or it gives one failure, the same on each road, of a
// kind that reading a body throws and with one of the reader's own descriptions. A body read in
// pieces as it arrives gives the same, but where the allowances of streamed text refuse it, and
// but for the parser's words on a document that is not well-formed.

#include "SavedAnswerContentType.h"
#include "BodyDecoding.h"
#include "SnapshotReader.h"
#include "omba/cli/JsonReport.h"
#include "omba/feed/Report.h"
#include "omba/feed/FeedError.h"
#include "support/ReportFromJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// What one road gives: a report, or a failure's kind and description.
struct Result {
    std::optional<std::string> report;
    omba::FeedError::Kind kind{};
    std::string description;

    bool operator==(const Result&) const = default;
};

template <typename Road>
Result Take(Road road) {
    try {
        return Result{road(), {}, {}};
    } catch (const omba::FeedError& error) {
        return Result{std::nullopt, error.kind(), error.description()};
    }
}

template <std::size_t N>
bool BeginsWithOneOf(std::string_view description, const std::array<std::string_view, N>& beginnings) {
    return std::any_of(beginnings.begin(), beginnings.end(),
                       [description](std::string_view beginning) { return description.starts_with(beginning); });
}

// A refusal of the reader names its kind in the words the reader gives that kind.
bool IsReadersOwnRefusal(const Result& failure) {
    using Kind = omba::FeedError::Kind;
    const std::string_view description = failure.description;
    Check(BeginsWithOneOf(description, omba::kReadingMessages));
    switch (failure.kind) {
        case Kind::MissingNode: return description.starts_with(omba::kMissingNodeMessage);
        case Kind::Overflow: return description.starts_with(omba::kOverflowMessage);
        case Kind::TooLarge:
            return description.starts_with(omba::kReportTooLargeMessage) ||
                   description.starts_with(omba::kTooMuchWorkMessage);
        default: return false;
    }
}

void CheckReport(const std::string& report, const std::string& decoded) {
    // A report is always whole: the header line and the four sections, CR LF at the end.
    Check(report.size() >= 82 + 25);
    Check(report.ends_with("\r\n"));
    Check(report.find(" - ultimo campionamento: ") != std::string::npos);
    Check(report.find("\r\n\r\nCONTATORI:\r\n") != std::string::npos);

    // Its JSON document holds the same fields: the report rebuilt from it alone is the same.
    const omba::StationSnapshot snapshot = omba::ReadSnapshot(decoded);
    const std::string json = omba::cli::RenderJson(snapshot, std::nullopt);
    Check(json.ends_with('\n'));
    const nlohmann::json document = nlohmann::json::parse(json);
    Check(document.at("imei").is_null());
    Check(omba::test::ReportFromJson(document) == report);
}

// A body without a Content-Type read as it arrives, cut into small pieces of sizes that the
// body itself picks, after a head of 64 bytes.
Result InPieces(std::string_view body) {
    const std::size_t pieceSize = body.empty() ? 1 : 1 + static_cast<unsigned char>(body.back()) % 13;
    std::size_t at = 0;
    const omba::BodySource source = [&](char* into, std::size_t room) {
        const std::size_t size = std::min({room, pieceSize, body.size() - at});
        std::copy_n(body.data() + at, size, into);
        at += size;
        return size;
    };
    return Take([&] { return omba::RenderReport(omba::ReadBodyInPieces(source, body.size(), 64, pieceSize)); });
}

// A body handed over as an HTTP answer arrives: in chunks of sizes that the body picks, into a
// reader with a head of 64 bytes and pieces of another size.
Result Pushed(std::string_view body, std::string_view contentType) {
    const std::size_t chunkSize = body.empty() ? 1 : 1 + static_cast<unsigned char>(body.front()) % 29;
    const std::size_t pieceSize = body.empty() ? 1 : 1 + static_cast<unsigned char>(body.back()) % 17;
    return Take([&] {
        omba::BodyStream stream(contentType, body.size(), {}, 64, pieceSize);
        for (std::size_t at = 0; at < body.size(); at += chunkSize) stream.Add(body.substr(at, chunkSize));
        return omba::RenderReport(stream.Finish());
    });
}

bool IsAllowanceRefusal(const Result& result) {
    return !result.report && result.kind == omba::FeedError::Kind::TooLarge;
}

// A document that is not well-formed, refused as one: the parser's words for it (and the line)
// may depend on where its input was cut, e.g. a bad token after the root element that it sees
// whole or only in part.
bool IsUnreadable(const Result& result) {
    return !result.report && result.kind == omba::FeedError::Kind::MissingNode &&
           result.description.find("(documento XML non ben formato alla riga ") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view contentType = omba::test::SavedAnswerContentType(data[0]);
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

    const Result handedOver =
        Take([&] { return omba::RenderReport(omba::ComposeSnapshot(std::string(body), contentType)); });
    std::string decoded;
    try {
        decoded = omba::DecodeBody(body, contentType);
    } catch (const omba::FeedError& error) {
        Check(error.kind() == omba::FeedError::Kind::Encoding);
        Check(BeginsWithOneOf(error.description(), omba::kDecodingMessages));
        Check(handedOver == Result{std::nullopt, error.kind(), error.description()});
        Check(Pushed(body, contentType) == handedOver);
        return 0;
    }

    // Read as it arrives, from a source or handed over, the body gives the same, but for the
    // allowances: they stand against the body's size and the text read so far rather than the
    // decoded size.
    if (contentType.empty()) {
        const Result inPieces = InPieces(body);
        Check(inPieces == handedOver || IsAllowanceRefusal(inPieces) || IsAllowanceRefusal(handedOver) ||
              (IsUnreadable(inPieces) && IsUnreadable(handedOver)));
    }
    const Result pushed = Pushed(body, contentType);
    Check(pushed == handedOver || IsAllowanceRefusal(pushed) || IsAllowanceRefusal(handedOver) ||
          (IsUnreadable(pushed) && IsUnreadable(handedOver)));

    const Result inPlace = Take([&] { return omba::ComposeReport(decoded); });
    const Result ownSnapshot = Take([&] { return omba::RenderReport(omba::ReadSnapshot(decoded)); });
    Check(inPlace == handedOver);
    Check(inPlace == ownSnapshot);
    if (inPlace.report) {
        CheckReport(*inPlace.report, decoded);
    } else {
        Check(omba::IsBodyReadingKind(inPlace.kind));
        Check(IsReadersOwnRefusal(inPlace));
    }
    return 0;
}
