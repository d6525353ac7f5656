#pragma once

#include "SampleZone.h"

#include <memory>

namespace date {
class time_zone;
}

namespace omba::exporter {

// `zone` of the zone data, read through the date library.
std::shared_ptr<const SampleZone> MakeNamedZone(const date::time_zone& zone);

}  // namespace omba::exporter
