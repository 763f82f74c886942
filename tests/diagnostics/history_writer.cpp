// Writes numbered trace steps for one host, as one Office process would:
//   kestrane_history_writer TAG WRITER COUNT GATE
// It waits (up to 30 s) until the file GATE exists, so that every writer
// starts at the same instant, then writes COUNT steps whose details read
// "writer <WRITER> line <n>", n from 1 to COUNT. A step whose line gave way
// (the history was held past the DLL's bounded wait, as a loaded machine
// may) is noted, its number on a line of GATE.gave-way.<WRITER>.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "diagnostics/trace_step.h"
#include "hosts/host_table.h"

using namespace kestrane;

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const AddinSpec* specs[] = {&DOCX_SPEC, &XLSX_SPEC, &PPTX_SPEC};
    const AddinSpec* spec = nullptr;
    for (const AddinSpec* candidate : specs)
        if (ToUtf8(candidate->hostTag) == argv[1]) spec = candidate;
    if (spec == nullptr) return 2;
    const int count = std::atoi(argv[3]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(argv[4])) {
        if (std::chrono::steady_clock::now() > deadline) return 3;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::ofstream gaveWay(std::string(argv[4]) + ".gave-way." + argv[2]);
    for (int n = 1; n <= count; ++n) {
        const std::string detail = std::string("writer ") + argv[2] + " line " + std::to_string(n);
        if (!IsRegistryDiagnosticsEnabled(*spec)) return 4;
        if (!WriteTraceStep(*spec, StageName(TraceStage::DispatchInvoke), StatusText(TraceStatus::Info),
                            FromUtf8(detail), S_OK, WIDE("")))
            gaveWay << n << "\n";
    }
    gaveWay.close();
    return gaveWay ? 0 : 5;
}
