#include "HttpExchange.h"

#include "FeedConnectionHandles.h"
#include "omba/feed/FeedError.h"

#include <curl/curl.h>

#include "omba/ProjectInfo.h"

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <optional>
#include <stop_token>

namespace omba {
namespace {

constexpr int kWaitSliceMilliseconds = 30;
// Without a wait hook the exchange sleeps in curl until there is work (a stop request wakes it).
constexpr int kQuietSliceMilliseconds = 1000;
const std::string kUserAgent = std::string(kApplicationTitle) + "/" + kVersion;

// A set, non-empty environment variable, or null.
const char* Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// Private certificate authorities, as the curl tool finds them: CURL_CA_BUNDLE names the CA
// file; else SSL_CERT_FILE and SSL_CERT_DIR name the file and the folder. A variable that is set
// replaces the system store; verification stays on either way.
void UseCertificateAuthorities(CURL* handle) {
    const char* file = Variable("CURL_CA_BUNDLE");
    const char* folder = nullptr;
    if (file == nullptr) {
        file = Variable("SSL_CERT_FILE");
        folder = Variable("SSL_CERT_DIR");
        if (file == nullptr && folder == nullptr) return;
    }
    curl_easy_setopt(handle, CURLOPT_CAINFO, file);
    curl_easy_setopt(handle, CURLOPT_CAPATH, folder);
    curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO, file);
    curl_easy_setopt(handle, CURLOPT_PROXY_CAPATH, folder);
}

// "120 secondi", "9,5 secondi".
std::string SecondsText(std::chrono::milliseconds time) {
    const long long ms = time.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + (ms == 1000 ? " secondo" : " secondi");
    char text[64];
    std::snprintf(text, sizeof text, "%.1f secondi", static_cast<double>(ms) / 1000.0);
    for (char* c = text; *c != '\0'; ++c) {
        if (*c == '.') *c = ',';
    }
    return text;
}

struct HeaderListDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

// Keeps the easy handle attached to the multi handle for as long as it lives.
class Attachment {
public:
    Attachment(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
        if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
            throw FeedError(FeedError::Kind::Http, "impossibile avviare la richiesta HTTP");
        }
    }
    ~Attachment() { curl_multi_remove_handle(multi_, easy_); }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

private:
    CURLM* multi_;
    CURL* easy_;
};

struct Receiver {
    CURL* easy = nullptr;
    const SinkForStatus* sinkFor = nullptr;
    BodySink* sink = nullptr;  // where the body of the final answer goes
    std::size_t received = 0;
    std::size_t limit = 0;
    AnswerReservation reservation;
    std::exception_ptr interrupted;  // what was thrown while the body arrived: the stop, the deadline, memory
    long status = 0;
    // The status of a final answer whose body nothing reads: the exchange stops once it is known,
    // whatever the body then does, and the answer is that status.
    long unreadBody = 0;
    bool overLimit = false;
    bool overBudget = false;
    bool sized = false;
};

std::size_t Receive(Receiver* receiver, char* data, std::size_t bytes) {
    if (!receiver->sized) {
        // A body that announces its length is reserved at once, and its sink learns the length.
        receiver->sized = true;
        curl_easy_getinfo(receiver->easy, CURLINFO_RESPONSE_CODE, &receiver->status);
        receiver->sink = (*receiver->sinkFor)(receiver->status);
        if (receiver->sink == nullptr) {
            // A redirect that is not followed, say: its status is the answer.
            receiver->unreadBody = receiver->status;
            return 0;
        }
        std::size_t expected = 0;
        curl_off_t announced = -1;
        if (curl_easy_getinfo(receiver->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
            announced > 0 && static_cast<std::size_t>(announced) <= receiver->limit) {
            if (!receiver->reservation.HoldAtLeast(static_cast<std::size_t>(announced))) {
                receiver->overBudget = true;
                return 0;
            }
            expected = static_cast<std::size_t>(announced);
        }
        const char* contentType = nullptr;
        curl_easy_getinfo(receiver->easy, CURLINFO_CONTENT_TYPE, &contentType);
        receiver->sink->Begin(contentType != nullptr ? contentType : "", expected);
    }
    if (receiver->received + bytes > receiver->limit) {
        receiver->overLimit = true;
        return 0;  // curl ends the exchange with a write error
    }
    if (!receiver->reservation.HoldAtLeast(receiver->received + bytes)) {
        receiver->overBudget = true;
        return 0;
    }
    receiver->sink->Add(std::string_view(data, bytes));
    receiver->received += bytes;
    return bytes;
}

// curl's write callback. Nothing may be thrown through curl: what is thrown here (the stop or the
// deadline met while the body is read, memory that runs out) ends the exchange, and HttpGet
// throws it then.
std::size_t ReceiveBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* receiver = static_cast<Receiver*>(user);
    try {
        return Receive(receiver, data, size * count);
    } catch (...) {
        receiver->interrupted = std::current_exception();
        return 0;
    }
}

// curl's header callback. A final status whose body is not read ends the exchange at its head,
// before its headers (a length over the cap) or its body (cut short, endless) could fail it;
// interim answers (1xx) and redirects, which curl may follow, go on. The status is curl's own
// reading of the answer's status line.
std::size_t ReceiveHeader(char* /*data*/, std::size_t size, std::size_t count, void* user) {
    auto* receiver = static_cast<Receiver*>(user);
    long status = 0;
    curl_easy_getinfo(receiver->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && !(status >= 300 && status < 400) && (*receiver->sinkFor)(status) == nullptr) {
        receiver->unreadBody = status;
        return 0;
    }
    return size * count;
}

const char* PhraseFor(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return "nome del server non trovato";
        case CURLE_COULDNT_CONNECT: return "connessione al server non riuscita";
        case CURLE_OPERATION_TIMEDOUT: return "il server non ha risposto in tempo";
        case CURLE_PARTIAL_FILE: return "la risposta del server è incompleta";
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING: return "la connessione con il server si è interrotta";
        case CURLE_TOO_MANY_REDIRECTS: return "troppi reindirizzamenti";
        case CURLE_WEIRD_SERVER_REPLY: return "risposta del server non valida";
        case CURLE_UNSUPPORTED_PROTOCOL: return "protocollo non consentito (solo http e https)";
        case CURLE_URL_MALFORMAT: return "indirizzo del servizio non valido";
        case CURLE_FILESIZE_EXCEEDED: return "la risposta del server è troppo grande";
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR: return "connessione sicura con il server non riuscita";
        default: return "richiesta HTTP non riuscita";
    }
}

bool ReachedServerGaveNoStatus(CURL* easy) {
    long status = 0;
    const char* address = nullptr;
    return curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 0 &&
           curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &address) == CURLE_OK && address != nullptr &&
           address[0] != '\0';
}

[[noreturn]] void RaiseTransferFailure(CURLcode code, const char* detail, const Receiver& receiver,
                                       bool pastTotalTime, std::chrono::milliseconds totalTime) {
    if (receiver.interrupted) std::rethrow_exception(receiver.interrupted);
    if (receiver.overBudget) {
        throw FeedError(FeedError::Kind::Busy, "servizio occupato: le risposte in corso superano il limite di " +
                                                   std::to_string(receiver.reservation.budgetLimit()) + " byte");
    }
    if (receiver.overLimit) code = CURLE_FILESIZE_EXCEEDED;
    // curl gives the code of a refused scheme to an answer whose status it cannot read (HTTP/0.9,
    // a status of other than three digits) too: a server that was reached and gave no status
    // answered badly, whatever the scheme.
    if (code == CURLE_UNSUPPORTED_PROTOCOL && ReachedServerGaveNoStatus(receiver.easy)) code = CURLE_WEIRD_SERVER_REPLY;
    std::string description = PhraseFor(code);
    if (code == CURLE_OPERATION_TIMEDOUT && pastTotalTime) {
        description = "la richiesta non si è conclusa entro il tempo massimo di " + SecondsText(totalTime);
    }
    const std::string text = (detail != nullptr && detail[0] != '\0') ? detail : curl_easy_strerror(code);
    if (receiver.overLimit) {
        description += " (oltre " + std::to_string(receiver.limit) + " byte)";
    } else if (!text.empty()) {
        description += ": " + text;
    }
    throw FeedError(FeedError::Kind::Http, description);
}

// The time the exchange may take: the total time, cut to what is left before the deadline.
std::chrono::milliseconds TimeAllowed(const QueryLimits& limits, const ExchangeOptions& options) {
    std::chrono::milliseconds allowed = limits.totalTime;
    if (options.deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*options.deadline - std::chrono::steady_clock::now());
        allowed = std::min(allowed, left);
    }
    return allowed;
}

[[noreturn]] void RaiseStopped() {
    throw FeedError(FeedError::Kind::Http, "richiesta interrotta: il programma si sta chiudendo");
}

}  // namespace

void CheckTimeLeft(const ExchangeOptions& options) {
    if (options.stop.stop_requested()) RaiseStopped();
    if (options.deadline && std::chrono::steady_clock::now() >= *options.deadline) {
        throw FeedError(FeedError::Kind::Http, "la risposta non è stata letta entro il tempo concesso alla richiesta");
    }
}

namespace {

void Configure(CURL* handle, const std::string& address, const QueryLimits& limits, std::chrono::milliseconds allowed,
               curl_slist* headers, char* detail, Receiver& receiver) {
    curl_easy_reset(handle);
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, limits.maxRedirects);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.lowSpeedTime.count()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(allowed.count()));
    UseCertificateAuthorities(handle);
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, ReceiveBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &receiver);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, ReceiveHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &receiver);
    // A proxy's answer to CONNECT is the proxy's, not the feed's: its status line never reaches
    // ReceiveHeader.
    curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

}  // namespace

HttpAnswer HttpGet(const std::string& address, const ExchangeOptions& options, const SinkForStatus& sinkFor) {
    const QueryLimits& limits = options.limits;
    if (options.stop.stop_requested()) RaiseStopped();
    std::optional<FeedConnection> own;
    FeedConnection& connection = options.connection != nullptr ? *options.connection : own.emplace();
    CURLM* multi = connection.handles().multi.get();
    CURL* handle = connection.handles().easy.get();
    std::unique_ptr<curl_slist, HeaderListDeleter> headers(curl_slist_append(nullptr, "Content-type: text/xml"));
    if (!headers) throw FeedError(FeedError::Kind::Memory, "impossibile preparare la richiesta HTTP");

    // At least a millisecond: curl reads 0 as no limit at all.
    const std::chrono::milliseconds allowed = std::max(TimeAllowed(limits, options), std::chrono::milliseconds(1));
    char detail[CURL_ERROR_SIZE] = {};
    Receiver receiver;
    receiver.easy = handle;
    receiver.sinkFor = &sinkFor;
    receiver.limit = limits.maxBodyBytes;
    receiver.reservation = AnswerReservation(options.answerBudget);
    Configure(handle, address, limits, allowed, headers.get(), detail, receiver);

    CURLcode result = CURLE_OK;
    const auto started = std::chrono::steady_clock::now();
    {
        Attachment attachment(multi, handle);
        // A stop request wakes the wait below at once.
        const std::stop_callback wake(options.stop, [multi] { curl_multi_wakeup(multi); });
        const int slice = options.onWait ? kWaitSliceMilliseconds : kQuietSliceMilliseconds;
        int running = 1;
        for (;;) {
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                throw FeedError(FeedError::Kind::Http, "richiesta HTTP non riuscita");
            }
            if (running == 0) break;
            if (options.stop.stop_requested()) RaiseStopped();
            if (curl_multi_poll(multi, nullptr, 0, slice, nullptr) != CURLM_OK) {
                throw FeedError(FeedError::Kind::Http, "richiesta HTTP non riuscita");
            }
            if (options.stop.stop_requested()) RaiseStopped();
            if (options.onWait) options.onWait();
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle) result = message->data.result;
        }
    }
    if (result != CURLE_OK && receiver.unreadBody == 0) {
        // curl keeps time by its own clock: a time-out within a tenth of a second of the total is it.
        const bool pastTotalTime =
            std::chrono::steady_clock::now() - started + std::chrono::milliseconds(100) >= allowed;
        RaiseTransferFailure(result, detail, receiver, pastTotalTime, allowed);
    }

    HttpAnswer answer;
    if (receiver.unreadBody != 0) {
        answer.status = receiver.unreadBody;
        return answer;
    }
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
    const char* contentType = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType != nullptr) {
        answer.contentType = contentType;
    }
    answer.reservation = std::move(receiver.reservation);
    return answer;
}

}  // namespace omba
