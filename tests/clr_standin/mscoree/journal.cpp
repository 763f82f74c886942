// The journal a test reads back: every call into the stand-in with the
// arguments exactly as they arrived. Appended line by line to a file, so a
// test can read it whichever process (its own, a child, cscript) made the calls.

#include <cstdio>
#include <mutex>

#include "tests/clr_standin/journal_text.h"
#include "tests/clr_standin/mscoree/standin.h"

namespace kestrane::standin {
namespace {

// Renders call arguments as text and appends finished lines to the file named by an environment
// variable. Callers build a line from the formatting functions and pass it to Journal or Fault,
// which both end in Append, where the mutex keeps this process's threads from writing at once. For
// a VARIANT, VariantText picks the union member and hands it to ArrayText or ValueText; ValueText
// goes back to VariantText for a nested VARIANT.
std::mutex g_journalMutex;

// The file is opened and closed for each line, so nothing is held between calls. With no journal
// variable set, or a file that cannot be opened, the line is dropped and the caller is not told.
void Append(const std::string& line) {
    const std::wstring path = Environment(KESTRANE_STANDIN_JOURNAL_VARIABLE);
    if (path.empty()) return;
    std::lock_guard lock(g_journalMutex);
    // FILE_APPEND_DATA without FILE_WRITE_DATA makes the system put each write at the file's end.
    // The mutex cannot order other processes, so this access right and the share flags are what
    // let several of them use one journal.
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    // The newline is joined on first so that the whole line goes out in one WriteFile; a second
    // write could let another process's line in between.
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

const char* TypeName(VARTYPE type) {
    switch (type) {
    case VT_EMPTY: return "VT_EMPTY";
    case VT_NULL: return "VT_NULL";
    case VT_I1: return "VT_I1";
    case VT_UI1: return "VT_UI1";
    case VT_I2: return "VT_I2";
    case VT_UI2: return "VT_UI2";
    case VT_I4: return "VT_I4";
    case VT_UI4: return "VT_UI4";
    case VT_INT: return "VT_INT";
    case VT_UINT: return "VT_UINT";
    case VT_I8: return "VT_I8";
    case VT_UI8: return "VT_UI8";
    case VT_R4: return "VT_R4";
    case VT_R8: return "VT_R8";
    case VT_CY: return "VT_CY";
    case VT_DATE: return "VT_DATE";
    case VT_BSTR: return "VT_BSTR";
    case VT_DISPATCH: return "VT_DISPATCH";
    case VT_ERROR: return "VT_ERROR";
    case VT_BOOL: return "VT_BOOL";
    case VT_VARIANT: return "VT_VARIANT";
    case VT_UNKNOWN: return "VT_UNKNOWN";
    case VT_DECIMAL: return "VT_DECIMAL";
    default: return nullptr;
    }
}

// Modifiers come first, then the base type: 0x4008 gives "VT_BYREF|VT_BSTR". A base that TypeName
// does not know is shown by number, as in "vt=0x0024".
std::string TypeText(VARTYPE type) {
    std::string text;
    if (type & VT_BYREF) text += "VT_BYREF|";
    if (type & VT_ARRAY) text += "VT_ARRAY|";
    const VARTYPE base = type & VT_TYPEMASK;
    const char* name = TypeName(base);
    if (name != nullptr) return text + name;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "vt=0x%04X", base);
    return text + buffer;
}

std::string Number(double value) {
    char buffer[40];
    // Seventeen significant digits are enough to tell any two doubles apart, so 0.1 appears as
    // 0.10000000000000001.
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

std::string Integer(long long value) { return std::to_string(value); }

// The Name property of an object that has one, so a test can tell which
// object arrived even from another process.
std::string ObjectText(IUnknown* object) {
    std::string text = Pointer(object);
    if (object == nullptr) return text;
    IDispatch* dispatch = nullptr;
    // An object without IDispatch is shown by its address alone; "(no Name)" below means that it
    // has IDispatch but gave no string for Name.
    if (FAILED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) return text;
    OLECHAR name[] = L"Name";
    LPOLESTR names[] = {name};
    DISPID id = DISPID_UNKNOWN;
    VARIANT result;
    // Initialised up front because the VariantClear below also runs when GetIDsOfNames fails and
    // Invoke is never reached.
    VariantInit(&result);
    DISPPARAMS none{};
    if (SUCCEEDED(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)) &&
        SUCCEEDED(dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                                   nullptr)) &&
        result.vt == VT_BSTR) {
        text += "(Name=" + Quoted(result.bstrVal, SysStringLen(result.bstrVal)) + ")";
    } else {
        text += "(no Name)";
    }
    VariantClear(&result);
    dispatch->Release();
    return text;
}

// One value of type `base` at `data`.
std::string ValueText(VARTYPE base, const void* data) {
    // `base` carries no VT_BYREF or VT_ARRAY bit, and `data` must point to readable storage of
    // that type, since most cases dereference it unchecked.
    switch (base) {
    case VT_EMPTY:
    case VT_NULL: return "";
    case VT_I1: return Integer(*static_cast<const signed char*>(data));
    case VT_UI1: return Integer(*static_cast<const unsigned char*>(data));
    case VT_I2: return Integer(*static_cast<const short*>(data));
    case VT_UI2: return Integer(*static_cast<const unsigned short*>(data));
    case VT_I4: return Integer(*static_cast<const long*>(data));
    case VT_UI4: return Integer(*static_cast<const unsigned long*>(data));
    case VT_INT: return Integer(*static_cast<const int*>(data));
    case VT_UINT: return Integer(*static_cast<const unsigned int*>(data));
    case VT_I8: return Integer(*static_cast<const long long*>(data));
    // Does not go through Integer, whose signed parameter would show values above 2^63-1 as
    // negative.
    case VT_UI8: return std::to_string(*static_cast<const unsigned long long*>(data));
    case VT_R4: return Number(*static_cast<const float*>(data));
    case VT_R8:
    case VT_DATE: return Number(*static_cast<const double*>(data));
    // A CY is an integer scaled by 10000 and is shown unscaled: 1.5 appears as 15000.
    case VT_CY: return Integer(static_cast<const CY*>(data)->int64);
    // The raw number is shown, so VARIANT_TRUE appears as -1 and a caller that passed 1 can be
    // told apart.
    case VT_BOOL: return Integer(*static_cast<const VARIANT_BOOL*>(data));
    case VT_ERROR: return Code(*static_cast<const SCODE*>(data));
    case VT_BSTR: {
        BSTR text = *static_cast<const BSTR*>(data);
        // A null BSTR is kept distinct from an allocated empty one, although COM treats them as
        // the same text.
        if (text == nullptr) return "@null";
        std::string shown = Pointer(text);
        shown += Quoted(text, SysStringLen(text));
        return shown;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: return ObjectText(*static_cast<IUnknown* const*>(data));
    case VT_VARIANT: {
        std::string shown = "{";
        shown += VariantText(*static_cast<const VARIANT*>(data));
        return shown + "}";
    }
    // VT_DECIMAL ends here as well: it has a name in TypeName but no case above.
    default: return "?";
    }
}

// Shows the bounds of each dimension, but lists elements only for a one-dimensional array. Longs 7
// and 8 with lower bound 0 give the address followed by "{dims=1 [0..1]}(7,8)".
std::string ArrayText(VARTYPE base, SAFEARRAY* array) {
    std::string text = Pointer(array);
    if (array == nullptr) return text;
    text += "{dims=" + std::to_string(array->cDims);
    // The SafeArray functions number dimensions from 1, not 0.
    for (USHORT dim = 1; dim <= array->cDims; ++dim) {
        LONG lower = 0, upper = 0;
        SafeArrayGetLBound(array, dim, &lower);
        SafeArrayGetUBound(array, dim, &upper);
        text += " [" + std::to_string(lower) + ".." + std::to_string(upper) + "]";
    }
    text += "}";
    if (array->cDims != 1) return text;
    // Starting from 0..-1 means that a failed bounds call leaves the loop below with no elements
    // to read.
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) return text + "(inaccessible)";
    text += "(";
    // The data pointer addresses the first element whatever the lower bound is, so bounds 1..3 are
    // read at offsets 0 to 2. An empty array, 0..-1, gives "()".
    for (LONG index = 0; index <= upper - lower; ++index) {
        if (index > 0) text += ",";
        text += ValueText(base, static_cast<const char*>(data) + index * array->cbElements);
    }
    // Undoes the lock taken by SafeArrayAccessData; an array left locked could not be destroyed by
    // its owner.
    SafeArrayUnaccessData(array);
    return text + ")";
}

}  // namespace

void Journal(const std::string& line) { Append(line); }

// The "fault " prefix sets a broken expectation apart from the ordinary call lines. It only
// records; the caller carries on.
void Fault(const std::string& what) { Append("fault " + what); }

std::string Pointer(const void* pointer) { return journal_text::Pointer(pointer); }

// The cast keeps the bit pattern, so E_FAIL reads 0x80004005 and not a negative number.
std::string Code(HRESULT hr) { return Hex32(static_cast<unsigned long>(hr)); }

std::string Hex32(unsigned long value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08lX", value);
    return buffer;
}

std::string GuidText(REFGUID guid) { return journal_text::Guid(guid); }

std::string Quoted(const wchar_t* text, size_t length) { return journal_text::Quoted({text, length}); }

std::string Quoted(const wchar_t* text) {
    if (text == nullptr) return "@null";
    return Quoted(text, wcslen(text));
}

std::string Utf8(std::wstring_view text) {
    // WideCharToMultiByte treats a zero length as an error, so empty text is answered here.
    if (text.empty()) return {};
    // The first call only measures, the second converts. As the length is passed explicitly,
    // embedded NULs are converted too and no terminator is counted.
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

// A VT_I4 holding 5 gives "VT_I4:5"; the same value by reference gives "VT_BYREF|VT_I4:", the
// address, "->" and 5.
std::string VariantText(const VARIANT& value) {
    const VARTYPE type = value.vt;
    const VARTYPE base = type & VT_TYPEMASK;
    std::string text = TypeText(type);
    if (base == VT_EMPTY || base == VT_NULL) {
        if ((type & (VT_BYREF | VT_ARRAY)) == 0) return text;
    }
    // With an unknown base type the layout of the value is unknown too, so nothing is read from
    // the union.
    if (TypeName(base) == nullptr) return text;
    text += ":";
    if (type & VT_ARRAY) {
        // By reference the union holds a pointer to the SAFEARRAY pointer, one level more than by
        // value. Either level may be null, and ArrayText accepts a null array.
        SAFEARRAY* array = (type & VT_BYREF) ? (value.pparray ? *value.pparray : nullptr) : value.parray;
        if (type & VT_BYREF) text += Pointer(value.pparray) + "->";
        return text + ArrayText(base, array);
    }
    if (type & VT_BYREF) {
        text += Pointer(value.byref);
        if (value.byref == nullptr) return text;
        return text + "->" + ValueText(base, value.byref);
    }
    if (base == VT_VARIANT) return text + "?";  // a VT_VARIANT that is not by reference is malformed
    // The value members of the union share one address, so &value.lVal serves for any base type
    // and ValueText casts it back.
    return text + ValueText(base, &value.lVal);
}

}  // namespace kestrane::standin
