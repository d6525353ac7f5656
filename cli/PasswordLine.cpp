#include "PasswordLine.h"

#include "ReadSome.h"
#include "omba/feed/Md5.h"
#include "omba/settings/PasswordRule.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace omba::cli {
namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 20;

[[noreturn]] void RaiseDigestOverflow() {
    throw DigestOverflowError();
}

bool PassesLimit(std::size_t count) {
    return count >= static_cast<std::size_t>(kDigestMessageLimit);
}

// Joins the pieces into one text, freeing each as it is copied, so that the line is held about
// once, not twice over.
std::string Join(std::vector<std::string>& pieces, std::size_t size) {
    std::string line;
    line.reserve(size);
    for (std::string& piece : pieces) {
        line.append(piece);
        std::string().swap(piece);
    }
    return line;
}

}  // namespace

std::string ReadPasswordLine(int fd, std::string_view user) {
    const std::string_view source = "lo standard input";
    Windows1252Counter counter;
    counter.Add(user);
    // The pieces the input arrived in, up to the first LF and with it: a string grown by doubling
    // could hold twice the line.
    std::vector<std::string> pieces;
    std::size_t size = 0;
    bool ended = false;
    bool endsWithCr = false;  // the line's last byte so far is a CR
    const auto block = std::make_unique<char[]>(kBlockSize);
    while (!ended) {
        const std::size_t got = ReadSome(fd, block.get(), kBlockSize, source);
        if (got == 0) break;
        std::string_view data(block.get(), got);
        if (const std::size_t lineEnd = data.find('\n'); lineEnd != std::string_view::npos) {
            data = data.substr(0, lineEnd + 1);
            ended = true;
        }
        const std::string_view line = ended ? data.substr(0, data.size() - 1) : data;
        counter.Add(line);
        if (!line.empty()) endsWithCr = line.back() == '\r';
        pieces.emplace_back(data);
        size += data.size();
        // Reading stops as soon as the password passes the limit; a CR at the end may still be
        // half of the CR LF that ends the line, and then it is not the password's.
        if (PassesLimit(counter.count() - (endsWithCr ? 1 : 0))) RaiseDigestOverflow();
    }
    // Without an LF, a CR at the end is the password's too.
    if (!ended && PassesLimit(counter.count())) RaiseDigestOverflow();
    std::string text = Join(pieces, size);
    text.resize(PasswordInText(text).size());
    return text;
}

}  // namespace omba::cli
