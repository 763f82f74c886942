// Kestrane.Activation.ManagedActivation (managed/ManagedActivation.cs) played
// natively: the same parse of the argument, the same order of steps, the same
// record writes and the same return values. Each branch names the managed
// code it mirrors; when that code changes, this file must change with it.

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "platform/managed_helper.h"
#include "tests/clr_standin/mscoree/standin.h"

namespace kestrane::standin {
namespace {

// ManagedActivation's private return codes.
constexpr int32_t kInvalidAddress = static_cast<int32_t>(0x80070057);  // E_INVALIDARG
constexpr int32_t kReportFailed = static_cast<int32_t>(0x8000FFFF);    // E_UNEXPECTED
// Marshal.GetHRForException of the InvalidOperationException that
// GCHandle.FromIntPtr(...).Free() raises for a handle that is not allocated.
constexpr int32_t kHandleNotAllocated = static_cast<int32_t>(COR_E_INVALIDOPERATION);

// NativeAddress.TryParse: ulong.TryParse(text, NumberStyles.AllowHexSpecifier,
// CultureInfo.InvariantCulture), so hexadecimal digits of either case and
// nothing else (no sign, no 0x, no white space), leading zeros ignored, at
// most 64 bits; then above 4 GB is refused in a 32-bit process, and zero
// is refused everywhere.
bool TryParseAddress(const wchar_t* text, uintptr_t& address) {
    address = 0;
    if (text == nullptr || *text == L'\0') return false;
    unsigned long long value = 0;
    for (const wchar_t* c = text; *c != L'\0'; ++c) {
        unsigned digit = 0;
        if (*c >= L'0' && *c <= L'9') {
            digit = static_cast<unsigned>(*c - L'0');
        } else if (*c >= L'a' && *c <= L'f') {
            digit = static_cast<unsigned>(*c - L'a' + 10);
        } else if (*c >= L'A' && *c <= L'F') {
            digit = static_cast<unsigned>(*c - L'A' + 10);
        } else {
            return false;
        }
        if (value >> 60 != 0) return false;  // would overflow a ulong
        value = value << 4 | digit;
    }
    if (sizeof(void*) == 4 && value > 0xFFFFFFFFull) return false;  // IntPtr.Size == 4
    address = static_cast<uintptr_t>(value);
    return address != 0;
}

// A GCHandle: the cell whose address GCHandle.ToIntPtr gives out.
struct HandleCell {
    Connect* target;
    bool allocated;
};

std::mutex g_handleMutex;
// Every cell ever handed out, freed ones included, so a double free is told
// from an address that was never a handle. Never deleted: a freed GCHandle's
// value can come back, and the journal must still be able to name it.
std::vector<HandleCell*> g_handles;

HandleCell* AllocHandle(Connect* target) {
    HandleCell* cell = new (std::nothrow) HandleCell{target, true};
    if (cell == nullptr) return nullptr;
    std::lock_guard lock(g_handleMutex);
    g_handles.push_back(cell);
    return cell;
}

std::string RecordText(const ActivationRecord* record) {
    return "record=" + Pointer(record) + " moduleDirectory=" + Quoted(record->moduleDirectory) +
           " assemblyPath=" + Quoted(record->assemblyPath) + " typeName=" + Quoted(record->typeName);
}

std::string OutcomeText(const ActivationRecord* record) {
    return "step=" + std::to_string(record->step) + " hresult=" + Code(record->hresult) +
           " errorText=" + Pointer(record->errorText) +
           (record->errorText
                ? Quoted(static_cast<const wchar_t*>(record->errorText), static_cast<size_t>(record->errorTextLength))
                : std::string()) +
           " errorTextLength=" + std::to_string(record->errorTextLength) + " unknown=" + Pointer(record->unknown) +
           " objectHandle=" + Pointer(record->objectHandle);
}

// Report(e, record): the code, then the text as StringToCoTaskMemUni makes
// it (length + 1 characters of task memory, NUL-terminated) with its length.
bool Report(HRESULT code, const std::wstring& text, ActivationRecord* record) {
    record->step = static_cast<int32_t>(ActivationStep::Exception);
    record->hresult = code;
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy == nullptr) return false;  // OutOfMemoryException escapes Run: ReportFailed
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = L'\0';
    record->errorText = copy;
    record->errorTextLength = static_cast<int32_t>(text.size());
    return true;
}

// Run(record); false when an exception would escape it (Activate's outer catch).
bool Run(ActivationRecord* record, int& connectNumber) {
    // The first six writes of Run.
    record->step = static_cast<int32_t>(ActivationStep::Exception);
    record->hresult = 0;
    record->errorText = nullptr;
    record->errorTextLength = 0;
    record->unknown = nullptr;
    record->objectHandle = nullptr;

    const Scenario scenario = CurrentScenario();
    // Marshal.PtrToStringUni of each text pointer: a null pointer gives a null string.
    const std::wstring assemblyPath = record->assemblyPath ? record->assemblyPath : L"";
    const std::wstring typeName = record->typeName ? record->typeName : L"";

    // Any exception thrown inside the try of Run.
    if (scenario == Scenario::RecordException) {
        return Report(ScenarioCode(COR_E_FILELOAD),
                      ScenarioText(L"System.IO.FileLoadException: the stand-in was told to throw"), record);
    }

    // CreateConnect: if (!File.Exists(assemblyPath)) return MissingAssembly.
    const DWORD attributes = record->assemblyPath ? GetFileAttributesW(record->assemblyPath) : INVALID_FILE_ATTRIBUTES;
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (!exists || scenario == Scenario::RecordMissingAssembly) {
        record->step = static_cast<int32_t>(ActivationStep::MissingAssembly);
        return true;
    }
    // ShimAssemblyResolver.Ensure(moduleDirectory): nothing to resolve here.
    // Assembly.LoadFrom(assemblyPath): raises for a file that is no assembly.
    StandinAssembly assembly;
    ManagedError error = LoadStandinAssembly(assemblyPath, assembly);
    if (error.raised()) return Report(error.code, error.text, record);
    if (scenario == Scenario::RecordAssemblyNull) {
        record->step = static_cast<int32_t>(ActivationStep::AssemblyNull);
        return true;
    }
    // assembly.GetType(typeName, true, false): raises for a type it lacks.
    ConnectBehaviour behaviour;
    error = FindStandinType(assembly, typeName, behaviour);
    if (error.raised()) return Report(error.code, error.text, record);
    if (scenario == Scenario::RecordTypeNull) {
        record->step = static_cast<int32_t>(ActivationStep::TypeNull);
        return true;
    }
    // Activator.CreateInstance(type): a throwing constructor arrives wrapped
    // in a TargetInvocationException.
    if (behaviour.constructorThrows) {
        return Report(COR_E_TARGETINVOCATION,
                      L"System.Reflection.TargetInvocationException: Exception has been thrown by the target of an "
                      L"invocation. ---> System.InvalidOperationException: the stand-in Connect refuses to be created",
                      record);
    }
    if (scenario == Scenario::RecordInstanceNull) {
        record->step = static_cast<int32_t>(ActivationStep::InstanceNull);
        return true;
    }
    Connect* connect = NewConnect(behaviour, connectNumber);
    if (connect == nullptr) return Report(E_OUTOFMEMORY, L"System.OutOfMemoryException", record);

    // HandOver: GCHandle.Alloc, then Marshal.GetIUnknownForObject (the
    // handle is freed again if that raises), then Unknown and ObjectHandle.
    HandleCell* handle = AllocHandle(connect);
    if (handle == nullptr) return Report(E_OUTOFMEMORY, L"System.OutOfMemoryException", record);
    IUnknown* unknown = scenario == Scenario::RecordUnknownNull ? nullptr : UnknownFor(connect);
    record->unknown = unknown;
    record->objectHandle = handle;
    // record->Step = (int)step, after HandOver.
    record->step = static_cast<int32_t>(ActivationStep::Created);
    return true;
}

}  // namespace

// ManagedActivation.Activate(recordAddress).
int32_t Activate(const wchar_t* recordAddress) {
    uintptr_t address = 0;
    if (!TryParseAddress(recordAddress, address)) {
        Journal("helper Activate argument=" + Quoted(recordAddress) + " -> " + Code(kInvalidAddress));
        return kInvalidAddress;
    }
    auto* record = reinterpret_cast<ActivationRecord*>(address);
    const std::string request = RecordText(record);
    if (CurrentScenario() == Scenario::ActivateReturns) {
        // Activate's early returns leave the record as the caller made it.
        const int32_t code = static_cast<int32_t>(ScenarioCode(kInvalidAddress));
        Journal("helper Activate " + request + " -> " + Code(code));
        return code;
    }
    int connectNumber = 0;
    if (CurrentScenario() == Scenario::RecordUnknownStep) {
        // A helper of another build: it made the Connect and handed it over,
        // then wrote a step value that no build of ours writes.
        if (!Run(record, connectNumber)) return kReportFailed;
        record->step = static_cast<int32_t>(ScenarioCode(6));
        Journal("helper Activate " + request + " -> " + Code(kActivationRecordWritten) + " " + OutcomeText(record) +
                (connectNumber ? " connect=" + std::to_string(connectNumber) : std::string()));
        return kActivationRecordWritten;
    }
    if (!Run(record, connectNumber)) {
        Journal("helper Activate " + request + " -> " + Code(kReportFailed));
        return kReportFailed;
    }
    Journal("helper Activate " + request + " -> " + Code(kActivationRecordWritten) + " " + OutcomeText(record) +
            (connectNumber ? " connect=" + std::to_string(connectNumber) : std::string()));
    return kActivationRecordWritten;
}

// ManagedActivation.ReleaseHandle(handleAddress).
int32_t ReleaseHandle(const wchar_t* handleAddress) {
    uintptr_t address = 0;
    if (!TryParseAddress(handleAddress, address)) {
        Journal("helper ReleaseHandle argument=" + Quoted(handleAddress) + " -> " + Code(kInvalidAddress));
        return kInvalidAddress;
    }
    auto* cell = reinterpret_cast<HandleCell*>(address);
    int32_t result = 0;
    std::string connect;
    {
        std::lock_guard lock(g_handleMutex);
        bool known = false;
        for (HandleCell* handle : g_handles) known = known || handle == cell;
        if (!known) {
            // GCHandle.FromIntPtr of a value that was never a handle.
            Fault("ReleaseHandle of " + Pointer(cell) + ", which is no handle the helper gave out");
            result = kHandleNotAllocated;
        } else if (!cell->allocated) {
            Fault("ReleaseHandle of " + Pointer(cell) + ", which was freed already");
            result = kHandleNotAllocated;
        } else {
            // GCHandle.Free: the object is no longer kept alive for the shim.
            cell->allocated = false;
            connect = " connect=" + std::to_string(NumberOf(cell->target));
        }
    }
    Journal("helper ReleaseHandle handle=" + Pointer(cell) + connect + " -> " + Code(result));
    return result;
}

}  // namespace kestrane::standin
