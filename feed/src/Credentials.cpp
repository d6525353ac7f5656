#include "omba/feed/Query.h"

#include "omba/feed/Md5.h"

#include <string.h>

namespace omba {

Credentials MakeCredentials(const std::string& company, const std::string& user, const std::string& password) {
    // The message holds the password: it is wiped before its memory goes back.
    std::string message = user + password;
    struct Wipe {
        std::string& text;
        ~Wipe() { explicit_bzero(text.data(), text.size()); }
    } wipe{message};
    return Credentials{company, DigestText(message)};
}

}  // namespace omba
