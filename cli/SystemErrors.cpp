/*
 * Maps errno values to short Italian phrases. Reading and writing share one table, and each public
 * function adds only its own wording for EIO.
 */
#include "SystemErrors.h"

#include <cerrno>

namespace omba::cli {
namespace {

// Phrases that fit reading and writing alike; nullptr where there is none.
const char* CommonReason(int error) {
    // The phrases must make sense for both directions, since the caller's is not known here. On
    // Linux EWOULDBLOCK equals EAGAIN, so a case of its own would be a duplicate and not compile.
    switch (error) {
        case EISDIR: return "è una cartella";
        case ENOENT: return "file non trovato";
        case ENOTDIR: return "una parte del percorso non è una cartella";
        case EACCES:
        case EPERM: return "permesso negato";
        case ELOOP: return "troppi collegamenti simbolici";
        case ENAMETOOLONG: return "nome troppo lungo";
        case EMFILE:
        case ENFILE: return "troppi file aperti";
        case ENOMEM: return "memoria insufficiente";
        case EBADF: return "descrittore non valido o chiuso";
        case EAGAIN: return "non disponibile senza attesa";
        case EINVAL: return "operazione non consentita su questo file";
        case ENXIO:
        case ENODEV: return "dispositivo inesistente";
        case ENOSPC: return "spazio esaurito sul dispositivo";
        case EDQUOT: return "quota disco superata";
        case EFBIG: return "file troppo grande";
        case EROFS: return "file system in sola lettura";
        case EPIPE: return "chi leggeva ha chiuso la pipe";
        case ETXTBSY: return "file in uso";
        default: return nullptr;
    }
}

std::string Reason(int error, const char* inputOutput) {
    // EIO is settled before the table, which has no entry for it; left to the table, it would come
    // out as a bare number.
    if (error == EIO) return inputOutput;
    if (const char* phrase = CommonReason(error)) return phrase;
    // A value without a phrase still tells its number: 9999 gives "errore 9999".
    return "errore " + std::to_string(error);
}

}  // namespace

std::string ReadFailureReason(int error) {
    return Reason(error, "errore di lettura");
}

std::string WriteFailureReason(int error) {
    return Reason(error, "errore di scrittura");
}

}  // namespace omba::cli
