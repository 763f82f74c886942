/*
 * Decides whether a text is a support bundle and derives file names that go with one. ReadBundle
 * parses within a nesting limit, then checks shape, kind, format version and the two members it
 * requires, and stops at the first failure with a text that says why.
 */
#include "tools/kestrane-diag/report/bundle_file.h"

#include "platform/text.h"
#include "tools/kestrane-diag/cli/product_names.h"
#include "tools/kestrane-diag/report/bundle_view.h"

namespace kestrane::diag {

std::string BundleNamePrefix() { return LowerAscii(KESTRANE_MODULE_STEM "-support"); }
std::string BundleKind() { return BundleNamePrefix() + "-bundle"; }

BundleReading ReadBundle(std::string_view text) {
    JsonReading reading = ReadJson(text, kMaxBundleDepth);
    if (!reading.value) return {std::nullopt, "it is not valid JSON: " + reading.problem};
    const BundleNode bundle(*reading.value);
    if (!bundle.IsObject()) return {std::nullopt, "it is JSON, but no object"};
    // A missing or mistyped member reads as an empty optional, which is unequal to any value, so
    // it is refused here just like a wrong one.
    if (bundle["kind"].Text() != BundleKind()) return {std::nullopt, "its \"kind\" is not \"" + BundleKind() + "\""};
    if (bundle["formatVersion"].Integer() != kBundleFormatVersion)
        return {std::nullopt,
                "its \"formatVersion\" is not " + std::to_string(kBundleFormatVersion) + ", the one this tool reads"};
    if (!bundle["hosts"].IsArray() || !bundle["machine"].IsObject())
        return {std::nullopt, "it lacks the \"hosts\" list or the \"machine\" object"};
    // The move comes last because `bundle` points into reading.value.
    return {std::move(reading.value), ""};
}

// The case of ".json" is ignored: "b.JSON" with ".html" gives "b.html", while "b.txt" gives
// "b.txt.html".
std::string FileBesideBundle(const std::string& bundleFile, const char* extension) {
    const size_t dot = bundleFile.find_last_of('.');
    const size_t separator = bundleFile.find_last_of("\\/");
    if (dot != std::string::npos && (separator == std::string::npos || dot > separator) &&
        EqualsIgnoringAsciiCase(std::string_view(bundleFile).substr(dot), ".json"))
        return bundleFile.substr(0, dot) + extension;
    return bundleFile + extension;
}

}  // namespace kestrane::diag
