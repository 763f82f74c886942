#pragma once
// What the task pane add-in's control tells about itself
// (tests/e2e/addins/TaskPaneControl.cs), declared here from its C# source:
// the note its Connect left at OnConnection, its application domain and the
// assembly file it came from.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/win32.h"

namespace kestrane {

struct IPaneControlProbe : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE ConnectionNote(BSTR* note) = 0;
    virtual HRESULT STDMETHODCALLTYPE DomainId(int32_t* id) = 0;
    virtual HRESULT STDMETHODCALLTYPE AssemblyLocation(BSTR* location) = 0;
};

inline constexpr IID IID_IPaneControlProbe = {
    0x6A3C1E52, 0x0B7D, 0x4F19, {0x8C, 0x2E, 0x5D, 0x4B, 0x3A, 0x29, 0x1E, 0x08}};

struct PaneControlReading {
    std::string connectionNote;
    int32_t domainId = -1;
    std::filesystem::path assemblyLocation;

    // The note the Connect leaves when Office connects it at startup, in
    // this control's domain.
    std::string StartupNote() const { return "OnConnection mode=1 domain=" + std::to_string(domainId); }
};

// Reads every answer through the probe's vtable; a failed call is a test
// failure and gives nothing.
std::optional<PaneControlReading> ReadPaneControl(IUnknown* control);

// The connection note as a script asks for it, through the control's
// IDispatch: GetIDsOfNames, then Invoke. The code of the first call that
// failed, else the text.
struct DispatchedNote {
    HRESULT hr = S_OK;
    std::string note;
};
DispatchedNote NoteThroughDispatch(IUnknown* control);

}  // namespace kestrane
