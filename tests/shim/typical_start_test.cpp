// The road of a typical Word start, from the class object to the unload
// question, with every traced step and every result.

#include <gtest/gtest.h>

#include "tests/shim/shim_fixture.h"
#include "tests/support/word_start.h"

namespace kestrane {

namespace {

using TypicalStartTest = ShimTest;

// Plays one whole start and then checks it from two sides: the trace the shim wrote, and the
// calls, releases and handles the fake managed side recorded.
TEST_F(TypicalStartTest, TracesEveryStepInOrderAndReturnsEveryManagedResult) {
    // The parentheses in `std::vector<HRESULT>(12, S_OK)` matter: they ask for twelve elements of
    // S_OK, where braces would make a list of two, 12 and 0.
    EXPECT_EQ((WordStartOutcome{std::vector<HRESULT>(12, S_OK), WIDE("<customUI/>")}), PlayWordStart());

    const std::string assembly = AssemblyPath();
    const std::vector<TracedStep> expected = {
        {"INFO", "dll_get_class_object", "{44D7E739-2B37-4D6B-BB95-93D2BA784A2F}", "0x00000000"},
        {"INFO", "class_factory_create_instance", "Creating native shim COM instance.", "0x00000000"},
        {"INFO", "shim_ctor", "Native shim object constructed.", "0x00000000"},
        {"INFO", "managed_load_start", "Beginning managed add-in activation.", "0x00000000"},
        {"INFO", "managed_load_paths", assembly, "0x00000000"},
        {"SUCCESS", "managed_load_complete", "KestraneDOCX.Connect", "0x00000000"},
        {"INFO", "on_connection", "Forwarding OnConnection to managed Connect.", "0x00000000"},
        {"SUCCESS", "on_connection", "Managed OnConnection completed.", "0x00000000"},
        {"INFO", "get_custom_ui", "Microsoft.Word.Document", "0x00000000"},
        {"SUCCESS", "get_custom_ui", "Managed ribbon XML returned successfully.", "0x00000000"},
        {"INFO", "idispatch_getids", "OnButton", "0x00000000"},
        {"INFO", "idispatch_invoke", "Invoke dispid=100 flags=0x0001", "0x00000000"},
        {"INFO", "on_disconnection", "Forwarding OnDisconnection to managed Connect.", "0x00000000"},
    };
    // Whole lists are compared, so a missing, extra or swapped step fails as surely as a wrong
    // text.
    EXPECT_EQ(expected, Steps());

    // The managed side saw every call once, activation happened once, and
    // the final release gave back the four interfaces in order.
    ASSERT_EQ(1u, runtime().connects.size());
    const FakeConnect& connect = runtime().LatestConnect();
    const std::vector<std::string> calls = {"OnConnection",  "OnAddInsUpdate", "OnStartupComplete", "GetCustomUI",
                                            "GetIDsOfNames", "Invoke",         "OnBeginShutdown",   "OnDisconnection"};
    // OnAddInsUpdate, OnStartupComplete and OnBeginShutdown show up here and not in the trace
    // above: they are forwarded without a traced step.
    EXPECT_EQ(calls, connect.calls);
    // A name is added per Release, so a spare AddRef and Release pair would show up here although
    // the count still came out at zero.
    EXPECT_EQ((std::vector<std::string>{"ribbon", "extensibility", "dispatch", "unknown"}), connect.releases);
    EXPECT_EQ(0, connect.references);
    EXPECT_EQ(1, runtime().releasedHandles);
    EXPECT_EQ(ToUtf8(FromUtf8(assembly)), ToUtf8(runtime().assemblyPaths.at(0)));
}

// With the switch off the trace key itself must be absent; a key without values would fail too.
TEST_F(TypicalStartTest, SwitchOffGivesTheSameResultsAndWritesNothing) {
    SetSwitch(DOCX_SPEC, false);
    EXPECT_EQ((WordStartOutcome{std::vector<HRESULT>(12, S_OK), WIDE("<customUI/>")}), PlayWordStart());
    EXPECT_FALSE(KeyPresent(GetNativeTraceSubKey(DOCX_SPEC)));
}

TEST_F(TypicalStartTest, DllStaysInUseWhileTheShimLives) {
    ComPtr<IDTExtensibility2> addin = CreateShim();
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());
    // Gives up the only reference the test holds, so the second answer has to be asked for after
    // this line.
    addin.reset();
    EXPECT_EQ(S_OK, DllCanUnloadNow());
}

}  // namespace

}  // namespace kestrane
