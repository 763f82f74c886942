/*
 * Plays Office's part when an add-in asks for task panes. The factory's CreateCTP hands the
 * request to TaskPaneLedger, which has the control made by the function it was given, wraps it in
 * a StandInPane and files a report. The add-in then works the pane through GetIDsOfNames and
 * Invoke, which change its visibility and note the names it lacks; Close reads both back into the
 * reports. Since the add-in may hold the factory and panes longer than the ledger lives, LetGo
 * cuts the factory's pointer to the ledger and makes the panes drop their controls.
 */
#include "tools/kestrane-diag/smoke/task_pane_standins.h"

#include <new>
#include <string>

#include "platform/com_object.h"

namespace kestrane::diag {
namespace {

// A null BSTR is a valid empty string. The length comes from SysStringLen, so embedded zero
// characters survive.
WString Text(BSTR text) { return text == nullptr ? WString() : WString(text, SysStringLen(text)); }

// The members a pane answers by name: what the sample and most add-ins set
// or read. Office's own DISPIDs are not published; these are the stand-in's.
enum PaneMember : DISPID { kTitle = 1, kVisible = 2, kContentControl = 3 };
struct NamedMember {
    const WChar* name;
    PaneMember id;
};
// GetIDsOfNames searches this table, but Invoke tests the ids itself: a new row also needs its
// branch there, or the name resolves and the call gives DISP_E_MEMBERNOTFOUND.
constexpr NamedMember kPaneMembers[] = {
    {WIDE("Title"), kTitle}, {WIDE("Visible"), kVisible}, {WIDE("ContentControl"), kContentControl}};

// Office's _CustomTaskPane as far as an add-in reaches it by name. It
// answers IDispatch only: a caller that asked for the pane's own vtable
// would call slots this object does not have.
class StandInPane final : public ComObject<IDispatch> {
public:
    StandInPane(WString title, ComPtr<IUnknown> control) noexcept
        : title_(std::move(title)), control_(std::move(control)) {}

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info != nullptr) *info = nullptr;
        return E_NOTIMPL;
    }
    // The first name is the member and the others would be its arguments. "visible" alone gives id
    // 2 and S_OK; "Visible" with a second name gives 2 and DISPID_UNKNOWN, with
    // DISP_E_UNKNOWNNAME.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (names == nullptr || ids == nullptr) return E_INVALIDARG;
        for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        if (count == 0) return S_OK;
        if (names[0] == nullptr) return DISP_E_UNKNOWNNAME;
        for (const auto& member : kPaneMembers) {
            if (!EqualsIgnoringAsciiCase(WStringView(names[0]), member.name)) continue;
            ids[0] = member.id;
            // Its properties take no named arguments.
            return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
        }
        // An exception must not cross a COM call. Each failed lookup adds an entry, so a name
        // asked for twice is listed twice.
        try {
            unknownMembers_.push_back(ToUtf8(WStringView(names[0]), LoneSurrogate::Replace));
        } catch (const std::bad_alloc&) {
            // Only the report loses the name; the answer stays the same.
        }
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                                     EXCEPINFO*, UINT* argumentError) override {
        if (parameters == nullptr || (parameters->cArgs > 0 && parameters->rgvarg == nullptr)) return E_INVALIDARG;
        // A put wins when flags are combined. Reads also accept DISPATCH_METHOD, since late-bound
        // callers often send it together with DISPATCH_PROPERTYGET.
        const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
        const bool get = !put && (flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) != 0;
        // Visible is the one member that can be set; a put to Title or ContentControl falls
        // through to DISP_E_MEMBERNOTFOUND below.
        if (id == kVisible && put) {
            if (parameters->cArgs != 1) return DISP_E_BADPARAMCOUNT;
            // Nothing is converted: a number or a by-reference boolean is refused, with argument 0
            // named as the culprit.
            if (parameters->rgvarg[0].vt != VT_BOOL) {
                if (argumentError != nullptr) *argumentError = 0;
                return DISP_E_TYPEMISMATCH;
            }
            visible_ = parameters->rgvarg[0].boolVal != VARIANT_FALSE;
            return S_OK;
        }
        if (!get || (id != kVisible && id != kTitle && id != kContentControl)) return DISP_E_MEMBERNOTFOUND;
        if (parameters->cArgs != 0) return DISP_E_BADPARAMCOUNT;
        if (result == nullptr) return S_OK;
        // The type stays VT_EMPTY until a value is in place, so a failed string allocation leaves
        // a variant the caller can clear harmlessly.
        result->vt = VT_EMPTY;
        switch (id) {
        case kVisible:
            result->vt = VT_BOOL;
            result->boolVal = visible_ ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        case kTitle:
            result->bstrVal = SysAllocStringLen(title_.data(), static_cast<UINT>(title_.size()));
            if (result->bstrVal == nullptr) return E_OUTOFMEMORY;
            result->vt = VT_BSTR;
            return S_OK;
        default: return ContentControl(*result);
        }
    }

    bool Visible() const noexcept { return visible_; }
    const std::vector<std::string>& UnknownMembers() const noexcept { return unknownMembers_; }
    // Drops the control even while the add-in still holds the pane; ContentControl then succeeds
    // with an empty result.
    void Close() noexcept { control_.reset(); }

private:
    ~StandInPane() override = default;

    // The control as an object: its IDispatch where it has one.
    HRESULT ContentControl(VARIANT& result) noexcept {
        if (!control_) return S_OK;  // the pane was deleted
        // The reference QueryInterface adds passes to the caller with the variant, so it isn't
        // released here.
        IDispatch* dispatch = nullptr;
        if (SUCCEEDED(control_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) &&
            dispatch != nullptr) {
            result.vt = VT_DISPATCH;
            result.pdispVal = dispatch;
            return S_OK;
        }
        // The variant takes a plain pointer, and clearing it releases a reference; without this
        // AddRef that would be the pane's own.
        control_->AddRef();
        result.vt = VT_UNKNOWN;
        result.punkVal = control_.get();
        return S_OK;
    }

    WString title_;
    ComPtr<IUnknown> control_;
    bool visible_ = false;
    std::vector<std::string> unknownMembers_;
};

}  // namespace

// Useful only through its vtable: by name it knows no members, and CreateCTP is the one call that
// does work.
class StandInPaneFactory final : public ComObject<ICTPFactory> {
public:
    explicit StandInPaneFactory(TaskPaneLedger* ledger) noexcept : ledger_(ledger) {}

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info != nullptr) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
    // The parent window is the caller's and is left alone.
    HRESULT STDMETHODCALLTYPE CreateCTP(BSTR ctpAxId, BSTR ctpTitle, VARIANT, CustomTaskPane** ctpInst) override {
        if (ctpInst == nullptr) return E_POINTER;
        *ctpInst = nullptr;
        // An add-in that kept the factory past the session asks in vain.
        if (ledger_ == nullptr) return E_UNEXPECTED;
        return ledger_->CreatePane(ctpAxId, ctpTitle, ctpInst);
    }

    // Must run before the ledger goes away, because the factory may live on in the add-in's hands.
    void Disconnect() noexcept { ledger_ = nullptr; }

private:
    ~StandInPaneFactory() override = default;

    // Not owned; null once disconnected.
    TaskPaneLedger* ledger_;
};

// One entry per filed request, including those whose control could not be made, so that the
// failure still reaches the report.
struct TaskPaneLedger::Pane {
    TaskPaneReport report;
    ComPtr<StandInPane> pane;  // none when its control was not made
};

// The steps are held by reference and must outlive the ledger.
TaskPaneLedger::TaskPaneLedger(ControlMaker makeControl, const std::vector<SmokeStep>& steps)
    : makeControl_(std::move(makeControl)), steps_(steps) {
    factory_.attach(new (std::nothrow) StandInPaneFactory(this));
}

// Covers a session that ends without Close; after Close there is nothing left to let go.
TaskPaneLedger::~TaskPaneLedger() { LetGo(); }

// Lent without a reference of its own, and null again after Close.
ICTPFactory* TaskPaneLedger::Factory() const noexcept { return factory_.get(); }

// Runs inside the add-in's call, so exceptions, including those from the control maker, become
// codes here; one that escaped a noexcept function would end the process.
HRESULT TaskPaneLedger::CreatePane(BSTR axId, BSTR title, CustomTaskPane** pane) noexcept {
    try {
        const WString id = Text(axId);
        Pane entry;
        entry.report.axId = ToUtf8(id, LoneSurrogate::Replace);
        entry.report.title = ToUtf8(Text(title), LoneSurrogate::Replace);
        entry.report.callsBefore = steps_.size();
        ComPtr<IUnknown> control;
        // Whether a pane is made depends on the control coming back, not on the code in the
        // report.
        entry.report.control = makeControl_(id, control);
        if (control) {
            entry.pane.attach(new (std::nothrow) StandInPane(Text(title), std::move(control)));
            if (!entry.pane) return E_OUTOFMEMORY;
        }
        panes_.push_back(std::move(entry));
        StandInPane* made = panes_.back().pane.get();
        // The code is read from the stored entry, since the local one has been moved from.
        if (made == nullptr) return panes_.back().report.control.hr;
        // One reference stays with the ledger, which reads the pane's state in Close; this one
        // belongs to the caller.
        made->AddRef();
        *pane = reinterpret_cast<CustomTaskPane*>(static_cast<IDispatch*>(made));
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// Pane state is copied before LetGo, which empties the list. A second call therefore returns no
// reports.
std::vector<TaskPaneReport> TaskPaneLedger::Close() {
    std::vector<TaskPaneReport> reports;
    for (auto& entry : panes_) {
        if (entry.pane) {
            entry.report.visible = entry.pane->Visible();
            entry.report.unknownMembers = entry.pane->UnknownMembers();
        }
        reports.push_back(std::move(entry.report));
    }
    LetGo();
    return reports;
}

// The factory is cut off first: releasing a control can run the add-in's code, and a CreateCTP
// from there would otherwise grow panes_ during the loop.
void TaskPaneLedger::LetGo() noexcept {
    if (factory_) {
        factory_->Disconnect();
        factory_.reset();
    }
    // Clearing the list releases only the ledger's references; a pane the add-in still holds would
    // keep its control alive without this.
    for (auto& entry : panes_)
        if (entry.pane) entry.pane->Close();
    panes_.clear();
}

}  // namespace kestrane::diag
