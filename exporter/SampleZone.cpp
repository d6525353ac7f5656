#include "SampleZone.h"

#include "NamedZone.h"

#include <date/tz.h>

#include <cstdlib>
#include <stdexcept>

namespace omba::exporter {
namespace {

std::shared_ptr<const SampleZone> LocalZone(std::string& error) {
    const char* variable = std::getenv("TZ");
    if (variable != nullptr && *variable != '\0') {
        std::string_view name = variable;
        if (name.front() == ':') name.remove_prefix(1);
        auto zone = FindSampleTimeZone(name, error);
        if (zone == nullptr) error = "TZ=" + std::string(variable) + ": " + error;
        return zone;
    }
    try {
        return MakeNamedZone(*date::current_zone());
    } catch (const std::exception&) {
        // A system that names no zone of its own keeps UTC, as the C library does.
        return FindSampleTimeZone("UTC", error);
    }
}

}  // namespace

std::shared_ptr<const SampleZone> FindSampleTimeZone(std::string_view name, std::string& error) {
    if (name.empty()) return LocalZone(error);
    try {
        return MakeNamedZone(*date::locate_zone(name));
    } catch (const std::exception&) {
        error = "time zone " + std::string(name) + " is not in the system's zone data";
        return nullptr;
    }
}

}  // namespace omba::exporter
