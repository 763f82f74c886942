// What a traced step costs on the registry file does not grow with what
// else the file holds: the bytes a step reads and writes, counted by the
// kernel for this process, are the same with megabytes of other software's
// keys in the file as with none.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "diagnostics/trace_step.h"
#include "platform/testing/registry.h"
#include "tests/registry_file/file_fixture.h"

namespace kestrane {

namespace {

// Other software's keys, about `bytes` of them.
std::string UnrelatedKeys(size_t bytes) {
    std::string text;
    char section[256];
    for (int i = 0; text.size() < bytes; ++i) {
        std::snprintf(
            section, sizeof section,
            "[HKEY_CURRENT_USER\\Software\\Unrelated\\Product%05d]\r\n\"InstallPath\"=\"C:\\\\Unrelated\\\\%05d\"\r\n"
            "\"Flags\"=dword:%08x\r\n\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f\r\n\r\n",
            i, i, static_cast<unsigned>(i));
        text += section;
    }
    return text;
}

struct Io {
    uint64_t read = 0;     // bytes this process read, through any call
    uint64_t written = 0;  // bytes it wrote
};

Io ProcessIo() {
    std::ifstream in("/proc/self/io");
    Io io;
    std::string name;
    uint64_t number = 0;
    while (in >> name >> number) {
        if (name == "rchar:") io.read = number;
        if (name == "wchar:") io.written = number;
    }
    return io;
}

// Bytes per step over `steps` steps, after one step that loads the file.
Io StepIo(int steps) {
    TraceStep(DOCX_SPEC, WIDE("idispatch_invoke"), WIDE("INFO"), WIDE("warm-up"), S_OK, WIDE(""));
    const Io before = ProcessIo();
    for (int i = 0; i < steps; ++i)
        TraceStep(DOCX_SPEC, WIDE("idispatch_invoke"), WIDE("INFO"), WIDE("Invoke dispid=3"), S_OK, WIDE(""));
    const Io after = ProcessIo();
    return {(after.read - before.read) / steps, (after.written - before.written) / steps};
}

class StepCostTest : public RegistryFileTest {
protected:
    // Bytes per step with `unrelated` bytes of other keys in the file; with
    // `otherProcessSteps`, another process traces that many steps between
    // each two of ours.
    Io Measure(size_t unrelated, int otherProcessSteps) {
        UsePath(directory_ + "/other.reg");
        WriteFileBytes(file_, std::string(kRegeditHeader) + "\r\n" + UnrelatedKeys(unrelated));
        UsePath(file_);
        SetSwitch(DOCX_SPEC, true);
        if (otherProcessSteps == 0) return StepIo(8);
        TraceStep(DOCX_SPEC, WIDE("idispatch_invoke"), WIDE("INFO"), WIDE("warm-up"), S_OK, WIDE(""));
        Io total;
        constexpr int kSteps = 4;
        for (int i = 0; i < kSteps; ++i) {
            EXPECT_EQ("", Failure(RunInChild([&]() -> std::string {
                          for (int j = 0; j < otherProcessSteps; ++j)
                              TraceStep(DOCX_SPEC, WIDE("on_connection"), WIDE("INFO"), WIDE("other process"), S_OK,
                                        WIDE(""));
                          return "";
                      })));
            const Io before = ProcessIo();
            TraceStep(DOCX_SPEC, WIDE("idispatch_invoke"), WIDE("INFO"), WIDE("Invoke dispid=3"), S_OK, WIDE(""));
            const Io after = ProcessIo();
            total.read += after.read - before.read;
            total.written += after.written - before.written;
        }
        return {total.read / kSteps, total.written / kSteps};
    }
};

TEST_F(StepCostTest, AStepReadsAndWritesNoMoreWithMegabytesOfUnrelatedKeys) {
    const Io none = Measure(0, 0);
    const Io large = Measure(4000000, 0);
    // What a step writes is its own values and history; reading them back
    // costs nothing beyond the lock's few bytes.
    EXPECT_LT(none.read, 16384u);
    EXPECT_LT(large.read, none.read + 4096) << "a step read " << large.read << " bytes against " << none.read;
    EXPECT_LT(large.written, none.written + 4096)
        << "a step wrote " << large.written << " bytes against " << none.written;
}

TEST_F(StepCostTest, AStepAfterAnotherProcessTracedReadsOnlyWhatThatProcessAdded) {
    const Io none = Measure(0, 1);
    const Io large = Measure(4000000, 1);
    EXPECT_LT(large.read, none.read + 4096) << "a step read " << large.read << " bytes against " << none.read;
    EXPECT_LT(large.read, 262144u);
    EXPECT_LT(large.written, none.written + 4096);
}

}  // namespace

}  // namespace kestrane
