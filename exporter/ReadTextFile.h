#pragma once

#include <optional>
#include <string>

namespace omba::exporter {

// The whole text of a file the exporter is given (the web config, the station list); nothing
// when it cannot be read or is a folder.
std::optional<std::string> ReadTextFile(const std::string& path);

}  // namespace omba::exporter
