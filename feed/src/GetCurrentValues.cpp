#include "omba/feed/GetCurrentValues.h"

#include "BodyDecoding.h"
#include "FeedAddress.h"
#include "QueryWithLimits.h"
#include "SnapshotReader.h"
#include "TextSafety.h"
#include "omba/feed/ComposeReport.h"
#include "omba/feed/FeedError.h"
#include "omba/feed/Md5.h"
#include "omba/feed/Warnings.h"

#include <string.h>

#include <exception>
#include <new>

namespace omba {
namespace {

// The bounds of the exchange that a caller's options set: the total time; the rest as the program
// has them. The deadline and the stop request reach the exchange through the options.
HttpLimits LimitsOf(const QueryOptions& options) {
    HttpLimits limits;
    limits.totalTime = options.totalTime;
    return limits;
}

QueryOutcome Failed(QueryFailure::Kind kind, std::string warning, int status = 0) {
    QueryOutcome outcome;
    outcome.failure = QueryFailure{kind, status, std::move(warning)};
    return outcome;
}

// A failure of the exchange is one of transport; once the answer is in, whatever decoding and
// reading its body throws is one of the document; anything else is the client's own.
QueryFailure::Kind KindOf(const FeedError& error, bool answered) {
    if (error.kind() == FeedError::Kind::Http) return QueryFailure::Kind::Transport;
    if (answered && IsBodyReadingKind(error.kind())) return QueryFailure::Kind::Document;
    if (error.kind() == FeedError::Kind::Busy) return QueryFailure::Kind::Busy;
    return QueryFailure::Kind::Local;
}

QueryOutcome FailedAs(const FeedError& error, bool answered) {
    return Failed(KindOf(error, answered), ErrorWarning(error.description()));
}

}  // namespace

Credentials MakeCredentials(const std::string& company, const std::string& user, const std::string& password) {
    // The message holds the password: it is wiped before its memory goes back.
    std::string message = user + password;
    struct Wipe {
        std::string& text;
        ~Wipe() { explicit_bzero(text.data(), text.size()); }
    } wipe{message};
    return Credentials{company, DigestText(message)};
}

QueryOutcome QueryStationWithLimits(const Credentials& credentials, const std::string& imei, const QueryOptions& options,
                                    const HttpLimits& limits) {
    // Until the answer is in, a failure is one of the request or of the exchange; after it, one of
    // the document (the overflow of a kind with too many elements included).
    bool answered = false;
    try {
        const std::string address = BuildFeedAddress(options.feedBaseAddress, credentials.company, credentials.digest, imei);
        HttpAnswer answer = HttpGet(address, limits, options);
        answered = true;

        switch (answer.status) {
            case 200: {
                QueryOutcome outcome;
                outcome.reservation = std::move(answer.reservation);
                // The deadline and a stop request hold while the answer is read too.
                const auto checkpoint = [&options] {
                    if (options.stop.stop_requested()) {
                        throw FeedError(FeedError::Kind::Http, "richiesta interrotta: il programma si sta chiudendo");
                    }
                    if (options.deadline && std::chrono::steady_clock::now() >= *options.deadline) {
                        throw FeedError(FeedError::Kind::Http,
                                        "la risposta non è stata letta entro il tempo concesso alla richiesta");
                    }
                };
                checkpoint();
                outcome.snapshot =
                    ReadSnapshotText(DecodeOwnedBody(std::move(answer.body), answer.contentType), checkpoint);
                return outcome;
            }
            case 400: {
                // The feed's own warning, whatever the body: one in an unknown charset is shown as
                // the UTF-8 it may be, each byte that is not becoming U+FFFD.
                std::string body;
                try {
                    body = DecodeBody(answer.body, answer.contentType);
                } catch (const FeedError& error) {
                    if (error.kind() != FeedError::Kind::Encoding) throw;
                    body = DecodeBody(answer.body, "text/plain; charset=utf-8");
                }
                return Failed(QueryFailure::Kind::BadRequest,
                              "Errore generico durante la richiesta XML: \r\n" + QuoteServerText(body, kMaxQuotedCodePoints),
                              400);
            }
            case 403:
                return Failed(QueryFailure::Kind::Refused,
                              "Errore di autenticazione. Verificare che il cliente, utente e password siano abilitati "
                              "all'uso dell'interfaccia XML!",
                              403);
            default:
                return Failed(QueryFailure::Kind::OtherStatus,
                              "Problemi con il download XML: Errore=" + std::to_string(answer.status),
                              static_cast<int>(answer.status));
        }
    } catch (const FeedError& error) {
        return FailedAs(error, answered);
    } catch (const std::bad_alloc&) {
        return Failed(answered ? QueryFailure::Kind::Document : QueryFailure::Kind::Local,
                      ErrorWarning("memoria insufficiente"));
    } catch (const std::exception& error) {
        // Not expected from the code above; still reported, never passed on to the caller.
        return Failed(answered ? QueryFailure::Kind::Document : QueryFailure::Kind::Local, ErrorWarning(error.what()));
    }
}

QueryOutcome QueryStationWithLimits(const std::string& company, const std::string& user, const std::string& password,
                                    const std::string& imei, const QueryOptions& options, const HttpLimits& limits) {
    Credentials credentials;
    try {
        credentials = MakeCredentials(company, user, password);
    } catch (const FeedError& error) {
        return FailedAs(error, false);
    } catch (const std::bad_alloc&) {
        return Failed(QueryFailure::Kind::Local, ErrorWarning("memoria insufficiente"));
    }
    return QueryStationWithLimits(credentials, imei, options, limits);
}

QueryOutcome QueryStation(const Credentials& credentials, const std::string& imei, const QueryOptions& options) {
    return QueryStationWithLimits(credentials, imei, options, LimitsOf(options));
}

QueryOutcome QueryStation(const std::string& company, const std::string& user, const std::string& password,
                          const std::string& imei, const QueryOptions& options) {
    return QueryStationWithLimits(company, user, password, imei, options, LimitsOf(options));
}

std::string GetCurrentValuesWithLimits(const std::string& company, const std::string& user, const std::string& password,
                                       const std::string& imei, const QueryOptions& options, const HttpLimits& limits) {
    try {
        QueryOutcome outcome = QueryStationWithLimits(company, user, password, imei, options, limits);
        if (outcome.snapshot) return RenderReport(*outcome.snapshot);
        if (options.warn) options.warn(outcome.failure->warning);
    } catch (const std::bad_alloc&) {
        if (options.warn) options.warn(ErrorWarning("memoria insufficiente"));
    }
    return {};
}

std::string GetCurrentValues(const std::string& company, const std::string& user, const std::string& password,
                             const std::string& imei, const QueryOptions& options) {
    return GetCurrentValuesWithLimits(company, user, password, imei, options, LimitsOf(options));
}

}  // namespace omba
