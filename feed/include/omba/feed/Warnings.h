#pragma once

#include "omba/feed/Outcome.h"

#include <string>
#include <string_view>

namespace omba {

// "Si è verificato un errore: " followed by a failure's description: the warning of every failure
// that is not an HTTP status, in every front end. The description is made safe to show first:
// whatever stands between "//" and the next "@" of a host part (credentials in an address) is
// removed, and control characters that could drive a terminal become U+FFFD.
std::string ErrorWarning(std::string_view description);

// The warning of memory that ran out, ErrorWarning("memoria insufficiente"): made when the program
// starts, while memory is still there, so that it can be given once memory has run out.
const std::string& OutOfMemoryWarning() noexcept;

// The failure of a query that ran out of memory: the client's own, with that warning.
QueryFailure OutOfMemoryFailure();

}  // namespace omba
