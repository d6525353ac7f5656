// Fuzz target: decoding an answer body and composing its report. The first byte picks the
// Content-Type header the body comes with; the rest is the body.

#include "SavedAnswerContentType.h"
#include "BodyDecoding.h"
#include "omba/feed/ComposeReport.h"
#include "omba/feed/FeedError.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {


void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view contentType = omba::test::SavedAnswerContentType(data[0]);
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string text;
    try {
        text = omba::DecodeBody(body, contentType);
    } catch (const omba::FeedError& error) {
        Check(error.kind() == omba::FeedError::Kind::Encoding && !error.description().empty());
        return 0;
    }
    try {
        const std::string report = omba::ComposeReport(text);
        // A report is always whole: the header line and the four sections, CR LF at the end.
        Check(report.size() >= 82 + 25);
        Check(report.ends_with("\r\n"));
        Check(report.find(" - ultimo campionamento: ") != std::string::npos);
        Check(report.find("\r\n\r\nCONTATORI:\r\n") != std::string::npos);
    } catch (const omba::FeedError& error) {
        Check(error.kind() == omba::FeedError::Kind::MissingNode || error.kind() == omba::FeedError::Kind::Overflow);
        Check(!error.description().empty());
    }
    return 0;
}
