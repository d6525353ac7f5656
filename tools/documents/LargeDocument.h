#pragma once

// The largest current-values document the client accepts: one plant with 32767 elements of each
// of the four channel kinds, about 16 MB of XML.

#include <cstddef>
#include <string>

namespace omba::documents {

inline std::string LargeFeedDocument(std::size_t perKind = 32767) {
    std::string xml;
    xml.reserve(perKind * 500);
    xml += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Risposta>\n<Impianto nome=\"Impianto di prova\">\n"
           "<Campionamento>22/12/26 10:15:00</Campionamento>\n";
    for (std::size_t i = 0; i < perKind; ++i) {
        const std::string n = std::to_string(i);
        xml += "<IngressoAnalogico nome=\"Ingresso analogico " + n + " (stazione di prova)\"><Valore>" + std::to_string(i % 1000) +
               ".25</Valore><UnitaM>bar</UnitaM></IngressoAnalogico>\n";
        xml += "<IngressoDigitale nome=\"Ingresso digitale " + n + " (stazione di prova)\"><Valore>" + std::to_string(i % 2) +
               "</Valore></IngressoDigitale>\n";
        xml += "<UscitaDigitale nome=\"Uscita digitale " + n + " (stazione di prova)\"><Valore>" + std::to_string((i + 1) % 2) +
               "</Valore></UscitaDigitale>\n";
        xml += "<Contatore nome=\"Contatore volumetrico " + n + " (stazione di prova)\"><Valore>" + std::to_string(i * 7) +
               "</Valore><Parziale>" + std::to_string(i % 97) + "</Parziale><UnitaM>m3</UnitaM></Contatore>\n";
    }
    xml += "</Impianto>\n</Risposta>\n";
    return xml;
}

// The report of LargeFeedDocument(perKind), written out from the report's format alone, so that
// tests hold the program's report against a reference of their own.
inline std::string LargeFeedReport(std::size_t perKind = 32767) {
    std::string analog, digitalIn, digitalOut, counters;
    for (std::size_t i = 0; i < perKind; ++i) {
        const std::string n = std::to_string(i);
        analog += "Ingresso analogico " + n + " (stazione di prova): " + std::to_string(i % 1000) + ".25 bar\r\n";
        digitalIn += "Ingresso digitale " + n + " (stazione di prova): " + std::to_string(i % 2) + "\r\n";
        digitalOut += "Uscita digitale " + n + " (stazione di prova): " + std::to_string((i + 1) % 2) + "\r\n";
        counters += "Contatore volumetrico " + n + " (stazione di prova): " + std::to_string(i * 7) + " (parziale: " +
                    std::to_string(i % 97) + ") m3\r\n";
    }
    return "Impianto di prova - ultimo campionamento: 22/12/26 10:15:00\r\n\r\nINGRESSI ANALOGICI: \r\n" + analog +
           "\r\nINGRESSI DIGITALI:\r\n" + digitalIn + "\r\nUSCITE DIGITALI:\r\n" + digitalOut + "\r\nCONTATORI:\r\n" +
           counters;
}

}  // namespace omba::documents
