// The Connect object a managed add-in would be, native: IDTExtensibility2,
// IRibbonExtensibility and a working IDispatch, each on a face of its own
// (as distinct pointers, like IUnknown), so the journal shows through which
// interface every call and every release arrived. Results are scripted by the
// test; every call is journaled with its arguments exactly as they came.

#include <atomic>
#include <new>
#include <vector>

#include "tests/clr_standin/mscoree/standin.h"

namespace kestrane::standin {
namespace {

// Each face passes its tag with every call it forwards, so the shared methods of Connect know
// which pointer the caller used. The tag only shapes the journal text; the answers and the
// reference count do not depend on it.
enum class Face { Unknown, Dispatch, Extensibility, Ribbon };

// QueryInterface spells the same words by hand for out.face, so a change here has to be made there
// too, or one face would appear under two names in the journal.
const char* FaceName(Face face) {
    switch (face) {
    case Face::Unknown: return "unknown";
    case Face::Dispatch: return "dispatch";
    case Face::Extensibility: return "extensibility";
    case Face::Ribbon: return "ribbon";
    }
    return "?";
}

// The callbacks' type information, built by oleaut32; GetIDsOfNames resolves
// names through it and GetTypeInfo hands it out. Made once, kept for the process.
ITypeInfo* CallbackTypeInfo() {
    // The lambda runs on the first call only. A failure is remembered as well: the null stays for
    // the rest of the process, and GetTypeInfo and GetIDsOfNames then answer E_OUTOFMEMORY. The
    // reference CreateDispTypeInfo gives out belongs to this static and is not released.
    static ITypeInfo* typeInfo = [] {
        // The numbers 7 to 10 are vtable slots, counted on from the seven of IDispatch (0 to 6).
        // No call goes through them, as Invoke dispatches in RunCallback. The rows declare no
        // parameters although RunCallback takes any number of arguments, so this table is good for
        // looking up names, not for checking calls.
        static METHODDATA methods[] = {
            {const_cast<OLECHAR*>(L"Describe"), nullptr, kDescribeId, 7, CC_STDCALL, 0, DISPATCH_METHOD, VT_BSTR},
            {const_cast<OLECHAR*>(L"Fail"), nullptr, kFailId, 8, CC_STDCALL, 0, DISPATCH_METHOD, VT_EMPTY},
            {const_cast<OLECHAR*>(L"Update"), nullptr, kUpdateId, 9, CC_STDCALL, 0, DISPATCH_METHOD, VT_I4},
            {const_cast<OLECHAR*>(L"Reject"), nullptr, kRejectId, 10, CC_STDCALL, 0, DISPATCH_METHOD, VT_EMPTY},
        };
        static INTERFACEDATA data = {methods, static_cast<UINT>(std::size(methods))};
        ITypeInfo* made = nullptr;
        if (FAILED(CreateDispTypeInfo(&data, LOCALE_SYSTEM_DEFAULT, &made))) return static_cast<ITypeInfo*>(nullptr);
        return made;
    }();
    return typeInfo;
}

// A short text of one argument for Describe's result.
std::wstring ShortText(const VARIANT& argument) {
    const VARIANT* value = &argument;
    // One level of VARIANT by reference is followed, the form in which a caller passes a variable
    // it lets the callback change. The inner value is only borrowed, so it is not cleared here.
    if (value->vt == (VT_BYREF | VT_VARIANT) && value->pvarVal != nullptr) value = value->pvarVal;
    // VT_TYPEMASK strips VT_BYREF, so an object passed by value and one passed by reference both
    // come in here. Arrays of objects are kept out because their union member is an array pointer,
    // not an object.
    if ((value->vt & VT_TYPEMASK) == VT_DISPATCH && (value->vt & VT_ARRAY) == 0) {
        IDispatch* object = (value->vt & VT_BYREF) ? (value->ppdispVal ? *value->ppdispVal : nullptr) : value->pdispVal;
        if (object == nullptr) return L"(nothing)";
        OLECHAR name[] = L"Name";
        LPOLESTR names[] = {name};
        DISPID id = DISPID_UNKNOWN;
        VARIANT result;
        VariantInit(&result);
        DISPPARAMS none{};
        // This text stands unless all three steps below succeed: the object knows Name, the
        // property can be read, and the value is a BSTR. The && chain keeps Invoke from running
        // with an id that was not resolved.
        std::wstring text = L"(object)";
        if (SUCCEEDED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)) &&
            SUCCEEDED(object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                                     nullptr)) &&
            result.vt == VT_BSTR)
            text.assign(result.bstrVal, SysStringLen(result.bstrVal));
        VariantClear(&result);
        return text;
    }
    VARIANT converted;
    VariantInit(&converted);
    // The fallback for a value that does not convert to a string: an array of VARIANT (0x200C),
    // for example, leaves "(vt 8204)".
    std::wstring text = L"(vt " + std::to_wstring(value->vt) + L")";
    if (SUCCEEDED(VariantChangeType(&converted, const_cast<VARIANT*>(value), 0, VT_BSTR)))
        text.assign(converted.bstrVal, SysStringLen(converted.bstrVal));
    VariantClear(&converted);
    return text;
}

// Automation stores arguments in reverse, so arg0 in this text is the last argument the caller
// wrote. The counts are printed even when the array pointers are null; only the loops over the
// elements are skipped then.
std::string ArgumentsText(const DISPPARAMS* params) {
    std::string text = "params=" + Pointer(params);
    if (params == nullptr) return text;
    text += " rgvarg=" + Pointer(params->rgvarg) + " args=" + std::to_string(params->cArgs) +
            " named=" + std::to_string(params->cNamedArgs);
    for (UINT i = 0; params->rgvarg != nullptr && i < params->cArgs; ++i)
        text += " arg" + std::to_string(i) + "=" + VariantText(params->rgvarg[i]);
    for (UINT i = 0; params->rgdispidNamedArgs != nullptr && i < params->cNamedArgs; ++i)
        text += " namedId" + std::to_string(i) + "=" + std::to_string(params->rgdispidNamedArgs[i]);
    return text;
}

}  // namespace

// Not a COM interface itself: the pointers callers hold are those of the four face members, which
// forward to the public methods here with their Face tag. A method first asks Alive, then
// ScriptedResult, does its normal work only when no scripted result applies, and journals the
// outcome. QueryInterface, AddRef and Release take no script.
class Connect {
public:
    // The faces store this as a bare back pointer, so a Connect must stay at the address where it
    // was built and must not be copied or moved. The reference count starts at 0, which means that
    // Alive refuses calls until HandOutUnknown has run.
    Connect(const ConnectBehaviour& behaviour, int number)
        : unknown_(this),
          dispatch_(this),
          extensibility_(this),
          ribbon_(this),
          behaviour_(behaviour),
          number_(number) {}

    // Sets the count instead of adding to it, so it has to run once, before any other pointer to
    // this object is in use. Run skips it when it is told to hand over a null unknown, and the
    // count then stays at 0.
    IUnknown* HandOutUnknown() {
        refs_ = 1;  // the reference Marshal.GetIUnknownForObject gives its caller
        Journal(Prefix(Face::Unknown) + "HandedOut -> 1");
        return &unknown_;
    }
    int Number() const { return number_; }

    HRESULT QueryInterface(Face face, REFIID riid, void** ppv) {
        if (!Alive(face, "QueryInterface")) return E_UNEXPECTED;
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        void* found = nullptr;
        const char* foundName = "";
        // Refused interfaces answer as a COM wrapper does for an interface the class lacks.
        if (IsEqualIID(riid, IID_IUnknown)) {
            // IUnknown gives this same pointer whichever face is asked, as COM requires for
            // comparing object identity.
            found = &unknown_;
            foundName = "unknown";
        } else if (IsEqualIID(riid, IID_IDispatch) && !behaviour_.refusesDispatch) {
            // The cast names the interface before the pointer becomes a void*, because the caller
            // will use that address as exactly this interface. A request for IDispatch leads here
            // even from the extensibility and ribbon faces, which implement IDispatch too, so
            // later calls through the result are journaled as dispatch.
            found = static_cast<IDispatch*>(&dispatch_);
            foundName = "dispatch";
        } else if (IsEqualIID(riid, kIidDTExtensibility2) && !behaviour_.refusesExtensibility) {
            found = static_cast<IDTExtensibility2*>(&extensibility_);
            foundName = "extensibility";
        } else if (IsEqualIID(riid, kIidRibbonExtensibility) && !behaviour_.refusesRibbon) {
            found = static_cast<IRibbonExtensibility*>(&ribbon_);
            foundName = "ribbon";
        }
        if (found == nullptr) {
            Journal(Prefix(face) + "QueryInterface iid=" + GuidText(riid) + " -> " + Code(E_NOINTERFACE));
            return E_NOINTERFACE;
        }
        // The new reference is counted on the object, not on the face found, and belongs to the
        // caller, who may give it back through any face.
        const long count = ++refs_;
        *ppv = found;
        Journal(Prefix(face) + "QueryInterface iid=" + GuidText(riid) + " -> " + Code(S_OK) + " out.face=" + foundName +
                " refs=" + std::to_string(count));
        return S_OK;
    }
    ULONG AddRef(Face face) {
        if (!Alive(face, "AddRef")) return 0;
        const long count = ++refs_;
        Journal(Prefix(face) + "AddRef -> " + std::to_string(count));
        return static_cast<ULONG>(count);
    }
    // One count serves all faces. After HandOutUnknown (1) and a QueryInterface for IDispatch (2),
    // a Release on the unknown face gives 1, and both pointers still work. A return of 0 can mean
    // the last release or a call after it; only the latter journals a fault.
    ULONG Release(Face face) {
        if (!Alive(face, "Release")) return 0;
        const long count = --refs_;
        Journal(Prefix(face) + "Release -> " + std::to_string(count));
        // Kept after the last release, as the managed object outlives its
        // wrapper until it is collected: a call through a released pointer is
        // journaled as a fault instead of touching freed memory.
        return static_cast<ULONG>(count);
    }

    HRESULT GetTypeInfoCount(Face face, UINT* pctinfo) {
        if (!Alive(face, "GetTypeInfoCount")) return E_UNEXPECTED;
        std::string line = Prefix(face) + "GetTypeInfoCount pctinfo=" + Pointer(pctinfo);
        HRESULT hr = S_OK;
        std::string out;
        // When ScriptedResult returns true, the block is skipped: the out parameter stays as the
        // caller had it, and hr is what the script left there. The other scripted methods follow
        // the same pattern.
        if (!ScriptedResult("GetTypeInfoCount", hr)) {
            if (pctinfo == nullptr) {
                hr = E_POINTER;
            } else {
                *pctinfo = 1;
                out = " out.count=1";
            }
        }
        Journal(line + " -> " + Code(hr) + out);
        return hr;
    }
    HRESULT GetTypeInfo(Face face, UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) {
        if (!Alive(face, "GetTypeInfo")) return E_UNEXPECTED;
        std::string line = Prefix(face) + "GetTypeInfo index=" + std::to_string(iTInfo) + " lcid=" + Hex32(lcid) +
                           " ppTInfo=" + Pointer(ppTInfo);
        HRESULT hr = S_OK;
        std::string out;
        // Index 0 is the only one accepted, matching the count of 1 that GetTypeInfoCount reports.
        // On success the caller gets a reference of its own, since the one behind CallbackTypeInfo
        // has to last for later calls.
        if (!ScriptedResult("GetTypeInfo", hr)) {
            if (ppTInfo == nullptr) {
                hr = E_POINTER;
            } else if (iTInfo != 0) {
                *ppTInfo = nullptr;
                hr = DISP_E_BADINDEX;
            } else if ((*ppTInfo = CallbackTypeInfo()) == nullptr) {
                hr = E_OUTOFMEMORY;
            } else {
                (*ppTInfo)->AddRef();
                out = " out.typeInfo=" + Pointer(*ppTInfo);
            }
        }
        Journal(line + " -> " + Code(hr) + out);
        return hr;
    }
    HRESULT GetIDsOfNames(Face face, REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) {
        if (!Alive(face, "GetIDsOfNames")) return E_UNEXPECTED;
        std::string line = Prefix(face) + "GetIDsOfNames riid=" + Pointer(&riid) + GuidText(riid) +
                           " names=" + Pointer(rgszNames) + "[";
        // The names are journaled before any argument is checked, so a refused call shows them
        // too. A null array prints as empty brackets next to the count the caller claimed.
        for (UINT i = 0; rgszNames != nullptr && i < cNames; ++i) {
            if (i > 0) line += ",";
            line += Quoted(rgszNames[i]);
        }
        line += "] count=" + std::to_string(cNames) + " lcid=" + Hex32(lcid) + " ids=" + Pointer(rgDispId);
        HRESULT hr = S_OK;
        std::string out;
        if (!ScriptedResult("GetIDsOfNames", hr)) {
            if (!IsEqualIID(riid, IID_NULL)) {
                hr = DISP_E_UNKNOWNINTERFACE;  // riid is reserved and must be IID_NULL
            } else if ((rgszNames == nullptr || rgDispId == nullptr) && cNames > 0) {
                hr = E_POINTER;
            } else if (CallbackTypeInfo() == nullptr) {
                hr = E_OUTOFMEMORY;
            } else {
                // A name that is not known reads DISPID_UNKNOWN, whatever the type information leaves there.
                for (UINT i = 0; i < cNames; ++i) rgDispId[i] = DISPID_UNKNOWN;
                hr = DispGetIDsOfNames(CallbackTypeInfo(), rgszNames, cNames, rgDispId);
                // The ids are written out even when the lookup fails, so a request mixing known
                // and unknown names shows which of them stayed at DISPID_UNKNOWN.
                out = " out.ids=[";
                for (UINT i = 0; i < cNames; ++i) {
                    if (i > 0) out += ",";
                    out += std::to_string(rgDispId[i]);
                }
                out += "]";
            }
        }
        Journal(line + " -> " + Code(hr) + out);
        return hr;
    }
    HRESULT Invoke(Face face, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
        if (!Alive(face, "Invoke")) return E_UNEXPECTED;
        // The arguments as they came, before a callback writes through them.
        std::string line = Prefix(face) + "Invoke dispid=" + std::to_string(dispIdMember) + " riid=" + Pointer(&riid) +
                           GuidText(riid) + " lcid=" + Hex32(lcid) + " flags=" + Hex32(wFlags) + " " +
                           ArgumentsText(pDispParams) + " result=" + Pointer(pVarResult) +
                           " excepinfo=" + Pointer(pExcepInfo) + " argerr=" + Pointer(puArgErr);
        HRESULT hr = S_OK;
        if (!ScriptedResult("Invoke", hr))
            hr = RunCallback(dispIdMember, riid, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr);
        line += " -> " + Code(hr);
        // The result is read after failures too, and some paths, such as Fail, never write it. The
        // caller therefore has to pass an initialised VARIANT.
        if (pVarResult != nullptr) line += " out.result=" + VariantText(*pVarResult);
        // The exception fields and the argument index are read only with the error code that gives
        // them meaning; with other codes they may hold whatever the caller left there.
        if (pExcepInfo != nullptr && hr == DISP_E_EXCEPTION)
            line += " out.source=" + Pointer(pExcepInfo->bstrSource) +
                    " out.description=" + Pointer(pExcepInfo->bstrDescription) +
                    " out.helpFile=" + Pointer(pExcepInfo->bstrHelpFile);
        if (puArgErr != nullptr && hr == DISP_E_TYPEMISMATCH) line += " out.argerr=" + std::to_string(*puArgErr);
        Journal(line);
        return hr;
    }

    HRESULT OnConnection(IDispatch* application, int connectMode, IDispatch* addInInst, SAFEARRAY** custom) {
        // Both objects appear in the journal as addresses only. No method is called on them and no
        // reference is kept, so their lifetime stays with the caller.
        return Lifecycle("OnConnection", "application=" + Pointer(application) +
                                             " mode=" + std::to_string(connectMode) +
                                             " addInInst=" + Pointer(addInInst) + " " + CustomText(custom));
    }
    HRESULT OnDisconnection(int removeMode, SAFEARRAY** custom) {
        return Lifecycle("OnDisconnection", "mode=" + std::to_string(removeMode) + " " + CustomText(custom));
    }
    HRESULT OnAddInsUpdate(SAFEARRAY** custom) { return Lifecycle("OnAddInsUpdate", CustomText(custom)); }
    HRESULT OnStartupComplete(SAFEARRAY** custom) { return Lifecycle("OnStartupComplete", CustomText(custom)); }
    HRESULT OnBeginShutdown(SAFEARRAY** custom) { return Lifecycle("OnBeginShutdown", CustomText(custom)); }

    HRESULT GetCustomUI(BSTR ribbonId, BSTR* ribbonXml) {
        if (!Alive(Face::Ribbon, "GetCustomUI")) return E_UNEXPECTED;
        std::string line = Prefix(Face::Ribbon) + "GetCustomUI ribbonId=" + Pointer(ribbonId);
        // The length comes from the BSTR itself, so a NUL inside the text does not cut it short
        // and the journal shows what really arrived.
        if (ribbonId != nullptr) line += Quoted(ribbonId, SysStringLen(ribbonId));
        line += " ribbonXml=" + Pointer(ribbonXml);
        HRESULT hr = S_OK;
        std::string out;
        if (!ScriptedResult("GetCustomUI", hr)) {
            if (ribbonXml == nullptr) {
                hr = E_POINTER;
            } else {
                // The text is copied into a new BSTR by length, and the caller has to free it with
                // SysFreeString.
                const std::wstring xml = RibbonXml();
                *ribbonXml = SysAllocStringLen(xml.data(), static_cast<UINT>(xml.size()));
                if (*ribbonXml == nullptr) {
                    hr = E_OUTOFMEMORY;
                } else {
                    out = " out.xml=" + Pointer(*ribbonXml);
                    out += Quoted(*ribbonXml, SysStringLen(*ribbonXml));
                    out += " out.length=" + std::to_string(SysStringLen(*ribbonXml));
                }
            }
        }
        Journal(line + " -> " + Code(hr) + out);
        return hr;
    }

private:
    // The IUnknown face.
    struct UnknownFace final : IUnknown {
        explicit UnknownFace(Connect* connect) : owner(connect) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
            return owner->QueryInterface(Face::Unknown, riid, ppv);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return owner->AddRef(Face::Unknown); }
        ULONG STDMETHODCALLTYPE Release() override { return owner->Release(Face::Unknown); }
        // Holds no reference: the face is a member of the Connect it points to, so neither can
        // outlive the other.
        Connect* owner;
    };

    // IUnknown and IDispatch of one face, written once for the three faces that derive from IDispatch.
    template <typename Interface, Face kFace>
    struct DispatchFace : Interface {
        explicit DispatchFace(Connect* connect) : owner(connect) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
            return owner->QueryInterface(kFace, riid, ppv);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return owner->AddRef(kFace); }
        ULONG STDMETHODCALLTYPE Release() override { return owner->Release(kFace); }
        HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override {
            return owner->GetTypeInfoCount(kFace, pctinfo);
        }
        HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override {
            return owner->GetTypeInfo(kFace, iTInfo, lcid, ppTInfo);
        }
        HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                                DISPID* rgDispId) override {
            return owner->GetIDsOfNames(kFace, riid, rgszNames, cNames, lcid, rgDispId);
        }
        HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                         DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                         UINT* puArgErr) override {
            return owner->Invoke(kFace, dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult, pExcepInfo,
                                 puArgErr);
        }
        Connect* owner;
    };

    // Adds only the five lifecycle methods to the shared part. Arguments are passed on untouched,
    // so the journal shows the caller's own values.
    struct ExtensibilityFace final : DispatchFace<IDTExtensibility2, Face::Extensibility> {
        using DispatchFace::DispatchFace;
        HRESULT STDMETHODCALLTYPE OnConnection(IDispatch* application, int connectMode, IDispatch* addInInst,
                                               SAFEARRAY** custom) override {
            return owner->OnConnection(application, connectMode, addInInst, custom);
        }
        HRESULT STDMETHODCALLTYPE OnDisconnection(int removeMode, SAFEARRAY** custom) override {
            return owner->OnDisconnection(removeMode, custom);
        }
        HRESULT STDMETHODCALLTYPE OnAddInsUpdate(SAFEARRAY** custom) override { return owner->OnAddInsUpdate(custom); }
        HRESULT STDMETHODCALLTYPE OnStartupComplete(SAFEARRAY** custom) override {
            return owner->OnStartupComplete(custom);
        }
        HRESULT STDMETHODCALLTYPE OnBeginShutdown(SAFEARRAY** custom) override {
            return owner->OnBeginShutdown(custom);
        }
    };

    struct RibbonFace final : DispatchFace<IRibbonExtensibility, Face::Ribbon> {
        using DispatchFace::DispatchFace;
        HRESULT STDMETHODCALLTYPE GetCustomUI(BSTR ribbonId, BSTR* ribbonXml) override {
            return owner->GetCustomUI(ribbonId, ribbonXml);
        }
    };

    // Starts each journal line, for example "connect2 ribbon." for the second Connect reached
    // through its ribbon face.
    std::string Prefix(Face face) const { return "connect" + std::to_string(number_) + " " + FaceName(face) + "."; }

    // False, with a fault journaled, for a call through a pointer whose last reference is gone.
    bool Alive(Face face, const char* method) {
        if (refs_ > 0) return true;
        Fault(Prefix(face) + method + " after the final release");
        return false;
    }

    // Follows the pointer one level, to tell a null argument from one that points to a null array.
    // The array's contents are not looked at.
    static std::string CustomText(SAFEARRAY** custom) {
        std::string text = "custom=" + Pointer(custom);
        if (custom != nullptr) text += " *custom=" + Pointer(*custom);
        return text;
    }

    HRESULT Lifecycle(const char* method, const std::string& arguments) {
        if (!Alive(Face::Extensibility, method)) return E_UNEXPECTED;
        HRESULT hr = S_OK;
        // The return value is ignored on purpose: there is no normal work to skip, so hr is either
        // the scripted code or the S_OK set above.
        ScriptedResult(method, hr);
        Journal(Prefix(Face::Extensibility) + method + " " + arguments + " -> " + Code(hr));
        return hr;
    }

    // The checks come in a fixed order, and the first that fails decides the code: riid, then the
    // id, the flags, and last named arguments. No output is written before they all pass.
    HRESULT RunCallback(DISPID dispIdMember, REFIID riid, WORD wFlags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excepInfo, UINT* argErr) {
        if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        // Relies on kDescribeId being the lowest callback id and kRejectId the highest. A new
        // callback needs a row in CallbackTypeInfo, a case below and an id inside these bounds; an
        // id in range without a case ends in the default branch.
        if (dispIdMember < kDescribeId || dispIdMember > kRejectId) return DISP_E_MEMBERNOTFOUND;
        // Either flag is enough, because callers may set both (1 | 2 = 3) when they cannot tell a
        // method from a property read. A plain property put (4) is refused.
        if ((wFlags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) == 0) return DISP_E_MEMBERNOTFOUND;
        if (params != nullptr && params->cNamedArgs > 0) return DISP_E_NONAMEDARGS;
        // Becomes 0 when the parameters or their array are null, which lets the loops below index
        // rgvarg without checks of their own.
        const UINT count = params != nullptr && params->rgvarg != nullptr ? params->cArgs : 0;
        switch (dispIdMember) {
        case kDescribeId: {
            std::wstring text;
            // Walks backwards to restore the caller's order. For Describe("a", 5) the array holds
            // 5 at index 0 and "a" at index 1, so the loop adds "a|" and then "5", giving "a|5".
            // The test i-- > 0 also ends correctly for an unsigned index and for no arguments at
            // all.
            for (UINT i = count; i-- > 0;) text += ShortText(params->rgvarg[i]) + (i ? L"|" : L"");
            if (result != nullptr) {
                // VariantInit and not VariantClear, since the result is an output and may hold
                // garbage that must not be freed. The caller owns the BSTR stored next.
                VariantInit(result);
                result->vt = VT_BSTR;
                result->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            }
            return S_OK;
        }
        case kFailId:
            if (excepInfo != nullptr) {
                *excepInfo = EXCEPINFO{};
                // The structure was zeroed first, so there is no deferred fill-in function and the
                // fields set here are all there is. The three strings pass to the caller, who
                // frees them. Without an excepInfo the call still fails with the same code.
                excepInfo->bstrSource = SysAllocString(KESTRANE_STANDIN_FAIL_SOURCE);
                excepInfo->bstrDescription = SysAllocString(KESTRANE_STANDIN_FAIL_DESCRIPTION);
                excepInfo->bstrHelpFile = SysAllocString(KESTRANE_STANDIN_FAIL_HELP_FILE);
                excepInfo->dwHelpContext = kStandinFailHelpContext;
                excepInfo->scode = kStandinFailCode;
            }
            return DISP_E_EXCEPTION;
        case kUpdateId: {
            long updated = 0;
            for (UINT i = 0; i < count; ++i) {
                // Only two forms can be written back: a VARIANT by reference becomes a string, and
                // a long by reference goes up by one. Others are passed over and not counted. With
                // a VARIANT reference, a reference to 41 and a plain 7, the long becomes 42 and
                // the result is 2.
                VARIANT& argument = params->rgvarg[i];
                if (argument.vt == (VT_BYREF | VT_VARIANT) && argument.pvarVal != nullptr) {
                    // Frees what the caller's variable held, such as a string or an object
                    // reference, before it is overwritten; without this the old value would leak.
                    VariantClear(argument.pvarVal);
                    argument.pvarVal->vt = VT_BSTR;
                    argument.pvarVal->bstrVal = SysAllocString(KESTRANE_STANDIN_UPDATED_TEXT);
                    ++updated;
                } else if (argument.vt == (VT_BYREF | VT_I4) && argument.plVal != nullptr) {
                    ++*argument.plVal;
                    ++updated;
                }
            }
            if (result != nullptr) {
                VariantInit(result);
                result->vt = VT_I4;
                result->lVal = updated;
            }
            return S_OK;
        }
        default:
            // The index refers to rgvarg, so 0 names the last argument in the caller's order.
            if (argErr != nullptr) *argErr = 0;
            return DISP_E_TYPEMISMATCH;
        }
    }

    UnknownFace unknown_;
    DispatchFace<IDispatch, Face::Dispatch> dispatch_;
    ExtensibilityFace extensibility_;
    RibbonFace ribbon_;
    // A copy, because the behaviour that Run passes in is a local variable that ends long before
    // this object does.
    ConnectBehaviour behaviour_;
    int number_;
    // Shared by all four faces and atomic, so that references may be added and released from
    // different threads.
    std::atomic<long> refs_{0};
};

namespace {
// Counted up before use, so the first Connect is number 1 and 0 is free to mean that there is
// none: NumberOf returns it for null, and Activate then leaves connect= out of its journal line.
std::atomic<int> g_connectsMade{0};
}  // namespace

// The number is taken before the allocation, so a failed one uses it up and still reports it to
// the caller. Null is returned in that case instead of an exception, and Run turns it into an
// E_OUTOFMEMORY record.
Connect* NewConnect(const ConnectBehaviour& behaviour, int& number) {
    number = ++g_connectsMade;
    return new (std::nothrow) Connect(behaviour, number);
}

IUnknown* UnknownFor(Connect* connect) { return connect->HandOutUnknown(); }

// Does not ask Alive, so it also works after the final release. ReleaseHandle depends on this,
// since a handle may be freed after the last COM reference has gone.
int NumberOf(const Connect* connect) { return connect == nullptr ? 0 : connect->Number(); }

}  // namespace kestrane::standin
