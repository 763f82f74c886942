/*
 * Plays the calls Office makes on a COM add-in, from loading its DLL to asking whether it may be
 * unloaded, and lists how each one went. PlayOfficeStart owns the list of steps and loads the
 * module; PlayWithModule then makes the calls in order, and Session times them and appends to that
 * list by reference. A failing result code is recorded but does not end the run: only a missing
 * module, export or class factory does, while a missing object or ribbon interface turns its
 * dependent calls into skipped steps.
 */
#include "tools/kestrane-diag/smoke_session.h"

#include <chrono>

#include "platform/com_ptr.h"
#include "platform/module_loader.h"
#include "platform/unique_bstr.h"
#include "hosts/office_interfaces.h"

namespace diag {
namespace {

using GetClassObjectFunction = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
using CanUnloadNowFunction = HRESULT(WINAPI*)();

class Session {
public:
    // Keeps a reference to the caller's vector, so the vector must outlive the session.
    explicit Session(std::vector<SmokeStep>& steps) : steps_(steps) {}

    // Times `call`, records its code and gives it back.
    template <typename Call>
    HRESULT Run(const char* name, Call call) {
        auto start = Clock::now();
        HRESULT hr = call();
        // Added only after the call has returned, and timed before the push, so recording costs
        // nothing in the measurement. The reference holds until the next step is added.
        SmokeStep& step = Add(name, MillisecondsSince(start));
        step.hr = hr;
        step.failed = FAILED(hr);
        return hr;
    }

    // Gives back the one reference `pointer` holds and records the count left.
    template <typename Interface>
    ULONG Release(const char* name, ComPtr<Interface>& pointer) {
        auto start = Clock::now();
        // detach() empties the ComPtr first, so its destructor does not release the same reference
        // again. The pointer must not be null; callers test it before they come here.
        ULONG left = pointer.detach()->Release();
        Add(name, MillisecondsSince(start)).note = "reference count now " + std::to_string(left);
        return left;
    }

    // The last step's note; marks it failed when `failed`.
    void Note(std::string note, bool failed = false) {
        // Replaces whatever note the step had, and needs at least one step. The failure flag is
        // only ever raised here, so a failed result code from Run stays failed.
        steps_.back().note = std::move(note);
        steps_.back().failed |= failed;
    }

    // A step without a result code.
    void Record(const char* name, double milliseconds, std::string note, bool failed) {
        SmokeStep& step = Add(name, milliseconds);
        step.note = std::move(note);
        step.failed = failed;
    }

    // Keeps a call that could not be made visible in the list, with its reason, instead of
    // dropping it.
    void Skip(const char* name, const char* reason) {
        SmokeStep& step = Add(name, 0);
        step.note = reason;
        step.skipped = true;
    }

    using Clock = std::chrono::steady_clock;
    static double MillisecondsSince(Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

private:
    // The reference points into the vector and is invalid once another step is pushed, so callers
    // fill it in at once.
    SmokeStep& Add(const char* name, double milliseconds) {
        SmokeStep step;
        step.call = name;
        step.milliseconds = milliseconds;
        steps_.push_back(std::move(step));
        return steps_.back();
    }

    std::vector<SmokeStep>& steps_;
};

void PlayWithModule(Session& session, const SmokeOptions& options, const UniqueModule& module) {
    auto getClassObject = reinterpret_cast<GetClassObjectFunction>(GetExport(module, "DllGetClassObject"));
    auto canUnloadNow = reinterpret_cast<CanUnloadNowFunction>(GetExport(module, "DllCanUnloadNow"));
    // Both exports are checked before the first call, so no object is created that could not be
    // followed by DllCanUnloadNow.
    if (getClassObject == nullptr || canUnloadNow == nullptr) {
        session.Record("find exports", 0,
                       std::string("the module does not export ") +
                           (getClassObject == nullptr ? "DllGetClassObject" : "DllCanUnloadNow"),
                       true);
        return;
    }
    SAFEARRAY* custom = nullptr;  // Office passes an empty array; the add-in must not rely on it
    ComPtr<IDTExtensibility2> addin;
    {
        ComPtr<IClassFactory> factory;
        session.Run("DllGetClassObject",
                    [&] { return getClassObject(options.host->spec->clsid, IID_IClassFactory, factory.put_void()); });
        // Tests the pointer rather than the result code: a call that reports success but hands out
        // nothing also fails here.
        if (!factory) {
            session.Note("no class factory", true);
            session.Skip("IClassFactory::CreateInstance", "no class factory");
            return;
        }
        session.Run("IClassFactory::CreateInstance",
                    [&] { return factory->CreateInstance(nullptr, IID_IDTExtensibility2, addin.put_void()); });
        if (!addin) session.Note("no object", true);
        // Released whether or not an object came out, since a factory still held could keep
        // DllCanUnloadNow from answering S_OK.
        session.Release("IClassFactory::Release", factory);
    }
    if (addin) {
        // The application and add-in instance are null, so the add-in has to get through
        // connection without an Office object model.
        session.Run("IDTExtensibility2::OnConnection",
                    [&] { return addin->OnConnection(nullptr, ext_cm_Startup, nullptr, &custom); });
        session.Run("IDTExtensibility2::OnAddInsUpdate", [&] { return addin->OnAddInsUpdate(&custom); });
        session.Run("IDTExtensibility2::OnStartupComplete", [&] { return addin->OnStartupComplete(&custom); });

        ComPtr<IRibbonExtensibility> ribbon;
        session.Run("QueryInterface(IRibbonExtensibility)",
                    [&] { return addin->QueryInterface(IID_IRibbonExtensibility, ribbon.put_void()); });
        if (ribbon) {
            UniqueBstr ribbonId(SysAllocString(options.host->ribbonId));
            UniqueBstr xml;
            session.Run("IRibbonExtensibility::GetCustomUI", [&] { return ribbon->GetCustomUI(ribbonId.get(), xml.put()); });
            session.Note(xml ? std::to_string(SysStringLen(xml.get())) + " characters of ribbon XML" : "no ribbon XML");

            // A copy, because GetIDsOfNames takes pointers to writable strings and the options are
            // const.
            WString name = options.callbackName;
            LPOLESTR names[] = {name.data()};
            DISPID dispid = -1;
            HRESULT hr = session.Run("IDispatch::GetIDsOfNames",
                                     [&] { return ribbon->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid); });
            session.Note(ToUtf8(name) + (SUCCEEDED(hr) ? " is DISPID " + std::to_string(dispid) : " is not known"));
            // The ribbon interface belongs to the same object, so its reference must go before the
            // final release can reach 0.
            session.Release("IRibbonExtensibility::Release", ribbon);
        } else {
            session.Skip("IRibbonExtensibility::GetCustomUI", "no ribbon interface");
            session.Skip("IDispatch::GetIDsOfNames", "no ribbon interface");
        }
        session.Run("IDTExtensibility2::OnBeginShutdown", [&] { return addin->OnBeginShutdown(&custom); });
        session.Run("IDTExtensibility2::OnDisconnection",
                    [&] { return addin->OnDisconnection(ext_dm_HostShutdown, &custom); });
        ULONG left = session.Release("IDTExtensibility2::Release (final)", addin);
        // Replaces the note Release wrote. With one reference left over, the step reads "reference
        // count now 1: the object leaks" and is marked failed.
        if (left != 0) session.Note("reference count now " + std::to_string(left) + ": the object leaks", true);
    } else {
        session.Skip("IDTExtensibility2 calls", "no object");
    }
    HRESULT hr = session.Run("DllCanUnloadNow", [&] { return canUnloadNow(); });
    // S_FALSE is a success code, so Run does not mark it as failed; the comparison with S_OK does.
    if (hr != S_OK) session.Note("the module still counts live objects or locks", true);
}

}  // namespace

std::vector<SmokeStep> PlayOfficeStart(const SmokeOptions& options) {
    std::vector<SmokeStep> steps;
    Session session(steps);
    // Declared before the module, so it is destroyed after it.
    ComApartment apartment;
    std::string error;
    auto start = Session::Clock::now();
    UniqueModule module = LoadModule(options.modulePath, error);
    // The loader's error text becomes the note. If loading failed, this is the only step returned.
    session.Record("load module", Session::MillisecondsSince(start), error, !module);
    if (module) PlayWithModule(session, options, module);
    return steps;
}

}  // namespace diag
