#pragma once
// The support bundle as a file: its names, what makes a document one, and
// the bounds within which `report` reads one that came from anywhere.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tools/kestrane-diag/cli/json_input.h"

namespace kestrane::diag {

// "kestrane-support": the bundle's default file name begins with it.
std::string BundleNamePrefix();
// "kestrane-support-bundle", the bundle's "kind".
std::string BundleKind();
inline constexpr int kBundleFormatVersion = 1;

// Far above what `collect` writes (its texts and lists are bounded; a full
// bundle of three hosts is under 2 MB), and deep enough for its nesting.
inline constexpr size_t kMaxBundleBytes = size_t{16} << 20;
inline constexpr size_t kMaxBundleDepth = 64;

struct BundleReading {
    std::optional<JsonValue> bundle;
    std::string problem;  // why it is no bundle this tool reads; empty when it is one
};

// The document, when `text` is a support bundle of the format this tool
// writes: a JSON object of that "kind" and "formatVersion", with "hosts"
// and "machine". What lies inside them is looked at by the page as it is.
BundleReading ReadBundle(std::string_view text);

// The file beside a bundle: "b.html" for "b.json" with `extension` ".html";
// a name without ".json" gets the extension added.
std::string FileBesideBundle(const std::string& bundleFile, const char* extension);

}  // namespace kestrane::diag
