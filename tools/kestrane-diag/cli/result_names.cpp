/*
 * Turns HRESULT and Win32 status numbers into text for people. One constant table of known codes
 * serves both the bare name and the full text, and a shorter list of Win32 errors supplies the
 * words for plain error numbers. HResultText tries the table first and falls back to the Win32
 * list only for codes of the form 0x8007xxxx. Names and meanings are string literals, so the
 * pointers handed out stay valid for the whole run.
 */
#include "tools/kestrane-diag/cli/result_names.h"

#include <cstdio>

namespace kestrane::diag {
namespace {

// The code is unsigned so that literals such as 0x80004005 fit without narrowing; a signed HRESULT
// has to be cast before it is compared.
struct KnownResult {
    uint32_t code;
    const char* name;
    const char* meaning;
};

// The codes the shim, the COM runtime and the managed runtimes return on
// the way to a loaded add-in.
constexpr KnownResult kKnownResults[] = {
    {0x00000000, "S_OK", "success"},
    {0x00000001, "S_FALSE", "success, answer no"},
    {0x80004001, "E_NOTIMPL", "not implemented"},
    {0x80004002, "E_NOINTERFACE", "interface not supported"},
    {0x80004003, "E_POINTER", "null pointer argument"},
    {0x80004004, "E_ABORT", "aborted"},
    {0x80004005, "E_FAIL", "unspecified failure"},
    {0x8000FFFF, "E_UNEXPECTED", "unexpected failure"},
    {0x80070002, "HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)", "file not found"},
    {0x80070003, "HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)", "path not found"},
    {0x80070005, "E_ACCESSDENIED", "access denied"},
    {0x8007000B, "COR_E_BADIMAGEFORMAT",
     "not a valid assembly or module for this process (a damaged or wrong file, or the wrong bitness)"},
    {0x8007000E, "E_OUTOFMEMORY", "out of memory"},
    {0x80070057, "E_INVALIDARG", "invalid argument"},
    {0x8007007E, "HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)", "module or one of its dependencies not found"},
    {0x800700C1, "HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT)", "not a valid module for this process (wrong bitness?)"},
    {0x80040110, "CLASS_E_NOAGGREGATION", "class does not support aggregation"},
    {0x80040111, "CLASS_E_CLASSNOTAVAILABLE", "class not served by this module"},
    {0x80040154, "REGDB_E_CLASSNOTREG", "class not registered"},
    {0x800401F3, "CO_E_CLASSSTRING", "no class registered under that ProgId"},
    {0x80020003, "DISP_E_MEMBERNOTFOUND", "member not found"},
    {0x80020005, "DISP_E_TYPEMISMATCH", "argument of the wrong type"},
    {0x80020006, "DISP_E_UNKNOWNNAME", "unknown name"},
    {0x80020009, "DISP_E_EXCEPTION", "exception raised by the callee"},
    {0x8002000B, "DISP_E_BADINDEX", "index out of range"},
    {0x8002000E, "DISP_E_BADPARAMCOUNT", "wrong number of arguments"},
    {0x80029C4A, "TYPE_E_CANTLOADLIBRARY", "type or type library could not be loaded"},
    {0x80131515, "COR_E_NOTSUPPORTED",
     "operation not supported; for an assembly load, the file is blocked: it carries the Mark of the Web "
     "(downloaded, ZoneId 3 or 4) or lies on a network share"},
    {0x80131522, "COR_E_TYPELOAD", "managed type could not be loaded"},
    {0x80131604, "COR_E_TARGETINVOCATION", "exception thrown by the invoked managed code"},
    {0x80131700, "CLR_E_SHIM_RUNTIMELOAD", "CLR failed to start (.NET Framework 4 missing or refused)"},
};

// A linear search in which the first match wins. Null stands for a code the table lacks, and
// callers test for it before they read a name.
const KnownResult* Find(uint32_t code) {
    for (const auto& known : kKnownResults)
        if (known.code == code) return &known;
    return nullptr;
}

// Null for an error without words here, which makes Win32ErrorText print the number alone.
const char* Win32Meaning(uint32_t error) {
    switch (error) {
    case 0: return "success";
    case 2: return "not found";
    case 3: return "path not found";
    case 5: return "access denied";
    case 6: return "invalid handle";
    case 8:
    case 14: return "out of memory";
    case 87: return "invalid parameter";
    case 234: return "more data";
    case 259: return "no more items";
    case 1018: return "key deleted";
    default: return nullptr;
    }
}

}  // namespace

std::string HexCode(uint32_t code) {
    // "0x", eight digits and the terminator take 11 of the 16 characters. The zero padding keeps
    // small codes at full width: 1 gives 0x00000001.
    char text[16] = {};
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
}

const char* HResultName(HRESULT hr) {
    const KnownResult* known = Find(static_cast<uint32_t>(hr));
    return known == nullptr ? nullptr : known->name;
}

std::string HResultText(HRESULT hr) {
    const auto code = static_cast<uint32_t>(hr);
    std::string text = HexCode(code);
    if (const KnownResult* known = Find(code)) return text + " (" + known->name + ": " + known->meaning + ")";
    // An upper half of 0x8007 wraps a Win32 error in the lower 16 bits. 0x80070006 is not in the
    // table, so it gives "0x80070006 (Win32 error 6 (invalid handle))"; 0x80070005 is, and has
    // returned above.
    if ((code & 0xFFFF0000u) == 0x80070000u)
        return text + " (Win32 " + Win32ErrorText(static_cast<LSTATUS>(code & 0xFFFF)) + ")";
    return text;
}

std::string Win32ErrorText(LSTATUS status) {
    // 1018 gives "error 1018 (key deleted)", 1017 just "error 1017".
    std::string text = "error " + std::to_string(status);
    if (const char* meaning = Win32Meaning(static_cast<uint32_t>(status))) text += std::string(" (") + meaning + ")";
    return text;
}

}  // namespace kestrane::diag
