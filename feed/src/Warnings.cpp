/*
 * Turns an error's description into an Italian warning.
 */
#include "omba/feed/Warnings.h"

#include "TextSafety.h"

namespace omba {

std::string ErrorWarning(std::string_view description) {
    // Credentials go first, while a lone CR still ends an address.
    return "Si è verificato un errore: " + ReplaceControlCharacters(RemoveCredentials(description));
}

}  // namespace omba
