/*
 * Builds Italian warning texts with credentials and control characters taken out of the
 * description; the out-of-memory text is made at start-up, so OutOfMemoryWarning returns it
 * without allocating.
 */
#include "omba/feed/Warnings.h"

#include "TextSafety.h"

namespace omba {
namespace {

const std::string kOutOfMemoryWarning = ErrorWarning("memoria insufficiente");

}  // namespace

std::string ErrorWarning(std::string_view description) {
    return "Si è verificato un errore: " + ReplaceControlCharacters(RemoveCredentials(description));
}

const std::string& OutOfMemoryWarning() noexcept {
    return kOutOfMemoryWarning;
}

QueryFailure OutOfMemoryFailure() {
    return QueryFailure{Outcome::Local, 0, OutOfMemoryWarning()};
}

}  // namespace omba
