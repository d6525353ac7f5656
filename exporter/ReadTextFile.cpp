/*
 * Loads a file byte for byte; an empty file gives an empty string, not nothing.
 */
#include "ReadTextFile.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace omba::exporter {

std::optional<std::string> ReadTextFile(const std::string& path) {
    std::error_code ignored;
    std::ifstream file(path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // Opening a folder can succeed on Linux, so is_open() alone would not refuse one.
    if (!file.is_open() || file.bad() || std::filesystem::is_directory(path, ignored)) return std::nullopt;
    return text;
}

}  // namespace omba::exporter
