/*
 * Picks the zone for sample times: an empty name gives the local zone once LocalZoneFault finds
 * nothing against it, any other name is looked up in the zone data.
 */
#include "SampleZone.h"

#include "LocalZone.h"
#include "NamedZone.h"

#include <date/tz.h>

#include <stdexcept>

namespace omba::exporter {

std::shared_ptr<const SampleZone> FindSampleTimeZone(std::string_view name, std::string& error) {
    if (name.empty()) {
        if (auto fault = LocalZoneFault()) {
            error = std::move(*fault);
            return nullptr;
        }
        return MakeLocalZone();
    }
    // locate_zone reports an unknown name by throwing.
    try {
        return MakeNamedZone(*date::locate_zone(name));
    } catch (const std::exception&) {
        error = "time zone " + std::string(name) + " is not in the system's zone data";
        return nullptr;
    }
}

}  // namespace omba::exporter
