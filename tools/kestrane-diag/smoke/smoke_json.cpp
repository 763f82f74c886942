/*
 * Writes a finished smoke run and its root cause as fields of a JSON entry that the caller owns.
 * AddSmokeJson sets the fields and takes the nested lists from one builder each, which share the
 * helpers for codes, code names and times. An absent code or root cause is written as null with
 * its key still present, so a reader finds the same keys however far the run got.
 */
#include "tools/kestrane-diag/smoke/smoke_json.h"

#include <cmath>

#include "tools/kestrane-diag/cli/result_names.h"

namespace kestrane::diag {
namespace {

// The cast keeps the bits of a negative HRESULT: E_FAIL reaches HexCode as 0x80004005. An empty
// optional becomes null, so that a call without a code is not mistaken for S_OK.
Json CodeJson(std::optional<HRESULT> hr) { return hr ? Json(HexCode(static_cast<uint32_t>(*hr))) : Json(); }
Json CodeNameJson(std::optional<HRESULT> hr) { return OrNull(hr ? HResultName(*hr) : nullptr); }

// To the microsecond, as the text prints it; a time that is no number is null.
Json Milliseconds(double milliseconds) {
    if (!std::isfinite(milliseconds)) return nullptr;
    // For example, 1.23456 becomes 1234.56, rounds to 1235 and is written as 1.235.
    return std::round(milliseconds * 1000.0) / 1000.0;
}

Json StepsJson(const std::vector<SmokeStep>& steps) {
    Json list = Json::array();
    for (const auto& step : steps) {
        // `failed` does not follow from `hresult`: a DllCanUnloadNow that answers S_FALSE has a
        // success code and is still marked failed.
        list.push_back({{"call", step.call},
                        {"hresult", CodeJson(step.hr)},
                        {"hresultName", CodeNameJson(step.hr)},
                        {"milliseconds", Milliseconds(step.milliseconds)},
                        {"note", step.note},
                        {"failed", step.failed},
                        {"skipped", step.skipped}});
    }
    return list;
}

Json CallbacksJson(const std::vector<RibbonCallback>& callbacks) {
    Json list = Json::array();
    for (const auto& callback : callbacks) {
        // 0 is a valid DISPID as well as the field's default, so the number is written only after
        // a successful lookup and is null otherwise.
        list.push_back({{"name", callback.name},
                        {"namedBy", callback.namedBy},
                        {"fromXml", callback.fromXml},
                        {"known", callback.Known()},
                        {"dispid", callback.Known() ? Json(callback.dispid) : Json()},
                        {"hresult", CodeJson(callback.lookup)},
                        {"hresultName", CodeNameJson(callback.lookup)}});
    }
    return list;
}

// These strings are part of the output format, so renaming an enumerator must leave them as they
// are.
const char* OriginName(ControlOrigin origin) {
    switch (origin) {
    case ControlOrigin::ThisModule: return "this_dll";
    case ControlOrigin::NotRegistered: return "not_registered";
    case ControlOrigin::NoServer: return "no_inproc_server";
    case ControlOrigin::OtherModule: return "other_dll";
    case ControlOrigin::NotCreated: return "not_created";
    }
    // Reached only by a value outside the enumeration. An enumerator added without a case of its
    // own would also be reported this way.
    return "not_created";
}

const char* FactoryName(PaneFactoryState state) {
    switch (state) {
    case PaneFactoryState::NotOffered: return "not_offered";
    case PaneFactoryState::Refused: return "refused";
    case PaneFactoryState::Given: return "given";
    }
    return "not_offered";
}

Json TaskPanesJson(const TaskPaneSummary& summary) {
    Json panes = Json::array();
    for (const auto& pane : summary.panes) {
        // The control's fields are filled as far as its creation got. A class with no server has a
        // clsid but no registered DLL and no failed call, and the empty strings are written as
        // null.
        const PaneControl& control = pane.control;
        panes.push_back(
            {{"progId", pane.axId},
             {"title", pane.title},
             {"visible", pane.visible},
             {"failed", pane.Failed()},
             {"control",
              {{"origin", OriginName(control.origin)},
               {"clsid", control.clsid.empty() ? Json() : Json(control.clsid)},
               {"registeredDll", control.registeredModule.empty() ? Json() : Json(control.registeredModule)},
               {"failedCall", control.failedCall.empty() ? Json() : Json(control.failedCall)},
               {"hresult", CodeJson(control.hr)},
               {"hresultName", CodeNameJson(control.hr)}}},
             {"unknownMembers", pane.unknownMembers}});
    }
    return {{"hostHasTaskPanes", summary.hostHasTaskPanes},
            {"factory", FactoryName(summary.factory)},
            {"panes", std::move(panes)}};
}

}  // namespace

// Assigning by key replaces a field of the same name and leaves the other fields of `entry` alone.
void AddSmokeJson(const SmokeResult& result, const std::optional<RootCause>& cause, Json& entry) {
    entry["calls"] = StepsJson(result.steps);
    entry["ribbonXml"] = OrNull(result.ribbonXml);
    entry["ribbonXmlError"] = result.xmlError ? Json{{"line", result.xmlError->line},
                                                     {"column", result.xmlError->column},
                                                     {"reason", result.xmlError->reason}}
                                              : Json();
    entry["callbacks"] = CallbacksJson(result.callbacks);
    entry["taskPanes"] = TaskPanesJson(result.taskPanes);
    entry["rootCause"] = cause ? Json{{"stage", cause->stage},
                                      {"hresult", CodeJson(cause->hr)},
                                      {"hresultName", CodeNameJson(cause->hr)},
                                      {"text", cause->text},
                                      {"nextStep", cause->nextStep}}
                               : Json();
}

}  // namespace kestrane::diag
