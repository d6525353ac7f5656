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

// The answer of status 200, read into the snapshot as it arrived (or here, when it had no body).
QueryOutcome ReadAnswer(HttpAnswer&& answer, const QueryOptions& options) {
    QueryOutcome outcome;
    outcome.reservation = std::move(answer.reservation);
    // The deadline and a stop request hold while the answer is read too.
    CheckTimeLeft(options);
    if (!answer.stream) answer.stream.emplace(answer.contentType, 0, [&options] { CheckTimeLeft(options); });
    outcome.snapshot = answer.stream->Finish();
    return outcome;
}

// The feed's own warning for status 400, whatever the body: one in an unknown charset is shown as
// the UTF-8 it may be, each byte that is not becoming U+FFFD.
QueryOutcome BadRequest(const HttpAnswer& answer) {
    std::string body;
    try {
        body = DecodeBody(answer.body, answer.contentType);
    } catch (const FeedError& error) {
        if (error.kind() != FeedError::Kind::Encoding) throw;
        body = DecodeBody(answer.body, "text/plain; charset=utf-8");
    }
    return Failed(Outcome::BadRequest,
                  "Errore generico durante la richiesta XML: \r\n" + QuoteServerText(body, kMaxQuotedCodePoints), 400);
}

QueryOutcome Answered(HttpAnswer&& answer, const QueryOptions& options) {
    switch (answer.status) {
        case 200: return ReadAnswer(std::move(answer), options);
        case 400: return BadRequest(answer);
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
    HttpAnswer answer;
    try {
        answer = HttpGet(address, options);
    } catch (const std::exception& error) {
        return Failed(ExchangeFailure(error), WarningOf(error));
    }
    // The answer came whole: a failure to read it still names its status.
    const int status = static_cast<int>(answer.status);
    try {
        return Answered(std::move(answer), options);
    } catch (const std::exception& error) {
        return Failed(DocumentFailure(error), WarningOf(error), status);
    }
}

}  // namespace omba
