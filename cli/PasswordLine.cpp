#include "PasswordLine.h"

#include "ReadSome.h"
#include "omba/feed/Md5.h"

#include <cstdint>
#include <stdexcept>
#include <memory>
#include <span>
#include <vector>

namespace omba::cli {
namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 20;

// The digest's own overflow error, raised by the digest itself for a message of the limit's size.
[[noreturn]] void RaiseDigestOverflow() {
    DigestBytes(std::span<const std::uint8_t>(), kDigestMessageLimit);
    throw std::logic_error("the digest accepted a message at its limit");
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
    // The pieces the line arrived in: a string grown by doubling could hold twice the line.
    std::vector<std::string> pieces;
    std::size_t size = 0;
    bool endsWithCr = false;  // the last byte so far is a CR: dropped if an LF follows
    const auto block = std::make_unique<char[]>(kBlockSize);
    for (;;) {
        const std::size_t got = ReadSome(fd, block.get(), kBlockSize, source);
        if (got == 0) break;
        std::string_view data(block.get(), got);
        const std::size_t lineEnd = data.find('\n');
        if (lineEnd != std::string_view::npos) data = data.substr(0, lineEnd);
        if (!data.empty()) {
            counter.Add(data);
            pieces.emplace_back(data);
            size += data.size();
            endsWithCr = data.back() == '\r';
        }
        if (lineEnd != std::string_view::npos) {
            if (endsWithCr) {
                pieces.back().pop_back();
                --size;
            }
            if (PassesLimit(counter.count() - (endsWithCr ? 1 : 0))) RaiseDigestOverflow();
            return Join(pieces, size);
        }
        // A CR at the end may still be half of the CR LF that ends the line.
        if (PassesLimit(counter.count() - (endsWithCr ? 1 : 0))) RaiseDigestOverflow();
    }
    if (PassesLimit(counter.count())) RaiseDigestOverflow();
    return Join(pieces, size);
}

}  // namespace omba::cli
