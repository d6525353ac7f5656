// The demo feed's stations: the fixed one answers the same figures at every moment, the others
// move with time.

#include "Stations.h"
#include "omba/feed/Report.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;

// The reference points into the list behind DemoStations and lives no longer than that list. An
// unknown IMEI throws, which fails the test with the number in its message.
const omba::demo::Station& StationWithImei(const std::string& imei) {
    const auto& stations = omba::demo::DemoStations();
    const auto found = std::find_if(stations.begin(), stations.end(), [&](const auto& s) { return s.imei == imei; });
    if (found == stations.end()) throw std::runtime_error("no station " + imei);
    return *found;
}

// The clock's epoch, a moment 20,000 days and 1,234 s after it (1,728,001,234 s), and the time at
// which the test program started.
const std::chrono::system_clock::time_point kMoments[] = {
    std::chrono::system_clock::time_point{},
    std::chrono::system_clock::time_point{} + 86400s * 20000 + 1234s,
    std::chrono::system_clock::now(),
};

// The whole text is compared, so the sampling time in the heading must stand still as well as the
// figures.
TEST(DemoFeedStations, TheFixedStationAnswersTheSameReportAtEveryMoment) {
    const omba::demo::Station& fixed = StationWithImei("351266000399999");
    // The literal is split after \xb0 because a hex escape takes in every hex digit that follows,
    // and the C of the unit is one.
    const std::string expected =
        "Stazione Fissa - Banco di Prova - ultimo campionamento: 01/01/26 12:00:00\r\n"
        "\r\n"
        "INGRESSI ANALOGICI: \r\n"
        "Livello: 2.35 m\r\n"
        "Pressione: 4.1 bar\r\n"
        "Temperatura: 18.5 \xc2\xb0" "C\r\n"
        "\r\n"
        "INGRESSI DIGITALI:\r\n"
        "Pompa in funzione: 1\r\n"
        "Allarme intrusione: 0\r\n"
        "\r\n"
        "USCITE DIGITALI:\r\n"
        "Elettrovalvola di carico: 1\r\n"
        "\r\n"
        "CONTATORI:\r\n"
        "Volume erogato: 18250 (parziale: 125) m3\r\n"
        "Energia attiva: 9600 (parziale: 42) kWh\r\n";
    for (const auto moment : kMoments)
        EXPECT_EQ(omba::ComposeReport(omba::demo::CurrentValuesDocument(fixed, moment)), expected);
}

// Just the two constant moments are compared, so the result doesn't hang on when the test runs.
TEST(DemoFeedStations, TheOtherStationsMove) {
    for (const char* imei : {"351266000398976", "351266000398977", "351266000398978"}) {
        SCOPED_TRACE(imei);
        const omba::demo::Station& station = StationWithImei(imei);
        const std::string first = omba::ComposeReport(omba::demo::CurrentValuesDocument(station, kMoments[0]));
        EXPECT_NE(first, omba::ComposeReport(omba::demo::CurrentValuesDocument(station, kMoments[1])));
    }
}

}  // namespace
