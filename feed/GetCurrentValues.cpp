/*
 * Runs one query against the feed and turns the outcome into a report or a warning. User name and
 * password are reduced to a digest, which goes into the address; the HTTP status then decides.
 * Status 200 sends the body through decoding and ComposeReport, while other statuses and
 * exceptions end in a warning and the empty text.
 */
#include "feed/GetCurrentValues.h"

#include "feed/BodyDecoding.h"
#include "feed/ComposeReport.h"
#include "feed/FeedAddress.h"
#include "feed/FeedError.h"
#include "feed/Md5.h"

#include <exception>
#include <new>

namespace omba {

std::string GetCurrentValues(const std::string& company, const std::string& user, const std::string& password,
                             const std::string& imei, const QueryOptions& options) {
    // Calling an empty std::function throws, so without a sink the message is dropped.
    auto warn = [&](const std::string& message) {
        if (options.warn) options.warn(message);
    };
    try {
        // User name first, with nothing between: "ab" and "c" are digested as "abc".
        const std::string digest = DigestText(user + password);
        const std::string address = BuildFeedAddress(options.feedBaseAddress, company, digest, imei);
        const HttpAnswer answer = HttpGet(address, options.limits, options.onWait);

        switch (answer.status) {
            case 200:
                return ComposeReport(DecodeBody(answer.body, answer.contentType));
            case 400: {
                const std::string body = DecodeBody(answer.body, answer.contentType);
                warn("Errore generico durante la richiesta XML: \r\n" + body);
                return {};
            }
            case 403:
                warn("Errore di autenticazione. Verificare che il cliente, utente e password siano abilitati "
                     "all'uso dell'interfaccia XML!");
                return {};
            default:
                warn("Problemi con il download XML: Errore=" + std::to_string(answer.status));
                return {};
        }
    } catch (const FeedError& error) {
        warn("Si è verificato un errore: " + error.description());
    } catch (const std::bad_alloc&) {
        warn("Si è verificato un errore: memoria insufficiente");
    } catch (const std::exception& error) {
        // Not expected from the code above; still reported, never passed on to the window.
        warn(std::string("Si è verificato un errore: ") + error.what());
    }
    // A composed report holds at least its header line, so the empty text can only mean failure.
    return {};
}

}  // namespace omba
