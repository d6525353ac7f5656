/*
 * Checks each section of the JSON and appends its lines to one string in report order: plant,
 * analog inputs, digital inputs, digital outputs, counters. An object passes keysAre before text
 * reads from it, so the throwing lookups meet only keys that exist and hold strings. The first
 * section that fails its check ends the function with nullopt, so a partial report is never
 * returned.
 */
#pragma once

// The plain-text report rebuilt from the command line's JSON document alone, written from the
// report's layout as a reader of the JSON would, without the program's own rendering. Nothing
// when the document does not have exactly the keys of its layout, each holding a string.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace omba::test {

inline std::optional<std::string> ReportFromJson(const nlohmann::json& document) {
    // Both key lists are sorted before they are compared, so callers may name the keys in any
    // order. A missing key, an extra key or a non-string value gives false.
    const auto keysAre = [](const nlohmann::json& object, std::vector<std::string> keys) {
        if (!object.is_object()) return false;
        std::vector<std::string> found;
        for (const auto& [key, value] : object.items()) {
            if (!value.is_string()) return false;
            found.push_back(key);
        }
        std::sort(keys.begin(), keys.end());
        std::sort(found.begin(), found.end());
        return found == keys;
    };
    const auto text = [](const nlohmann::json& object, const char* key) { return object.at(key).get<std::string>(); };
    // Null stands for a missing key as well as a value that is not an array. An empty array passes
    // and leaves its heading with no lines below.
    const auto listAt = [&document](const char* key) -> const nlohmann::json* {
        const auto found = document.find(key);
        return found != document.end() && found->is_array() ? &*found : nullptr;
    };
    if (!document.is_object() || !document.contains("plant")) return std::nullopt;

    std::string report;
    const auto& plant = document.at("plant");
    if (!keysAre(plant, {"label", "sampled"})) return std::nullopt;
    report += text(plant, "label") + " - ultimo campionamento: " + text(plant, "sampled") + "\r\n";

    const nlohmann::json* analog = listAt("analogInputs");
    if (analog == nullptr) return std::nullopt;
    report += "\r\nINGRESSI ANALOGICI: \r\n";
    for (const auto& channel : *analog) {
        if (!keysAre(channel, {"label", "value", "unit"})) return std::nullopt;
        report += text(channel, "label") + ": " + text(channel, "value") + " " + text(channel, "unit") + "\r\n";
    }
    for (const auto& [key, heading] : {std::pair{"digitalInputs", "\r\nINGRESSI DIGITALI:\r\n"},
                                       std::pair{"digitalOutputs", "\r\nUSCITE DIGITALI:\r\n"}}) {
        const nlohmann::json* digital = listAt(key);
        if (digital == nullptr) return std::nullopt;
        report += heading;
        for (const auto& channel : *digital) {
            if (!keysAre(channel, {"label", "value"})) return std::nullopt;
            report += text(channel, "label") + ": " + text(channel, "value") + "\r\n";
        }
    }
    const nlohmann::json* counters = listAt("counters");
    if (counters == nullptr) return std::nullopt;
    report += "\r\nCONTATORI:\r\n";
    for (const auto& channel : *counters) {
        if (!keysAre(channel, {"label", "value", "partial", "unit"})) return std::nullopt;
        // With label "A", value "5", partial "2" and unit "h" the line reads "A: 5 (parziale: 2)
        // h".
        report += text(channel, "label") + ": " + text(channel, "value") + " (parziale: " + text(channel, "partial") +
                  ") " + text(channel, "unit") + "\r\n";
    }
    return report;
}

}  // namespace omba::test
