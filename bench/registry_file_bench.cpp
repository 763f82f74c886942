// What one traced step costs on the file-backed Linux registry
// (KESTRANE_REGISTRY_FILE) when the file also holds unrelated keys: 0, 1 MB
// and 5 MB of them, as other software leaves in a user's hive; and, with no
// unrelated keys, when the step's detail is long (a failing add-in's
// exception text, traced again on every retried call). Printed as each
// step's time against the plain step. And what reading a key of many values
// costs (Office's DisabledItems can hold thousands): the file read afresh and
// every value enumerated with its data, as `status` and `reenable` read it.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/median_reporter.h"
#include "diagnostics/registry_values.h"
#include "diagnostics/trace_keys.h"
#include "diagnostics/trace_step.h"
#include "platform/posix/registry/file.h"
#include "platform/testing/registry.h"
#include "platform/unique_hkey.h"

namespace kestrane {

namespace {

struct ContentCase {
    const char* name;
    size_t bytes;  // unrelated content in the file, about
};
const ContentCase kContents[] = {{"0", 0}, {"1MB", 1000000}, {"5MB", 5000000}};

struct DetailCase {
    const char* name;
    size_t chars;  // the detail's length
};
// The first entry is the plain step. Its 28 is exactly the length of kStepDetail, so that case
// runs with the detail unpadded, and main uses it for every content size.
const DetailCase kDetails[] = {{"28", 28}, {"4096", 4096}, {"100000", 100000}, {"2M", 2000000}};

// Keys of other software, a few values each, in the registry editor's text.
std::string UnrelatedContent(size_t bytes) {
    std::string text;
    char line[256];
    // The size is tested before a whole key is added, so the text ends at the first key boundary
    // at or past the wanted size; 0 bytes gives no key at all.
    for (int i = 0; text.size() < bytes; ++i) {
        std::snprintf(line, sizeof line,
                      "[HKEY_CURRENT_USER\\Software\\Unrelated\\Vendor%03d\\Product%05d]\r\n"
                      "\"InstallPath\"=\"C:\\\\Program Files\\\\Unrelated\\\\Product%05d\\\\bin\"\r\n"
                      "\"Version\"=\"%d.%d.%d\"\r\n\"Flags\"=dword:%08x\r\n\"Blob\"=hex:",
                      i % 97, i, i, i % 7, i % 13, i, static_cast<unsigned>(i));
        text += line;
        for (int k = 0; k < 24; ++k) {
            std::snprintf(line, sizeof line, k == 0 ? "%02x" : ",%02x", (i * 7 + k) & 255);
            text += line;
        }
        text += "\r\n\r\n";
    }
    return text;
}

// Every step starts from a full history, as in a long support session.
std::vector<WString> FullHistory() {
    std::vector<WString> lines;
    // The ids start at 100, so none of these lines contains kStepDetail, whose id is 3, and
    // RunTraceStep can tell the timed step's line from them.
    for (size_t i = 0; i < kTraceHistoryLines; ++i)
        lines.push_back(WidenAscii("2026-12-22T16:42:16.123Z [INFO] idispatch_invoke :: Invoke dispid=" +
                                   std::to_string(100 + i) + " flags=0x0001 :: 0x00000000"));
    return lines;
}

constexpr WChar kStepDetail[] = WIDE("Invoke dispid=3 flags=0x0001");

// Builds a registry file with the unrelated content, turns the switch on and fills the history
// through registry calls, then times TraceStep alone. The benchmark library may call this more
// than once while it settles on an iteration count, so each call truncates and rebuilds the file.
void RunTraceStep(benchmark::State& state, const ContentCase& content, const DetailCase& detailCase,
                  const std::filesystem::path& folder) {
    WString detail = kStepDetail;
    // Pads but never shortens: for 4096 it appends 4068 x's. The text keeps kStepDetail at its
    // front, which the check after the loop searches for.
    detail.resize(std::max(detail.size(), detailCase.chars), WIDE('x'));
    const std::filesystem::path file = folder / (std::string("hkcu-") + content.name + "-" + detailCase.name + ".reg");
    posix_registry::Reset();
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before the registry is pointed at it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "Windows Registry Editor Version 5.00\r\n\r\n"
                                                            << UnrelatedContent(content.bytes);
    setenv(posix_registry::kRegistryFileVariable, file.c_str(), 1);
    {
        // Without this value set to 1 the switch reads as off. The inner block closes both handles
        // before the timed loop begins.
        UniqueHKey config;
        RegCreateKeyExW(HKEY_CURRENT_USER, GetDiagnosticsConfigSubKey(DOCX_SPEC).c_str(), 0, nullptr, 0,
                        KEY_READ | KEY_WRITE, nullptr, config.put(), nullptr);
        const DWORD on = 1;
        RegSetValueExW(config.get(), WIDE("Enabled"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
        UniqueHKey trace;
        RegCreateKeyExW(HKEY_CURRENT_USER, GetNativeTraceSubKey(DOCX_SPEC).c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                        nullptr, trace.put(), nullptr);
        WriteMultiString(trace.get(), WIDE("RecentTrace"), FullHistory());
    }
    // The history is not put back between iterations: each step adds its line to what the last one
    // left, so after enough iterations with a long detail the stored lines all come from the timed
    // step.
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TraceStep(DOCX_SPEC, WIDE("idispatch_invoke"), WIDE("INFO"), detail, S_OK, WIDE(""));
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    UniqueHKey trace;
    RegOpenKeyExW(HKEY_CURRENT_USER, GetNativeTraceSubKey(DOCX_SPEC).c_str(), 0, KEY_READ, trace.put());
    const std::vector<WString> written = ReadMultiString(trace.get(), WIDE("RecentTrace"));
    // The history was full before, so its size alone would not show a step that wrote nothing; the
    // newest line must also hold the detail. The size is tested first, which keeps back() from
    // being called on an empty list.
    if (written.size() != kTraceHistoryLines || written.back().find(kStepDetail) == WString::npos)
        state.SkipWithError("the step did not append its line to the history");
    std::error_code ignored;
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(file, ignored));
    state.counters["line_chars"] = static_cast<double>(written.empty() ? 0 : written.back().size());
    unsetenv(posix_registry::kRegistryFileVariable);
}

const size_t kValueCounts[] = {5000, 10000, 20000, 40000};

void RunManyValues(benchmark::State& state, size_t count, const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / ("hkcu-values-" + std::to_string(count) + ".reg");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\16.0\\Word\\Resiliency\\DisabledItems]\r\n";
        char line[128];
        for (size_t i = 0; i < count; ++i) {
            // Six digits keep the names distinct up to the largest count. A name takes 7
            // characters and the data 16 bytes, which fit the 64-entry buffers of the loop below.
            std::snprintf(line, sizeof line, "\"V%06zu\"=hex:01,00,00,00,02,00,00,00,02,00,00,00,00,00,00,00\r\n", i);
            out << line;
        }
    }
    posix_registry::Reset();
    setenv(posix_registry::kRegistryFileVariable, file.c_str(), 1);
    const WString keyPath = WIDE("Software\\Microsoft\\Office\\16.0\\Word\\Resiliency\\DisabledItems");
    size_t seen = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Inside the timed span, so each iteration pays for reading the file again; without it,
        // later iterations could be served from what the first one loaded.
        posix_registry::ForgetFileState();
        UniqueHKey key;
        RegOpenKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, key.put());
        WChar name[64];
        BYTE data[64];
        seen = 0;
        for (DWORD index = 0;; ++index) {
            // RegEnumValueW overwrites the sizes with what it returned, so they are set again for
            // each value. Left alone, chars would be 7 after the first name, too small for the
            // next 7 characters and their terminator.
            DWORD chars = 64, bytes = sizeof data, type = 0;
            // Any failure ends the loop, not just the end of the values; the count check after the
            // benchmark tells a short read from a full one.
            if (RegEnumValueW(key.get(), index, name, &chars, nullptr, &type, data, &bytes) != ERROR_SUCCESS) break;
            ++seen;
        }
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    if (seen != count) state.SkipWithError("not every value was read");
    unsetenv(posix_registry::kRegistryFileVariable);
}

// main registers and PrintSteps looks up through these overloads, so the two sides agree on a
// name.
std::string Name(size_t valueCount) { return "registry_file_values/" + std::to_string(valueCount); }

std::string Name(const ContentCase& content) { return std::string("registry_file_step/") + content.name; }
std::string Name(const DetailCase& detail) { return std::string("registry_file_detail/") + detail.name; }

void PrintSteps(const MedianReporter& report) {
    const Measured* empty = report.Find(Name(kContents[0]));
    std::printf(
        "| unrelated content | file after the run | one traced step | step / step with no unrelated content |\n"
        "|---|---|---|---|\n");
    for (const ContentCase& content : kContents) {
        const Measured* step = report.Find(Name(content));
        // A case with no measurement loses its row; if the baseline has none, the whole table
        // stays empty, as there is nothing to divide by.
        if (!step || !empty) continue;
        std::printf("| %s | %.2f MB | %.3f ms | %s |\n", content.name, step->counters.at("file_bytes") / 1e6,
                    step->nanoseconds / 1e6, Ratio(step->nanoseconds / empty->nanoseconds).c_str());
    }
    const Measured* plain = report.Find(Name(kDetails[0]));
    std::printf(
        "\n| detail length | history line stored | file after the run | one traced step | step / plain step |\n"
        "|---|---|---|---|---|\n");
    for (const DetailCase& detail : kDetails) {
        const Measured* step = report.Find(Name(detail));
        if (!step || !plain) continue;
        std::printf("| %s characters | %.0f characters | %.2f MB | %.3f ms | %s |\n", detail.name,
                    step->counters.at("line_chars"), step->counters.at("file_bytes") / 1e6, step->nanoseconds / 1e6,
                    Ratio(step->nanoseconds / plain->nanoseconds).c_str());
    }
    const Measured* fewest = report.Find(Name(kValueCounts[0]));
    std::printf(
        "\n| values in the key | file read and every value enumerated | per value | per value / with %zu values |\n"
        "|---|---|---|---|\n",
        kValueCounts[0]);
    for (size_t count : kValueCounts) {
        const Measured* read = report.Find(Name(count));
        if (!read || !fewest) continue;
        // For example, 5000 values in 10 ms is 2 us each; 40000 in 80 ms is also 2 us, so the
        // ratio is 1.
        const double perValue = read->nanoseconds / static_cast<double>(count);
        std::printf("| %zu | %.2f ms | %.2f us | %s |\n", count, read->nanoseconds / 1e6, perValue / 1e3,
                    Ratio(perValue / (fewest->nanoseconds / static_cast<double>(kValueCounts[0]))).c_str());
    }
}

}  // namespace

}  // namespace kestrane

using namespace kestrane;

int main(int argc, char** argv) {
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char pattern[] = "/tmp/kestrane-registry-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const std::filesystem::path folder = pattern;
    for (const ContentCase& content : kContents)
        benchmark::RegisterBenchmark(Name(content).c_str(), RunTraceStep, content, kDetails[0], folder)
            ->UseManualTime();
    for (const DetailCase& detail : kDetails)
        benchmark::RegisterBenchmark(Name(detail).c_str(), RunTraceStep, kContents[0], detail, folder)->UseManualTime();
    for (size_t count : kValueCounts)
        benchmark::RegisterBenchmark(Name(count).c_str(), RunManyValues, count, folder)->UseManualTime();
    benchmark::Initialize(&argc, argv);
    MedianReporter report;
    benchmark::RunSpecifiedBenchmarks(&report);
    PrintSteps(report);
    benchmark::Shutdown();
    std::filesystem::remove_all(folder);
    return report.AllRan() ? 0 : 1;
}
