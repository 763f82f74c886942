/*
 * Plants the files and registry values of a failing add-in start, and offers two helpers to
 * collect a bundle from that state and to count texts in what comes out. PlantFailingWordStart has
 * to run before CollectBundle if the bundle is to hold the planted trace. The trace lines and the
 * last-step values come from one table, so they agree with each other.
 */
#include "tests/tools/report_fixture.h"

#include "diagnostics/trace_keys.h"
#include "diagnostics/trace_step.h"
#include "diagnostics/trace_vocabulary.h"

namespace kestrane {

namespace {

struct PlantedLine {
    const WChar* time;
    const WChar* stage;
    const WChar* status;
    const WChar* detail;
    HRESULT hr;
};

constexpr HRESULT kRefDefMismatch = static_cast<HRESULT>(0x80131040);

}  // namespace

void PlantFailingWordStart(const ScratchFolder& install) {
    PeImageParts parts;
    // The images carry the machine of the test process, told by its pointer size: 8 bytes gives
    // the 64-bit value, otherwise the 32-bit one.
    parts.machine = sizeof(void*) == 8 ? 0x8664 : 0x014C;
    parts.versionResource = VersionResource({});
    WriteFile(install.path() / "Kestrane.dll", PeImageWithResources(parts));
    WriteFile(install.path() / "KestraneDOCXCOM.dll", PeImageWithResources(parts));
    WriteFile(install.path() / "Kestrane.Activation.dll", "not a PE file");
    PutString(WIDE("Software\\Classes\\CLSID\\{44D7E739-2B37-4D6B-BB95-93D2BA784A2F}\\InprocServer32"), nullptr,
              FromUtf8(install.File("Kestrane.dll")));
    SetSwitch(DOCX_SPEC, true);
    const WString assembly = FromUtf8(install.File("KestraneDOCXCOM.dll"));
    const WString failure = WIDE(
        "System.IO.FileLoadException: Could not load file or assembly 'Contoso.Charts, Version=2.0.0.0' or one "
        "of its dependencies. The located assembly's manifest definition does not match the assembly reference.");
    // The rows borrow the characters of `assembly` and `failure`, so both strings must outlive the
    // table. Row order is trace order, and the two managed_load_start rows are the attempts
    // kPlantedAttempts counts.
    const PlantedLine planted[] = {
        {WIDE("16:42:16.100"), WIDE("dll_get_class_object"), WIDE("INFO"),
         WIDE("{44D7E739-2B37-4D6B-BB95-93D2BA784A2F}"), S_OK},
        {WIDE("16:42:16.102"), WIDE("class_factory_create_instance"), WIDE("INFO"),
         WIDE("Creating native shim COM instance."), S_OK},
        {WIDE("16:42:16.103"), WIDE("shim_ctor"), WIDE("INFO"), WIDE("Native shim object constructed."), S_OK},
        {WIDE("16:42:16.110"), WIDE("managed_load_start"), WIDE("INFO"), WIDE("Beginning managed add-in activation."),
         S_OK},
        {WIDE("16:42:16.112"), WIDE("managed_load_paths"), WIDE("INFO"), assembly.c_str(), S_OK},
        {WIDE("16:42:16.391"), WIDE("managed_load_exception"), WIDE("ERROR"), failure.c_str(), kRefDefMismatch},
        {WIDE("16:42:16.393"), WIDE("on_connection"), WIDE("ERROR"), WIDE("Managed activation failed."),
         kRefDefMismatch},
        // Office asks again for the ribbon a few seconds later; the add-in tries once more.
        {WIDE("16:42:21.500"), WIDE("managed_load_start"), WIDE("INFO"), WIDE("Beginning managed add-in activation."),
         S_OK},
        {WIDE("16:42:21.502"), WIDE("managed_load_paths"), WIDE("INFO"), assembly.c_str(), S_OK},
        {WIDE("16:42:21.690"), WIDE("managed_load_exception"), WIDE("ERROR"), failure.c_str(), kRefDefMismatch},
        {WIDE("16:42:21.691"), WIDE("get_custom_ui"), WIDE("ERROR"), WIDE("Managed activation failed."),
         kRefDefMismatch},
    };
    // The tests compare against kPlantedLines, so a row added or removed without changing the
    // header stops the build here.
    static_assert(std::size(planted) == kPlantedLines);
    std::vector<WString> lines;
    for (const PlantedLine& line : planted)
        lines.push_back(BuildTraceLine(WString(WIDE("2026-12-22T")) + line.time + WIDE("Z"), line.stage, line.status,
                                       line.detail, line.hr));
    const WString key = GetNativeTraceSubKey(DOCX_SPEC);
    PutValue(key, trace_value::kRecentTrace, REG_MULTI_SZ, MultiStringBytes(lines));
    const PlantedLine& last = planted[kPlantedLines - 1];
    PutString(key, trace_value::kLastStage, last.stage);
    PutString(key, trace_value::kLastStatus, last.status);
    PutString(key, trace_value::kLastDetail, last.detail);
    // This text has to spell the same value as kRefDefMismatch, the last row's code; it is not
    // derived from it.
    PutString(key, trace_value::kLastHResult, WIDE("0x80131040"));
}

std::string CollectBundle(const std::string& file) {
    const DiagRun run = RunDiagCommand({"collect", "--out", file, "--force"});
    // ASSERT_EQ returns without a value and cannot stand in a function that returns a string, so
    // the failure is recorded and the result left empty.
    EXPECT_EQ(0, run.code) << run.err;
    return run.code == 0 ? ReadFile(file) : "";
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    // The search resumes behind each match, so overlapping hits count once: "aa" occurs once in
    // "aaa". `part` must not be empty, or the search would stay in place.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

}  // namespace kestrane
