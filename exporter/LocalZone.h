#pragma once

#include "SampleZone.h"

#include <memory>
#include <optional>
#include <string>

namespace omba::exporter {

// The C library's local zone: TZ as it reads it (a zone file, by name or by path, with or
// without a leading colon, else a POSIX rule such as "CET-1CEST,M3.5.0,M10.5.0/3"; unset is
// /etc/localtime, empty is UTC, and what it cannot read is UTC too). Reads TZ at once (tzset),
// so make it before any thread starts; its conversions may run on any thread. It follows TZ
// if the process changes it later.
std::shared_ptr<const SampleZone> MakeLocalZone();

// Why the local zone must not be read, when TZ (or /etc/localtime, TZ unset) names a FIFO, a
// device or a socket: the C library opens and reads it with no bound on the wait, so that a FIFO
// nobody writes, or a pipe or terminal as /dev/stdin, holds the start for ever. The file is found as glibc finds it: one leading colon dropped, an
// empty TZ the file "Universal", a relative name under TZDIR (else /usr/share/zoneinfo). Nothing
// for a regular file, a folder, a file that is not there, or a POSIX rule: those it reads at once.
std::optional<std::string> LocalZoneFault();

}  // namespace omba::exporter
