#include "BasicAuth.h"

#include "omba/http/BasicAuth.h"

#include <crypt.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <atomic>
#include <memory>
#include <strings.h>

namespace omba::http {
namespace {

constexpr char kBcryptAlphabet[] = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

Response Unauthorized() {
    return Response{401, "text/plain; charset=utf-8", "Unauthorized\n", {{"WWW-Authenticate", "Basic"}}};
}

Response Unavailable() {
    return Response{503, "text/plain; charset=utf-8", "Service Unavailable\n", {{"Retry-After", std::to_string(kRetryAfterSeconds)}}};
}

// A request queued for its check: answered once, by the check or at the deadline, whichever
// comes first. The password is wiped when the check is done with.
struct Queued {
    Queued(Request&& request, Respond respond, std::string&& password)
        : request(std::move(request)), respond(std::move(respond)), password(std::move(password)) {}
    ~Queued() { OPENSSL_cleanse(password.data(), password.size()); }
    Queued(const Queued&) = delete;
    Queued& operator=(const Queued&) = delete;

    // Whether the caller is the one to answer.
    bool Claim() { return !answered.exchange(true); }

    Request request;
    const Respond respond;
    std::string password;
    std::atomic<bool> answered{false};
};

std::optional<std::string> DecodeBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    // The block decoder takes "=" anywhere for zero bits, and passes over blanks before the text and
    // blanks, line ends and "-" after it: only the alphabet, then the padding, is base64.
    std::size_t padding = 0;
    while (padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
    if (text.substr(0, text.size() - padding).find_first_not_of(kBase64Alphabet) != std::string_view::npos) {
        return std::nullopt;
    }
    std::string decoded(text.size() / 4 * 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (length < 0) return std::nullopt;
    // The block decoder counts the padding as zero bytes.
    decoded.resize(static_cast<std::size_t>(length) - padding);
    return decoded;
}

}  // namespace

int BcryptCost(std::string_view hash) {
    if (hash.size() != 60 || hash[0] != '$' || hash[1] != '2' || hash[3] != '$' || hash[6] != '$') return -1;
    if (hash[2] != 'y' && hash[2] != 'b' && hash[2] != 'a') return -1;
    if (hash[4] < '0' || hash[4] > '9' || hash[5] < '0' || hash[5] > '9') return -1;
    if (hash.substr(7).find_first_not_of(kBcryptAlphabet) != std::string_view::npos) return -1;
    return (hash[4] - '0') * 10 + (hash[5] - '0');
}

bool IsBcryptHash(std::string_view hash) {
    const int cost = BcryptCost(hash);
    return cost >= kMinBcryptCost && cost <= kMaxBcryptCost;
}

std::optional<std::pair<std::string, std::string>> BasicCredentials(std::string_view header) {
    const std::size_t space = header.find(' ');
    if (space == std::string_view::npos || space != 5 || strncasecmp(header.data(), "basic", 5) != 0) return std::nullopt;
    std::string_view encoded = header.substr(space + 1);
    while (!encoded.empty() && encoded.front() == ' ') encoded.remove_prefix(1);
    while (!encoded.empty() && encoded.back() == ' ') encoded.remove_suffix(1);
    const auto decoded = DecodeBase64(encoded);
    if (!decoded) return std::nullopt;
    // The first colon splits, so a password may hold colons: "a:b:c" is user "a" with password
    // "b:c".
    const std::size_t colon = decoded->find(':');
    if (colon == std::string::npos) return std::nullopt;
    return std::pair{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

bool BcryptMatches(const std::string& password, const std::string& hash) {
    if (password.find('\0') != std::string::npos) return false;  // crypt would read less of it
    const auto data = std::make_unique<crypt_data>();
    const char* result = crypt_rn(password.c_str(), hash.c_str(), data.get(), sizeof *data);
    if (result == nullptr) return false;
    const std::string_view computed(result);
    // CRYPTO_memcmp reads hash.size() bytes of both, so the sizes must agree first.
    return computed.size() == hash.size() && CRYPTO_memcmp(computed.data(), hash.data(), hash.size()) == 0;
}

BasicAuth::BasicAuth(std::vector<std::pair<std::string, std::string>> users, std::size_t connections, WaitDeadline deadline,
                     PasswordCheck matches)
    : deadline_(deadline ? std::move(deadline) : [](const Request& request) { return request.firstByte + kCheckWait; }),
      matches_(std::move(matches)),
      pool_(kCheckThreads, connections) {
    // The costliest hash, the first of them when several cost the same.
    int highest = -1;
    for (const auto& [name, hash] : users) {
        if (const int cost = BcryptCost(hash); cost > highest) {
            highest = cost;
            unknownUserHash_ = hash;
        }
    }
    for (auto& [name, hash] : users) users_.emplace(std::move(name), std::move(hash));
}

// Only a digest is kept, not the password. User "ab" with "c" hashes "2:abc", user "a" with "bc"
// hashes "1:abc".
std::string BasicAuth::Key(const std::string& user, const std::string& password) {
    // The user's length first, so that no other split of the same bytes gives the same key.
    std::string input = std::to_string(user.size()) + ':' + user + password;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr);
    OPENSSL_cleanse(input.data(), input.size());
    return std::string(reinterpret_cast<const char*>(digest), length);
}

bool BasicAuth::Remembered(const std::string& key) {
    const std::lock_guard lock(mutex_);
    return remembered_.contains(key);
}

void BasicAuth::Remember(const std::string& key) {
    const std::lock_guard lock(mutex_);
    // Two requests with the same new credentials may both get here; the second must not add to
    // order_, or one key would stand there twice and be dropped early.
    if (!remembered_.insert(key).second) return;
    order_.push_back(key);
    if (order_.size() > kRememberedCredentials) {
        remembered_.erase(order_.front());
        order_.pop_front();
    }
}

void BasicAuth::Check(Request&& request, Respond respond, const Handler& next) {
    const auto header = request.Header("Authorization");
    auto credentials = header ? BasicCredentials(*header) : std::nullopt;
    if (!credentials) return respond(Unauthorized());
    std::string key = Key(credentials->first, credentials->second);
    if (Remembered(key)) return next(std::move(request), std::move(respond));
    const auto user = users_.find(credentials->first);
    const bool known = user != users_.end();
    // An unknown user's password goes through bcrypt all the same, so that the answer takes as long.
    const std::string& hash = known ? user->second : unknownUserHash_;
    CheckPool::Check check;
    check.peer = request.peer;
    check.connection = request.connection;
    check.deadline = deadline_(request);
    const auto queued = std::make_shared<Queued>(std::move(request), respond, std::move(credentials->second));
    check.gone = [queued] { return queued->respond.Gone(); };
    check.late = [queued] {
        if (queued->Claim()) queued->respond(Unavailable());
    };
    // Run to its end even when late: a success is remembered for the next request.
    check.run = [this, &next, &hash, known, key = std::move(key), queued] {
        const bool matches = matches_(queued->password, hash) && known;
        if (matches) Remember(key);
        if (!queued->Claim()) return;
        if (!matches) return queued->respond(Unauthorized());
        next(std::move(queued->request), queued->respond);
    };
    if (!pool_.Submit(std::move(check))) respond(Unavailable());
}

}  // namespace omba::http
