#pragma once

// YAML read strictly, as the strict YAML of Prometheus' own exporters reads a config: one
// document, whose maps have text keys, each given once at its level.

#include <yaml-cpp/node/node.h>

#include <optional>
#include <string>

namespace omba::exporter {

// The document that `text` holds (a null node for an empty text). Nothing, with why in `error`
// ending with the line it concerns, when it is not UTF-8 or holds a control character, does not
// parse, holds more than one document, nests maps and lists more than 64 levels deep, or has a map
// with a key that is not text or is given twice ("the key prometheus is given twice, on lines 3
// and 5").
std::optional<YAML::Node> LoadStrictYaml(const std::string& text, std::string& error);

}  // namespace omba::exporter
