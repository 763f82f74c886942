/*
 * Turns the latest traced step into a short state word and a sentence for the user.
 * JudgeLatestStep tests its inputs in a fixed order, from no step at all, through errors and
 * shutdown, to a loaded add-in, and the first test that holds decides. Failed steps are explained
 * by looking the stage up in a table of messages, and whatever no test claims is reported as
 * stopped after that step. Nothing is kept between calls, so the answer depends on the four
 * arguments alone.
 */
#include "tools/kestrane-diag/verdict.h"

namespace diag {
namespace {

struct StageMeaning {
    const char* stage;
    const char* failure;  // what an ERROR at this stage means
};

// Searched by exact stage name, so a stage spelled differently here from the trace gets the
// general message instead.
constexpr StageMeaning kFailures[] = {
    {"dll_get_class_object", "Office could not get the class factory"},
    {"class_factory_create_instance", "the add-in object could not be created"},
    {"managed_load_missing_assembly", "the managed add-in assembly is missing beside the DLL"},
    {"managed_load_assembly", "the managed add-in assembly did not load"},
    {"managed_load_type", "the Connect type was not found in the managed assembly"},
    {"managed_load_instance", "the Connect object could not be created"},
    {"managed_load_unknown", "the Connect object gave no COM IUnknown"},
    {"managed_qi_idtextensibility2", "the Connect object does not implement IDTExtensibility2"},
    {"managed_qi_ribbon", "the Connect object does not implement IRibbonExtensibility"},
    {"managed_qi_idispatch", "the Connect object does not implement IDispatch"},
    {"managed_load_exception", "the managed runtime raised an error during activation"},
    {"on_connection", "the add-in's OnConnection returned a failure"},
    {"on_disconnection", "the add-in's OnDisconnection returned a failure"},
    {"on_startup_complete", "the add-in's OnStartupComplete returned a failure"},
    {"on_begin_shutdown", "the add-in's OnBeginShutdown returned a failure"},
    {"get_custom_ui", "the ribbon XML could not be provided"},
    {"idispatch_gettypeinfocount", "a ribbon callback lookup failed"},
    {"idispatch_gettypeinfo", "a ribbon callback lookup failed"},
    {"idispatch_getids", "a ribbon callback name was not found"},
    {"idispatch_invoke", "a ribbon callback failed"},
};

bool IsOneOf(const std::string& stage, std::initializer_list<const char*> stages) {
    for (const char* candidate : stages)
        if (stage == candidate) return true;
    return false;
}

}  // namespace

// For example, stage "managed_load_type" with status "ERROR" gives the state "failed" and the text
// "loading stopped at managed_load_type: the Connect type was not found in the managed assembly".
Verdict JudgeLatestStep(const std::string& stage, const std::string& status, bool switchOn, const std::string& hostTag) {
    if (stage.empty()) {
        if (!switchOn)
            return {"not_traced", "no step recorded; diagnostics are off: run `kestrane-diag enable " + hostTag +
                                      "`, start Office and look again"};
        return {"not_traced", "no step recorded although diagnostics are on: Office has not loaded the DLL since "
                              "(check the class registration and LoadBehavior below)"};
    }
    // Must come before the stage tests below: on_disconnection with ERROR is a failure, not a
    // shutdown.
    if (status == "ERROR") {
        for (const auto& meaning : kFailures)
            if (stage == meaning.stage) return {"failed", "loading stopped at " + stage + ": " + meaning.failure};
        return {"failed", "loading stopped at " + stage + " with an error"};
    }
    const std::string latest = " (latest step " + stage + " " + status + ")";
    // Tested before SUCCESS, or a successful on_disconnection would be told as "loaded".
    if (IsOneOf(stage, {"on_begin_shutdown", "on_disconnection"}))
        return {"shut_down", "the add-in ran and Office was shutting it down" + latest};
    // These steps are traced only once activation has succeeded.
    if (status == "SUCCESS" ||
        IsOneOf(stage, {"on_connection", "get_custom_ui", "idispatch_getids", "idispatch_invoke"}))
        return {"loaded", "the managed add-in is loaded and Office is calling it" + latest};
    // Reached by a status other than ERROR and SUCCESS at a stage not named in the tests above,
    // such as on_startup_complete.
    return {"stopped_after", "the latest step is " + stage + " (" + status +
                                 "): nothing after it was recorded, so Office has not made the next call yet, "
                                 "or the process ended during it"};
}

}  // namespace diag
