/*
 * Reduces a decoded stream to names in stream order: panels by their own name, rewritable images
 * and erases by their kind; other commands are skipped.
 */
#include "support/PanelNames.h"

namespace tvcp_test {

std::vector<std::string> PanelNames(const std::vector<tvcp_decode::Command>& commands) {
    std::vector<std::string> names;
    for (const tvcp_decode::Command& c : commands) {
        if (c.kind == tvcp_decode::Kind::Panel) names.push_back(c.name);
        if (c.kind == tvcp_decode::Kind::RWImage || c.kind == tvcp_decode::Kind::RWErase)
            names.push_back(tvcp_decode::KindName(c.kind));
    }
    return names;
}

}  // namespace tvcp_test
