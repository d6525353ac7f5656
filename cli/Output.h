#pragma once

#include <string_view>

namespace omba::cli {

// Writes the program's result (report, JSON document, usage or version) to standard output, all
// of it, with write(2). A failure throws std::runtime_error("impossibile scrivere il risultato:
// REASON"), which the program reports as its warning.
void WriteResult(std::string_view text);

// Writes `text` and then `end` to standard error, as much as can be written; never throws, never
// allocates.
void WriteDiagnostic(std::string_view text, std::string_view end = "\n") noexcept;

}  // namespace omba::cli
