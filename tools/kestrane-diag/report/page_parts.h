#pragma once
// The parts of the report page, in the order it shows them, and what they share.

#include <cstddef>

#include "tools/kestrane-diag/report/bundle_view.h"
#include "tools/kestrane-diag/report/html_writer.h"

namespace kestrane::diag {

// A bundle from elsewhere may hold lists of any length; the page shows this
// many of each (collect writes fewer) and says how many more the JSON holds.
inline constexpr size_t kMostHostsShown = 10;
inline constexpr size_t kMostItemsShown = 1000;

void WriteVerdicts(HtmlWriter& html, BundleNode bundle);
void WriteTimelines(HtmlWriter& html, BundleNode bundle);
void WriteMachine(HtmlWriter& html, BundleNode bundle);
void WriteFiles(HtmlWriter& html, BundleNode bundle);

// The items of `list` the page shows.
size_t ItemsShown(BundleNode list, size_t most = kMostItemsShown);
// "N more <what> are in the JSON bundle", when N is not 0; or when the list
// was longer than shown.
void WriteMore(HtmlWriter& html, size_t more, Markup what);
void WriteLeftOut(HtmlWriter& html, BundleNode list, size_t shown, Markup what);
// "Word (DOCX)", from a host's entry.
void WriteHostName(HtmlWriter& html, BundleNode host);
// The text, or `missing` (markup of ours) when the bundle holds none.
void WriteTextOr(HtmlWriter& html, BundleNode value, Markup missing);

}  // namespace kestrane::diag
