#include "tools/kestrane-diag/smoke/pane_control.h"

#include <filesystem>
#include <system_error>

#include "tools/kestrane-diag/cli/tool_paths.h"

namespace kestrane::diag {
namespace {

// The same file, whatever the spelling: case, links, relative parts.
bool SameFile(const WString& a, const WString& b) {
    std::error_code error;
    return std::filesystem::equivalent(FileSystemPath(a), FileSystemPath(b), error) && !error;
}

}  // namespace

PaneControl CreatePaneControl(const ControlSource& source, const WString& axId, ComPtr<IUnknown>& control) {
    control.reset();
    PaneControl made;
    const RegisteredClass found = source.findClass != nullptr ? (*source.findClass)(axId) : RegisteredClass{};
    if (!found.clsid) {
        // What CLSIDFromProgID answers for an id it does not know.
        made.hr = CO_E_CLASSSTRING;
        return made;
    }
    made.clsid = found.clsidText;
    if (!found.module || found.module->empty()) {
        made.origin = ControlOrigin::NoServer;
        made.hr = REGDB_E_CLASSNOTREG;
        return made;
    }
    made.registeredModule = ToUtf8(*found.module, LoneSurrogate::Replace);
    if (!SameFile(*found.module, source.modulePath)) {
        // Office would load that DLL; smoke plays only the one it was given.
        made.origin = ControlOrigin::OtherModule;
        made.hr = E_FAIL;
        return made;
    }
    made.origin = ControlOrigin::NotCreated;
    ComPtr<IClassFactory> factory;
    made.hr = source.getClassObject(*found.clsid, IID_IClassFactory, factory.put_void());
    // A refusal hands over no reference, whatever it left in the slot.
    if (FAILED(made.hr)) factory.detach();
    if (!factory) {
        made.failedCall = "DllGetClassObject";
        if (SUCCEEDED(made.hr)) made.hr = E_NOINTERFACE;
        return made;
    }
    made.hr = factory->CreateInstance(nullptr, IID_IUnknown, control.put_void());
    if (FAILED(made.hr)) control.detach();
    if (!control) {
        made.failedCall = "IClassFactory::CreateInstance";
        if (SUCCEEDED(made.hr)) made.hr = E_NOINTERFACE;
        // Read now: the DLL's later steps overwrite what it suggested.
        if (source.readNextStep != nullptr) made.dllNextStep = (*source.readNextStep)(made.hr);
        return made;
    }
    made.origin = ControlOrigin::ThisModule;
    return made;
}

}  // namespace kestrane::diag
