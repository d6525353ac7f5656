#pragma once

// The simulated stations of the demo feed and the current-values documents they answer with.

#include <chrono>
#include <string>
#include <vector>

namespace omba::demo {

struct Station {
    std::string imei;
    std::string plant;
    bool garbled = false;  // its modem cuts every answer in half: the feed serves broken XML
    bool fixed = false;    // a test bench: the same values and sample time in every answer
};

// The stations the demo feed knows, the window's preset IMEI among them, and one whose answers
// arrive garbled, to show how the client reports a broken document, and one whose values never move,
// for checks that compare exact figures.
const std::vector<Station>& DemoStations();

// Sets up libxml2's process-wide state: once, before any thread that makes documents starts.
void PrepareDocuments();

// The current-values document of a station at a moment: the values move with time, except on the
// fixed station.
std::string CurrentValuesDocument(const Station& station, std::chrono::system_clock::time_point now);

}  // namespace omba::demo
