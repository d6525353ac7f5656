/*
 * Builds the XML answer of a simulated station as a libxml2 tree and serialises it to a string.
 * Readings are computed from the given time and the last digit of the IMEI, with no stored state,
 * so the same station and moment give the same figures in any thread. A fixed station takes an
 * early exit with constant values; a garbled one goes the normal way and has its finished text
 * cut.
 */
#include "Stations.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <mutex>

#include <cmath>
#include <ctime>
#include <memory>

namespace omba::demo {
namespace {

// Freeing the document frees every node linked into it, which is why the node pointers in this
// code are plain and never freed one by one.
struct DocumentDeleter {
    void operator()(xmlDoc* document) const noexcept { xmlFreeDoc(document); }
};

const xmlChar* X(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

// The node belongs to the parent's tree; the returned pointer is only for adding children and is
// valid as long as the document.
xmlNode* AddChannel(xmlNode* parent, const char* element, const std::string& label) {
    xmlNode* node = xmlNewChild(parent, nullptr, X(element), nullptr);
    xmlNewProp(node, X("nome"), X(label.c_str()));
    return node;
}

// xmlNewTextChild takes the text literally and escapes characters such as & on output, whereas
// xmlNewChild expects its content to be escaped already.
void AddValue(xmlNode* channel, const char* child, const std::string& text) {
    xmlNewTextChild(channel, nullptr, X(child), X(text.c_str()));
}

std::string Fixed(double value, int decimals) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

std::string SampleTime(std::chrono::system_clock::time_point now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    // localtime_r fills a local struct, so threads making documents at the same time do not share
    // localtime's static buffer.
    std::tm local{};
    localtime_r(&t, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%d/%m/%y %H:%M:%S", &local);
    return buffer;
}

// The fixed station's channels: what the README lists, byte for byte.
void AddFixedChannels(xmlNode* plant) {
    struct Analog {
        const char* label;
        const char* value;
        const char* unit;
    };
    // Values are kept as text, so no rounding or number formatting can change them.
    const Analog analogs[] = {{"Livello", "2.35", "m"}, {"Pressione", "4.1", "bar"}, {"Temperatura", "18.5", "°C"}};
    for (const Analog& a : analogs) {
        xmlNode* channel = AddChannel(plant, "IngressoAnalogico", a.label);
        AddValue(channel, "Valore", a.value);
        AddValue(channel, "UnitaM", a.unit);
    }
    AddValue(AddChannel(plant, "IngressoDigitale", "Pompa in funzione"), "Valore", "1");
    AddValue(AddChannel(plant, "IngressoDigitale", "Allarme intrusione"), "Valore", "0");
    AddValue(AddChannel(plant, "UscitaDigitale", "Elettrovalvola di carico"), "Valore", "1");
    struct Counter {
        const char* label;
        const char* value;
        const char* partial;
        const char* unit;
    };
    const Counter counters[] = {{"Volume erogato", "18250", "125", "m3"}, {"Energia attiva", "9600", "42", "kWh"}};
    for (const Counter& c : counters) {
        xmlNode* channel = AddChannel(plant, "Contatore", c.label);
        AddValue(channel, "Valore", c.value);
        AddValue(channel, "Parziale", c.partial);
        AddValue(channel, "UnitaM", c.unit);
    }
}

std::string DumpDocument(xmlDoc* document) {
    xmlChar* text = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(document, &text, &size, "UTF-8", 1);
    std::string xml(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
    // libxml2 allocated this buffer, so it goes back through xmlFree once the string has its copy.
    xmlFree(text);
    return xml;
}

}  // namespace

const std::vector<Station>& DemoStations() {
    // Initialised once, on first use, even with several threads calling; the returned reference
    // stays valid until the program ends.
    static const std::vector<Station> stations = {
        {"351266000398976", "Pozzo Nord - Città Alta"},
        {"351266000398977", "Serbatoio Sud - Località Poggio"},
        {"351266000398978", "Depuratore Est - Zona Artigianale"},
        {"351266000390000", "Stazione guasta - modem disturbato", true},
        {"351266000399999", "Stazione Fissa - Banco di Prova", false, true},
    };
    return stations;
}

void PrepareDocuments() {
    xmlInitParser();
}

std::string CurrentValuesDocument(const Station& station, std::chrono::system_clock::time_point now) {
    const double t = std::chrono::duration<double>(now.time_since_epoch()).count();
    // Shifts the waves so that stations differ at the same moment: an IMEI ending in 976 gives 6,
    // one ending in 977 gives 7. The IMEI must not be empty and should end in a digit.
    const double seed = static_cast<double>(station.imei.back() - '0');
    // Swings between -1 and 1 and repeats every `period` seconds.
    const auto wave = [&](double period, double phase) { return std::sin(2 * M_PI * (t / period) + phase + seed); };
    // Counters run from the start of 2026; partial counts from midnight (UTC).
    const long minutes = static_cast<long>((t - 1767225600.0) / 60);
    // Whole minutes only: 5430 s after midnight gives 90.
    const long minutesToday = static_cast<long>(std::fmod(t, 86400.0) / 60);

    std::unique_ptr<xmlDoc, DocumentDeleter> document(xmlNewDoc(X("1.0")));
    xmlNode* root = xmlNewNode(nullptr, X("CurrentValues"));
    // From here the document owns the root, and with it all that is added below.
    xmlDocSetRootElement(document.get(), root);
    xmlNode* plant = xmlNewChild(root, nullptr, X("Impianto"), nullptr);
    xmlNewProp(plant, X("nome"), X(station.plant.c_str()));
    xmlNewProp(plant, X("imei"), X(station.imei.c_str()));
    if (station.fixed) {
        xmlNewTextChild(plant, nullptr, X("Campionamento"), X("01/01/26 12:00:00"));
        AddFixedChannels(plant);
        return DumpDocument(document.get());
    }
    xmlNewTextChild(plant, nullptr, X("Campionamento"), X(SampleTime(now).c_str()));

    struct Analog {
        const char* label;
        double base, amplitude, period;
        int decimals;
        const char* unit;
    };
    const Analog analogs[] = {
        {"Livello serbatoio", 2.4, 0.6, 600, 2, "m"},
        {"Pressione di mandata", 4.2, 0.8, 97, 1, "bar"},
        {"Temperatura acqua", 14.5, 1.5, 1800, 1, "°C"},
        {"Umidità quadro", 55, 8, 900, 0, "%"},
        {"Qualità acqua (torbidità)", 0.8, 0.3, 300, 2, "NTU"},
    };
    for (const Analog& a : analogs) {
        xmlNode* channel = AddChannel(plant, "IngressoAnalogico", a.label);
        // The reading stays within base ± amplitude: the tank level, 2.4 ± 0.6, runs from 1.80 to
        // 3.00 over 600 s. The base doubles as the phase, so the channels do not move in step.
        AddValue(channel, "Valore", Fixed(a.base + a.amplitude * wave(a.period, a.base), a.decimals));
        AddValue(channel, "UnitaM", a.unit);
    }

    const char* inputs[] = {"Pompa in funzione", "Allarme intrusione", "Porta quadro elettrico aperta",
                            "Livello minimo raggiunto"};
    for (std::size_t i = 0; i < std::size(inputs); ++i) {
        // A sine is above 0.6 for about 30% of its cycle, so inputs are mostly off. Periods grow
        // by 45 s per input (120, 165, 210, 255) to keep them from switching together.
        AddValue(AddChannel(plant, "IngressoDigitale", inputs[i]), "Valore", wave(120 + 45.0 * i, i) > 0.6 ? "1" : "0");
    }

    const char* outputs[] = {"Elettrovalvola di carico", "Sirena", "Velocità pompa ridotta"};
    for (std::size_t i = 0; i < std::size(outputs); ++i) {
        // The lower threshold of 0.3 keeps outputs on for about 40% of the cycle, with periods of
        // 200, 270 and 340 s.
        AddValue(AddChannel(plant, "UscitaDigitale", outputs[i]), "Valore", wave(200 + 70.0 * i, 2 * i) > 0.3 ? "1" : "0");
    }

    struct Counter {
        const char* label;
        long start;
        double perMinute;
        const char* unit;
    };
    const Counter counters[] = {
        {"Volume erogato", 18250, 0.35, "m3"},
        {"Ore di funzionamento", 41200, 1.0 / 60, "h"},
        {"Energia attiva", 9600, 0.12, "kWh"},
    };
    for (const Counter& c : counters) {
        xmlNode* channel = AddChannel(plant, "Contatore", c.label);
        // The fraction is dropped, so the total moves in whole units: 1010 minutes at 0.35 make
        // 353.5, and 18250 becomes 18603. The partial count is truncated separately, from today's
        // minutes: 90 make 31.
        AddValue(channel, "Valore", std::to_string(c.start + static_cast<long>(minutes * c.perMinute)));
        AddValue(channel, "Parziale", std::to_string(static_cast<long>(minutesToday * c.perMinute)));
        AddValue(channel, "UnitaM", c.unit);
    }

    std::string xml = DumpDocument(document.get());
    // Cuts by bytes after serialising, so the closing root tag is always lost and a multi-byte
    // character may be split.
    if (station.garbled) xml.resize(xml.size() / 2);
    return xml;
}

}  // namespace omba::demo
