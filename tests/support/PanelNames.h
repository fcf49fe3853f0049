// What a decoded printer stream holds, in the words the tests compare.
#pragma once

#include <string>
#include <vector>

#include "StreamDecoder.h"

namespace tvcp_test {

// Names of the panels in stream order, and of the rewritable images among them by
// their kind ("rw-image", "rw-erase-image").
std::vector<std::string> PanelNames(const std::vector<tvcp_decode::Command>& commands);

}  // namespace tvcp_test
