#pragma once

#include <string>
#include <string_view>

namespace omba {

// "Si è verificato un errore: " followed by a failure's description: the warning of every failure
// that is not an HTTP status, in every front end. The description is made safe to show first:
// whatever stands between "//" and the next "@" of a host part (credentials in an address) is
// removed, and control characters that could drive a terminal become U+FFFD.
std::string ErrorWarning(std::string_view description);

}  // namespace omba
