#pragma once
// The support report: one HTML page rendered from a bundle's document alone,
// so that `collect` and `report` cannot show different things. It needs
// nothing beside it (no script, font, image or link) and declares a
// Content-Security-Policy that allows only its own stylesheet.

#include <optional>
#include <string>
#include <string_view>

#include "tools/kestrane-diag/cli/json_input.h"

namespace kestrane::diag {

// `bundle` as ReadBundle gave it.
std::string RenderReportPage(const JsonValue& bundle);

// The page of a bundle's JSON text: `collect` passes the text it writes,
// `report` the text it reads. None, with the reason, when it is no bundle.
struct RenderedPage {
    std::optional<std::string> html;
    std::string problem;
};
RenderedPage RenderBundlePage(std::string_view bundleText);

}  // namespace kestrane::diag
