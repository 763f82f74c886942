#pragma once
// A support bundle as a customer would send one: Word registered from an
// installation folder, its trace a start whose add-in fails to bind a
// dependency, retried once by Office; the report tests and the browser
// tests render it.

#include <string>

#include "tests/tools/diag_fixture.h"
#include "tests/tools/module_images.h"

namespace kestrane {

// Lays out the installation in `install` and plants the registry: the class
// registration, the switch and the trace lines.
void PlantFailingWordStart(const ScratchFolder& install);

// How many trace lines and activation attempts the planted start holds.
inline constexpr size_t kPlantedLines = 11;
inline constexpr size_t kPlantedAttempts = 2;

// The bundle's text that `collect --out FILE` wrote; empty, with a test
// failure, when it failed.
std::string CollectBundle(const std::string& file);

// How often `part` occurs in `text`.
size_t Occurrences(const std::string& text, const std::string& part);

}  // namespace kestrane
