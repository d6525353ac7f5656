#pragma once

// STAND-IN: the settings library is getting ReadSecretFile with this very signature. Until it is
// there, the exporter carries this copy of its trust rules; drop this file and SecretFile.cpp
// (and their line in CMakeLists.txt) once Omba::settings has it.

#include <optional>
#include <ostream>
#include <string>

namespace omba {

// The secret held in a file: its text without one final line end (LF or CR LF). The file is
// opened (links followed) and judged on the open descriptor: it must be a regular file owned by
// this user with no group or other access, unless it lies in $CREDENTIALS_DIRECTORY, where systemd
// put it. Gives nothing, with the reason on `diagnostics`, otherwise or when it cannot be read.
std::optional<std::string> ReadSecretFile(const std::string& path, std::ostream& diagnostics);

}  // namespace omba
