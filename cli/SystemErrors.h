#pragma once

#include <string>

namespace omba::cli {

// A short Italian phrase for why reading or writing failed with this errno value, e.g. "è una
// cartella" or "permesso negato"; "errore N" for a value without a phrase of its own.
std::string ReadFailureReason(int error);
std::string WriteFailureReason(int error);

}  // namespace omba::cli
