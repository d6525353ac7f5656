#include "HttpExchange.h"

#include "omba/feed/FeedError.h"

#include <curl/curl.h>

#include "omba/ProjectInfo.h"

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stop_token>

namespace omba {
namespace {

constexpr int kWaitSliceMilliseconds = 30;
const std::string kUserAgent = std::string(kApplicationTitle) + "/" + kVersion;

// curl_global_init is not thread-safe and must run before any handle exists: it runs once, the
// first time any thread needs curl. Every handle after that belongs to one call on one thread.
void InitialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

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

struct EasyDeleter {
    void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};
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
    std::string body;
    std::size_t limit = 0;
    bool overLimit = false;
    bool sized = false;
};

std::size_t ReceiveBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* receiver = static_cast<Receiver*>(user);
    const std::size_t bytes = size * count;
    if (!receiver->sized) {
        // A body that announces its length gets its room at once, not by doubling: the doubling
        // would hold up to twice the body while it copies.
        receiver->sized = true;
        curl_off_t announced = -1;
        if (curl_easy_getinfo(receiver->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
            announced > 0 && static_cast<std::size_t>(announced) <= receiver->limit) {
            receiver->body.reserve(static_cast<std::size_t>(announced));
        }
    }
    if (receiver->body.size() + bytes > receiver->limit) {
        receiver->overLimit = true;
        return 0;  // curl ends the exchange with a write error
    }
    receiver->body.append(data, bytes);
    return bytes;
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
        case CURLE_UNSUPPORTED_PROTOCOL: return "protocollo non consentito (solo http e https)";
        case CURLE_URL_MALFORMAT: return "indirizzo del servizio non valido";
        case CURLE_FILESIZE_EXCEEDED: return "la risposta del server è troppo grande";
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR: return "connessione sicura con il server non riuscita";
        default: return "richiesta HTTP non riuscita";
    }
}

[[noreturn]] void RaiseTransferFailure(CURLcode code, const char* detail, const Receiver& receiver,
                                       bool pastTotalTime, std::chrono::milliseconds totalTime) {
    if (receiver.overLimit) code = CURLE_FILESIZE_EXCEEDED;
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

}  // namespace

HttpAnswer HttpGet(const std::string& address, const HttpLimits& limits, const WaitHook& onWait) {
    InitialiseCurl();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    std::unique_ptr<curl_slist, HeaderListDeleter> headers(curl_slist_append(nullptr, "Content-type: text/xml"));
    if (!easy || !multi || !headers) {
        throw FeedError(FeedError::Kind::Http, "impossibile preparare la richiesta HTTP");
    }

    char detail[CURL_ERROR_SIZE] = {};
    Receiver receiver;
    receiver.easy = easy.get();
    receiver.limit = limits.maxBodyBytes;

    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, limits.maxRedirects);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.lowSpeedTime.count()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalTime.count()));
    UseCertificateAuthorities(handle);
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, ReceiveBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &receiver);

    CURLcode result = CURLE_OK;
    const auto started = std::chrono::steady_clock::now();
    {
        Attachment attachment(multi.get(), handle);
        // A stop request wakes the wait below at once.
        const std::stop_callback wake(limits.stop, [&multi] { curl_multi_wakeup(multi.get()); });
        int running = 1;
        for (;;) {
            if (limits.stop.stop_requested()) {
                throw FeedError(FeedError::Kind::Http, "richiesta interrotta: il programma si sta chiudendo");
            }
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
                throw FeedError(FeedError::Kind::Http, "richiesta HTTP non riuscita");
            }
            if (running == 0) break;
            if (curl_multi_poll(multi.get(), nullptr, 0, kWaitSliceMilliseconds, nullptr) != CURLM_OK) {
                throw FeedError(FeedError::Kind::Http, "richiesta HTTP non riuscita");
            }
            if (onWait) onWait();
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle) result = message->data.result;
        }
    }
    if (result != CURLE_OK) {
        // curl keeps time by its own clock: a time-out within a tenth of a second of the total is it.
        const bool pastTotalTime =
            std::chrono::steady_clock::now() - started + std::chrono::milliseconds(100) >= limits.totalTime;
        RaiseTransferFailure(result, detail, receiver, pastTotalTime, limits.totalTime);
    }

    HttpAnswer answer;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
    const char* contentType = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType != nullptr) {
        answer.contentType = contentType;
    }
    answer.body = std::move(receiver.body);
    return answer;
}

}  // namespace omba
