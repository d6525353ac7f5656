#pragma once

#include "SampleZone.h"

#include <memory>

namespace omba::exporter {

// The C library's local zone: TZ as it reads it (a zone file, by name or by path, with or
// without a leading colon, else a POSIX rule such as "CET-1CEST,M3.5.0,M10.5.0/3"; unset is
// /etc/localtime, empty is UTC, and what it cannot read is UTC too). Reads TZ at once (tzset),
// so make it before any thread starts; its conversions may run on any thread. It follows TZ
// if the process changes it later.
std::shared_ptr<const SampleZone> MakeLocalZone();

}  // namespace omba::exporter
