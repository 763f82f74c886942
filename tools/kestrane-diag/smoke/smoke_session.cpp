/*
 * Plays an Office host's start and shutdown against one add-in DLL and records the calls as timed
 * steps. PlayOfficeStart loads the DLL; PlayWithModule then gets the class factory and the add-in
 * object, connects it, offers the pane factory, checks the ribbon, and shuts down. Session appends
 * the steps to the result's own list, to which the task pane ledger is given access as well. A
 * failed call is recorded and the play goes on as far as it has an object to call, so one fault
 * can leave several failed steps and their order matters to whoever looks for the cause.
 */
#include "tools/kestrane-diag/smoke/smoke_session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>

#include "hosts/office_interfaces.h"
#include "platform/com_ptr.h"
#include "platform/module_loader.h"
#include "platform/unique_bstr.h"
#include "tools/kestrane-diag/smoke/pane_control.h"
#include "tools/kestrane-diag/smoke/task_pane_standins.h"

namespace kestrane::diag {
namespace {

using CanUnloadNowFunction = HRESULT(WINAPI*)();

// Appends to a step list it does not own, which must outlive it. Note changes the last step, so it
// has to follow the call it describes before anything else is recorded.
class Session {
public:
    explicit Session(std::vector<SmokeStep>& steps) : steps_(steps) {}

    // Times `call`, records its code and gives it back.
    template <typename Call>
    HRESULT Run(const char* name, Call call) {
        auto start = Clock::now();
        HRESULT hr = call();
        // The step is added once the call has returned, so during the call the list's size is the
        // index this step will get: with 3 steps recorded, the running call becomes index 3.
        // FindRootCause depends on this when it sets panes against steps.
        Record(name, MillisecondsSince(start), hr);
        return hr;
    }

    // A call the caller timed, with its code.
    void Record(const char* name, double milliseconds, HRESULT hr) {
        SmokeStep& step = Add(name, milliseconds);
        step.hr = hr;
        step.failed = FAILED(hr);
    }

    // Gives back the one reference `pointer` holds and records the count left.
    template <typename Interface>
    ULONG Release(const char* name, ComPtr<Interface>& pointer) {
        auto start = Clock::now();
        // detach empties `pointer` first, so its destructor does not release a second time. The
        // pointer must not be null.
        ULONG left = pointer.detach()->Release();
        Add(name, MillisecondsSince(start)).note = "reference count now " + std::to_string(left);
        return left;
    }

    // The last step's note; marks it failed when `failed`.
    void Note(std::string note, bool failed = false) {
        steps_.back().note = std::move(note);
        // A note can add a failure but not clear one that the result code has already set.
        steps_.back().failed |= failed;
    }

    // A step without a result code.
    void Record(const char* name, double milliseconds, std::string note, bool failed) {
        SmokeStep& step = Add(name, milliseconds);
        step.note = std::move(note);
        step.failed = failed;
    }

    // The `skipped` mark keeps FindRootCause from counting a skipped GetIDsOfNames as the lookup
    // of a callback.
    void Skip(const char* name, const char* reason) {
        SmokeStep& step = Add(name, 0);
        step.note = reason;
        step.skipped = true;
    }

    using Clock = std::chrono::steady_clock;
    // A steady clock does not go back, so setting the system time during a call cannot make its
    // duration negative.
    static double MillisecondsSince(Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

private:
    // The reference returned is good only until the next step is added, since push_back may move
    // the list.
    SmokeStep& Add(const char* name, double milliseconds) {
        SmokeStep step;
        step.call = name;
        step.milliseconds = milliseconds;
        steps_.push_back(std::move(step));
        return steps_.back();
    }

    std::vector<SmokeStep>& steps_;
};

// What Office passes a button's onAction: the ribbon control, an IDispatch.
// On the heap with a count of its own, since the managed side may hold it
// until its finaliser runs.
class RibbonControlStandIn final : public IDispatch {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IDispatch)) return E_NOINTERFACE;
        *out = static_cast<IDispatch*>(this);
        // The caller receives a reference of its own and has to release it.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is taken once, from the atomic decrement itself. Reading the member again
        // could see another thread's change, or an object already deleted.
        const long left = --references_;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }
    // A count of 0 tells callers that there is no type information, in line with GetTypeInfo's
    // E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // A callback that binds late to a member of the control, such as its id, gets this refusal.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    // Starts at 1 for the creator, whose reference Click takes over with attach.
    std::atomic<long> references_{1};
};

// The click: Invoke(dispid, DISPATCH_METHOD) with the control as the one argument.
void Click(Session& session, IDispatch* dispatch, DISPID dispid, const std::string& name) {
    ComPtr<IDispatch> control;
    control.attach(new (std::nothrow) RibbonControlStandIn);
    if (!control) {
        session.Record("IDispatch::Invoke", 0, "no memory for the ribbon control", true);
        return;
    }
    VARIANT argument{};
    argument.vt = VT_DISPATCH;
    // The argument borrows the reference `control` holds, without an AddRef, so it must not be
    // cleared as a VARIANT. `control` lives until after Invoke; a callee that keeps the object
    // adds a reference of its own.
    argument.pdispVal = control.get();
    DISPPARAMS parameters{&argument, nullptr, 1, 0};
    VARIANT result{};
    EXCEPINFO exception{};
    UINT argErr = 0;
    HRESULT hr = session.Run("IDispatch::Invoke", [&] {
        return dispatch->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &parameters, &result, &exception, &argErr);
    });
    // The callee allocates these strings and the caller has to free them, including the two that
    // are not shown.
    UniqueBstr description(exception.bstrDescription);
    UniqueBstr source(exception.bstrSource);
    UniqueBstr helpFile(exception.bstrHelpFile);
    if (result.vt == VT_BSTR) SysFreeString(result.bstrVal);
    std::string note = name + (SUCCEEDED(hr) ? " clicked" : " failed");
    // EXCEPINFO is filled in only for DISP_E_EXCEPTION, so the description is not used with
    // another code. It is read by its stored length.
    if (hr == DISP_E_EXCEPTION && description)
        note += ": " + ToUtf8(WStringView(description.get(), SysStringLen(description.get())));
    if (hr == E_NOTIMPL)
        note += ": the runtime's COM wrapper does not carry out IDispatch::Invoke (as Mono's own on Linux)";
    session.Note(note);
}

// "N characters of ribbon XML", and what reading it found.
std::string XmlNote(const SmokeResult& result, size_t characters) {
    std::string note = std::to_string(characters) + " characters of ribbon XML";
    if (result.xmlError)
        return note + ", not well-formed at line " + std::to_string(result.xmlError->line) + ", column " +
               std::to_string(result.xmlError->column) + ": " + result.xmlError->reason;
    // The note is written before a name from the command line joins the list, so the count covers
    // the XML's callbacks alone.
    return note + " naming " + std::to_string(result.callbacks.size()) + " callback(s)";
}

// GetIDsOfNames for one callback, as Office asks before its first call.
void LookUp(Session& session, IDispatch* dispatch, RibbonCallback& callback) {
    // GetIDsOfNames takes pointers to writable strings, so the name is copied into a local that
    // lives through the call.
    WString name = FromUtf8(callback.name);
    LPOLESTR names[] = {name.data()};
    DISPID dispid = -1;
    callback.lookup = session.Run("IDispatch::GetIDsOfNames",
                                  [&] { return dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid); });
    if (callback.Known()) {
        callback.dispid = dispid;
        session.Note(callback.name + " is DISPID " + std::to_string(dispid));
        return;
    }
    // Any other failure is the add-in's, not the name's.
    if (callback.lookup != DISP_E_UNKNOWNNAME) {
        // The code stays in `lookup`, and because it is not DISP_E_UNKNOWNNAME the root cause is
        // worded as a failed call instead of a missing method.
        session.Note(callback.name + " could not be looked up");
        return;
    }
    std::string note = callback.name + " is not known";
    if (callback.fromXml) note += ": Office would ignore it (" + callback.namedBy.front() + ")";
    session.Note(note);
}

// The callback a click invokes: the one named on the command line, else the XML's first onAction.
RibbonCallback* ClickTarget(SmokeResult& result, const SmokeOptions& options) {
    // A given name has to match exactly, and there is no falling back to the XML when it does not.
    // Without a name, a list of "GetText" used by getLabel and then "Go" used by onAction gives
    // "Go". The pointer returned refers into result.callbacks, which must not grow while it is in
    // use.
    const std::string named = ToUtf8(options.callbackName);
    for (auto& callback : result.callbacks) {
        if (!named.empty()) {
            if (callback.name == named) return &callback;
            continue;
        }
        for (const auto& use : callback.namedBy)
            if (use.rfind("onAction of ", 0) == 0) return &callback;
    }
    return nullptr;
}

// The ribbon as Office takes it: the XML, then each callback it names looked up.
void CheckRibbon(Session& session, SmokeResult& result, const SmokeOptions& options, IRibbonExtensibility* ribbon) {
    UniqueBstr ribbonId(SysAllocString(options.host->ribbonId));
    UniqueBstr xml;
    session.Run("IRibbonExtensibility::GetCustomUI", [&] { return ribbon->GetCustomUI(ribbonId.get(), xml.put()); });
    if (xml) {
        // SysStringLen gives the stored length, so a null character inside the text does not cut
        // it short.
        const WStringView text(xml.get(), SysStringLen(xml.get()));
        result.ribbonXml = ToUtf8(text, LoneSurrogate::Replace);
        XmlDocument document = ParseXml(text);
        if (document.parsed) result.callbacks = CallbacksOf(document);
        else result.xmlError = document.error;
        // Marks the GetCustomUI step failed when the XML cannot be parsed, even though the call
        // succeeded. Without that mark FindRootCause would pass over the step and the XML error
        // with it.
        session.Note(XmlNote(result, text.size()), !document.parsed);
    } else {
        // Returning no XML is not a failure in itself; the step is failed only if its result code
        // says so.
        session.Note("no ribbon XML");
    }
    // A name the XML also holds is not added again, so it keeps the entry that tells where it is
    // used. Otherwise it joins at the end, with `fromXml` false and no places.
    const std::string named = ToUtf8(options.callbackName);
    if (!named.empty() && std::none_of(result.callbacks.begin(), result.callbacks.end(),
                                       [&](const RibbonCallback& callback) { return callback.name == named; }))
        result.callbacks.push_back({named, {}, false, std::nullopt, 0});
    if (result.callbacks.empty())
        session.Skip("IDispatch::GetIDsOfNames", !xml              ? "no ribbon XML to name a callback"
                                                 : result.xmlError ? "the ribbon XML could not be read"
                                                                   : "the ribbon XML names no callback");
    // One lookup step per entry, in list order: FindRootCause finds the callback of a failed
    // lookup by counting these steps.
    for (auto& callback : result.callbacks) LookUp(session, ribbon, callback);
    if (!options.click) return;
    RibbonCallback* target = ClickTarget(result, options);
    if (target == nullptr) session.Skip("IDispatch::Invoke", "no onAction callback to click");
    else if (!target->Known()) session.Skip("IDispatch::Invoke", "the callback is not known");
    else Click(session, ribbon, target->dispid, target->name);
}

// Office hands its pane factory to an add-in object that answers the
// consumer face, right after OnConnection. Office asks every add-in; for a
// host without task panes the refusal is expected and no step of the run.
void OfferTaskPaneFactory(Session& session, SmokeResult& result, IDTExtensibility2* addin, TaskPaneLedger& ledger) {
    ComPtr<ICustomTaskPaneConsumer> consumer;
    // Timed by hand instead of through Run, because the answer decides whether the query becomes a
    // step at all.
    auto start = Session::Clock::now();
    const HRESULT hr = addin->QueryInterface(IID_ICustomTaskPaneConsumer, consumer.put_void());
    const double milliseconds = Session::MillisecondsSince(start);
    // A refusal hands over no reference, whatever it left in the slot.
    if (FAILED(hr)) consumer.detach();
    if (!consumer) result.taskPanes.factory = PaneFactoryState::Refused;
    // Both conditions are needed: an add-in that does answer is given the factory even for a host
    // without task panes, and its calls are recorded.
    if (!consumer && !result.taskPanes.hostHasTaskPanes) return;
    session.Record("QueryInterface(ICustomTaskPaneConsumer)", milliseconds, hr);
    // The explicit failure mark below covers a success code that came with an empty slot, which
    // Record alone would leave as a passed step.
    if (!consumer) {
        session.Note(
            "the host has task panes, but the object does not answer ICustomTaskPaneConsumer: Office "
            "would hand it no pane factory",
            true);
        return;
    }
    ICTPFactory* factory = ledger.Factory();
    if (factory == nullptr) {
        session.Record("ICustomTaskPaneConsumer::CTPFactoryAvailable", 0, "no memory for the stand-in pane factory",
                       true);
        return;
    }
    session.Run("ICustomTaskPaneConsumer::CTPFactoryAvailable", [&] { return consumer->CTPFactoryAvailable(factory); });
    session.Note("with a stand-in for Office's pane factory");
    // Set whatever CTPFactoryAvailable returned; a failure of that call shows in its own step.
    result.taskPanes.factory = PaneFactoryState::Given;
}

void PlayWithModule(Session& session, SmokeResult& result, const SmokeOptions& options, const UniqueModule& module) {
    auto getClassObject = reinterpret_cast<GetClassObjectFunction>(GetExport(module, "DllGetClassObject"));
    auto canUnloadNow = reinterpret_cast<CanUnloadNowFunction>(GetExport(module, "DllCanUnloadNow"));
    // Both exports are required before anything is called, since the play begins with one and ends
    // with the other. When both are missing, the message names DllGetClassObject.
    if (getClassObject == nullptr || canUnloadNow == nullptr) {
        session.Record("find exports", 0,
                       std::string("the module does not export ") +
                           (getClassObject == nullptr ? "DllGetClassObject" : "DllCanUnloadNow"),
                       true);
        return;
    }
    SAFEARRAY* custom = nullptr;  // Office passes an empty array; the add-in must not rely on it
    // Holds pointers into `options`, and the ledger's function refers to this object, so it is
    // declared first and destroyed after the ledger.
    const ControlSource controls{options.findClass ? &options.findClass : nullptr, options.modulePath, getClassObject,
                                 options.readNextStep ? &options.readNextStep : nullptr};
    TaskPaneLedger ledger([&controls](const WString& axId,
                                      ComPtr<IUnknown>& control) { return CreatePaneControl(controls, axId, control); },
                          result.steps);
    ComPtr<IDTExtensibility2> addin;
    {
        // The factory lives in a block of its own, so that no reference to it is left when
        // DllCanUnloadNow is asked at the end.
        ComPtr<IClassFactory> factory;
        session.Run("DllGetClassObject",
                    [&] { return getClassObject(options.host->clsid, IID_IClassFactory, factory.put_void()); });
        if (!factory) {
            session.Note("no class factory", true);
            session.Skip("IClassFactory::CreateInstance", "no class factory");
            return;
        }
        session.Run("IClassFactory::CreateInstance",
                    [&] { return factory->CreateInstance(nullptr, IID_IDTExtensibility2, addin.put_void()); });
        // Marks the step failed even if CreateInstance returned a success code without an object.
        if (!addin) session.Note("no object", true);
        session.Release("IClassFactory::Release", factory);
    }
    if (addin) {
        // The results of the lifecycle calls are not tested here. A failing OnConnection is
        // recorded and the later calls are still made, so the object also goes through its
        // shutdown.
        session.Run("IDTExtensibility2::OnConnection",
                    [&] { return addin->OnConnection(nullptr, ext_cm_Startup, nullptr, &custom); });
        OfferTaskPaneFactory(session, result, addin.get(), ledger);
        session.Run("IDTExtensibility2::OnAddInsUpdate", [&] { return addin->OnAddInsUpdate(&custom); });
        session.Run("IDTExtensibility2::OnStartupComplete", [&] { return addin->OnStartupComplete(&custom); });

        ComPtr<IRibbonExtensibility> ribbon;
        session.Run("QueryInterface(IRibbonExtensibility)",
                    [&] { return addin->QueryInterface(IID_IRibbonExtensibility, ribbon.put_void()); });
        if (ribbon) {
            CheckRibbon(session, result, options, ribbon.get());
            // The ribbon is another reference to the add-in and has to go before the final
            // release, or the count there could not reach 0.
            session.Release("IRibbonExtensibility::Release", ribbon);
        } else {
            session.Skip("IRibbonExtensibility::GetCustomUI", "no ribbon interface");
            session.Skip("IDispatch::GetIDsOfNames", "no ribbon interface");
            if (options.click) session.Skip("IDispatch::Invoke", "no ribbon interface");
        }
        session.Run("IDTExtensibility2::OnBeginShutdown", [&] { return addin->OnBeginShutdown(&custom); });
        session.Run("IDTExtensibility2::OnDisconnection",
                    [&] { return addin->OnDisconnection(ext_dm_HostShutdown, &custom); });
        result.taskPanes.panes = ledger.Close();
        // The references taken for the pane consumer and the ribbon are gone by now, so this is
        // the last one held here, and a count above 0 means that something else still keeps the
        // object.
        ULONG left = session.Release("IDTExtensibility2::Release (final)", addin);
        if (left != 0) session.Note("reference count now " + std::to_string(left) + ": the object leaks", true);
    } else {
        session.Skip("IDTExtensibility2 calls", "no object");
    }
    HRESULT hr = session.Run("DllCanUnloadNow", [&] { return canUnloadNow(); });
    // S_FALSE, the usual "not yet", is a success code that Run does not mark as failed, so the
    // comparison is with S_OK and the mark is set here.
    if (hr != S_OK) session.Note("the module still counts live objects or locks", true);
}

}  // namespace

SmokeResult PlayOfficeStart(const SmokeOptions& options) {
    SmokeResult result;
    // Set before the play, because OfferTaskPaneFactory reads it to decide whether a refusal
    // counts as a failure.
    result.taskPanes.hostHasTaskPanes = HasTaskPanes(*options.host);
    Session session(result.steps);
    // Declared before the module and so destroyed after it: the DLL is let go while the apartment
    // still exists.
    ComApartment apartment;
    std::string error;
    auto start = Session::Clock::now();
    UniqueModule module = LoadModule(options.modulePath, error, &result.loadError);
    session.Record("load module", Session::MillisecondsSince(start), error, !module);
    // The step was recorded with a text and no code, so the loader's error is added here: 126, a
    // module not found, becomes 0x8007007E.
    if (result.loadError != 0) result.steps.back().hr = HRESULT_FROM_WIN32(result.loadError);
    // When the load fails, the result holds this one step, and LoadFailure words the cause from it
    // and `loadError`.
    if (module) PlayWithModule(session, result, options, module);
    return result;
}

}  // namespace kestrane::diag
