#pragma once

#include <array>
#include <string>
#include <string_view>

namespace omba {

// How a query of the feed ended. Each step of a query names its own failure where it catches it:
// the request that could not be made, the exchange, the status, the document. Every front end
// tells the outcome by this one enum: the command line's exit status, the window's warning (shown
// for every outcome but Success) and the exporter's failure reason.
enum class Outcome {
    Success,      // a snapshot of the station
    Refused,      // status 403
    BadRequest,   // status 400
    OtherStatus,  // any status but 200, 400 and 403
    Transport,    // no complete HTTP answer could be had
    Document,     // the answer could not be decoded or read into a snapshot
    Local,        // the request could not be made (digest, address, memory)
    Busy,         // the answers in flight held all of the answer budget
};

inline constexpr std::array kOutcomes = {Outcome::Success,   Outcome::Refused,  Outcome::BadRequest,
                                         Outcome::OtherStatus, Outcome::Transport, Outcome::Document,
                                         Outcome::Local,     Outcome::Busy};

// The outcome's name, as the exporter's metrics and log lines write it.
constexpr std::string_view OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Success: return "success";
        case Outcome::Refused: return "refused";
        case Outcome::BadRequest: return "bad_request";
        case Outcome::OtherStatus: return "other_status";
        case Outcome::Transport: return "transport";
        case Outcome::Document: return "document";
        case Outcome::Local: return "local";
        case Outcome::Busy: return "busy";
    }
    return "local";
}

// The command line's exit status for a query that ended so: 0 with the result written, 1 after
// the one warning.
constexpr int ExitStatus(Outcome outcome) {
    return outcome == Outcome::Success ? 0 : 1;
}

// Why a query gave no snapshot, and the one warning that tells the user.
struct QueryFailure {
    Outcome kind = Outcome::Local;  // never Success
    int status = 0;                 // the HTTP status, where there was one
    std::string warning;            // the whole warning text, as the window shows it
};

}  // namespace omba
