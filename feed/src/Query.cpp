#include "omba/feed/Query.h"

#include "BodyDecoding.h"
#include "FeedAddress.h"
#include "HttpExchange.h"
#include "SnapshotReader.h"
#include "TextSafety.h"
#include "omba/feed/FeedError.h"
#include "omba/feed/Md5.h"
#include "omba/feed/Warnings.h"

#include <string.h>

#include <exception>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace omba {
namespace {

QueryOutcome Failed(Outcome kind, std::string warning, int status = 0) {
    QueryOutcome outcome;
    outcome.failure = QueryFailure{kind, status, std::move(warning)};
    return outcome;
}

// The warning of whatever a step of the query caught: a FeedError's description, "memoria
// insufficiente" for an allocation failure, any other standard exception's what().
std::string WarningOf(const std::exception& error) {
    if (const auto* feedError = dynamic_cast<const FeedError*>(&error)) return ErrorWarning(feedError->description());
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return OutOfMemoryWarning();
    return ErrorWarning(error.what());
}

// A failure of the exchange is one of transport, unless the answers in flight held the whole
// budget; anything else, memory that runs out meanwhile among it, is the client's own.
Outcome ExchangeFailure(const std::exception& error) {
    if (const auto* feedError = dynamic_cast<const FeedError*>(&error)) {
        if (feedError->kind() == FeedError::Kind::Http) return Outcome::Transport;
        if (feedError->kind() == FeedError::Kind::Busy) return Outcome::Busy;
    }
    return Outcome::Local;
}

// Once the answer is in, whatever decoding and reading its body throws is a failure of the
// document, memory included; the deadline or a stop request that cuts the reading ends the
// exchange's time, a failure of transport.
Outcome DocumentFailure(const std::exception& error) {
    if (const auto* feedError = dynamic_cast<const FeedError*>(&error)) {
        if (feedError->kind() == FeedError::Kind::Http) return Outcome::Transport;
        if (!IsBodyReadingKind(feedError->kind())) return Outcome::Local;
    }
    return Outcome::Document;
}

// The body of a 200 answer, read into the snapshot as it arrives.
class ReadBody final : public BodySink {
public:
    explicit ReadBody(const ExchangeOptions& options) : options_(options) {}

    void Begin(std::string_view contentType, std::size_t expectedSize) override {
        stream_.emplace(contentType, expectedSize, [&options = options_] { CheckTimeLeft(options); });
    }
    void Add(std::string_view bytes) override { stream_->Add(bytes); }

    // The snapshot of the body; one that never came is read here, of the answer's Content-Type.
    StationSnapshot Finish(std::string_view contentType) {
        if (!stream_) Begin(contentType, 0);
        return stream_->Finish();
    }

private:
    const ExchangeOptions& options_;
    std::optional<BodyStream> stream_;
};

// A body of unannounced length arrives into pieces of this size, joined once at its end: never a
// doubling that would hold three times the body while it copies.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

// The bytes of a 400 answer's body, kept whole: the warning quotes its text.
class KeptBody final : public BodySink {
public:
    // One that announces its length gets its room at once, not by doubling.
    void Begin(std::string_view /*contentType*/, std::size_t expectedSize) override {
        if (expectedSize == 0) return;
        body_.reserve(expectedSize);
        announced_ = true;
    }

    void Add(std::string_view bytes) override {
        received_ += bytes.size();
        if (announced_ && body_.size() + bytes.size() <= body_.capacity()) {
            body_.append(bytes);
            return;
        }
        if (announced_) {
            // More than announced: what came so far becomes the first piece.
            announced_ = false;
            pieces_.push_back(std::move(body_));
        }
        while (!bytes.empty()) {
            if (pieces_.empty() || pieces_.back().size() == pieces_.back().capacity()) {
                pieces_.emplace_back().reserve(kPieceBytes);
            }
            std::string& piece = pieces_.back();
            const std::size_t room = std::min(piece.capacity() - piece.size(), bytes.size());
            piece.append(bytes.substr(0, room));
            bytes.remove_prefix(room);
        }
    }

    std::string Take() {
        if (announced_ || pieces_.empty()) return std::move(body_);
        if (pieces_.size() == 1) return std::move(pieces_.front());
        std::string joined;
        joined.reserve(received_);
        for (std::string& piece : pieces_) {
            joined += piece;
            std::string().swap(piece);
        }
        return joined;
    }

private:
    std::string body_;                 // the body, when its length was announced
    std::vector<std::string> pieces_;  // else the pieces it arrives in
    std::size_t received_ = 0;
    bool announced_ = false;
};

// The answer of status 200, read into the snapshot as it arrived (or here, when it had no body).
QueryOutcome ReadAnswer(HttpAnswer&& answer, ReadBody& read, const ExchangeOptions& options) {
    QueryOutcome outcome;
    outcome.reservation = std::move(answer.reservation);
    // The deadline and a stop request hold while the answer is read too.
    CheckTimeLeft(options);
    outcome.snapshot = read.Finish(answer.contentType);
    return outcome;
}

// The feed's own warning for status 400, whatever the body: one in an unknown charset is shown as
// the UTF-8 it may be, each byte that is not becoming U+FFFD.
QueryOutcome BadRequest(const HttpAnswer& answer, const std::string& kept) {
    std::string body;
    try {
        body = DecodeBody(kept, answer.contentType);
    } catch (const FeedError& error) {
        if (error.kind() != FeedError::Kind::Encoding) throw;
        body = DecodeBody(kept, "text/plain; charset=utf-8");
    }
    return Failed(Outcome::BadRequest,
                  "Errore generico durante la richiesta XML: \r\n" + QuoteServerText(body, kMaxQuotedCodePoints), 400);
}

QueryOutcome Answered(HttpAnswer&& answer, ReadBody& read, KeptBody& kept, const ExchangeOptions& options) {
    switch (answer.status) {
        case 200: return ReadAnswer(std::move(answer), read, options);
        case 400: return BadRequest(answer, kept.Take());
        case 403:
            return Failed(Outcome::Refused,
                          "Errore di autenticazione. Verificare che il cliente, utente e password siano abilitati "
                          "all'uso dell'interfaccia XML!",
                          403);
        default:
            return Failed(Outcome::OtherStatus, "Problemi con il download XML: Errore=" + std::to_string(answer.status),
                          static_cast<int>(answer.status));
    }
}

}  // namespace

QueryOutcome QueryStation(const Credentials& credentials, const std::string& imei, const QueryOptions& options) {
    // Each step names its own failure: the request that could not be made is the client's own,
    // then come the exchange and the answer.
    std::string address;
    try {
        address = BuildFeedAddress(options.feedBaseAddress, credentials.company, credentials.digest, imei);
    } catch (const std::exception& error) {
        return Failed(Outcome::Local, WarningOf(error));
    }
    const ExchangeOptions exchange{options.limits, options.onWait,       options.deadline,
                                   options.stop,   options.answerBudget, options.connection};
    // The body of a 200 answer is read as it arrives, that of a 400 answer kept for its warning;
    // any other's is not read.
    ReadBody read(exchange);
    KeptBody kept;
    const SinkForStatus sinkFor = [&read, &kept](long status) -> BodySink* {
        if (status == 200) return &read;
        if (status == 400) return &kept;
        return nullptr;
    };
    HttpAnswer answer;
    try {
        answer = HttpGet(address, exchange, sinkFor);
    } catch (const std::exception& error) {
        return Failed(ExchangeFailure(error), WarningOf(error));
    }
    // The answer came whole: a failure to read it still names its status.
    const int status = static_cast<int>(answer.status);
    try {
        return Answered(std::move(answer), read, kept, exchange);
    } catch (const std::exception& error) {
        return Failed(DocumentFailure(error), WarningOf(error), status);
    }
}

}  // namespace omba
