/*
 * Turns raw ribbon and dispatch arguments into trace text, standing in a marker for null input
 * where the caller may pass it. The failure text is built on the plain Invoke text, so both begin
 * alike.
 */
#include "shim/forwarding_texts.h"

namespace kestrane {

namespace {
const WChar* const kNullText = WIDE("(null)");

// Needs a non-null, terminated string; both callers test for null first.
WString TextUpToNul(const OLECHAR* text) {
    WString result;
    for (; *text != 0; ++text) result.push_back(static_cast<WChar>(*text));
    return result;
}
}  // namespace

WString RibbonIdText(BSTR ribbonId) {
    if (ribbonId == nullptr) return kNullText;
    const UINT length = SysStringLen(ribbonId);
    WString text;
    text.reserve(length);
    for (UINT i = 0; i < length; ++i) text.push_back(static_cast<WChar>(ribbonId[i]));
    return text;
}

WString NamesText(const LPOLESTR* names, UINT count) {
    WString text;
    for (UINT i = 0; i < count; ++i) {
        if (i > 0) text += WIDE(",");
        // Tests the array before indexing it, so a null array still gives one marker per position.
        const OLECHAR* name = names == nullptr ? nullptr : names[i];
        text += name == nullptr ? WString(kNullText) : TextUpToNul(name);
    }
    return text;
}

WString InvokeText(DISPID dispIdMember, WORD flags) {
    // The longest result is 38 characters: 14 of lead text, 11 for -2147483648, 9 for the flags
    // label and 4 hex digits.
    char text[128] = {};
    FormatAscii(text, sizeof text, "Invoke dispid=%ld flags=0x%04X", static_cast<long>(dispIdMember),
                static_cast<unsigned>(flags));
    return WidenAscii(text);
}

WString InvokeFailureText(DISPID dispIdMember, WORD flags, HRESULT managedResult, const EXCEPINFO* excepInfo) {
    WString text = InvokeText(dispIdMember, flags);
    // IDispatch fills EXCEPINFO only for DISP_E_EXCEPTION; on any other
    // failure its fields may be whatever the caller left there.
    if (managedResult == DISP_E_EXCEPTION && excepInfo != nullptr && excepInfo->bstrDescription != nullptr) {
        text += WIDE(" :: ");
        // Unlike a ribbon id, a description is cut at its first NUL.
        text += TextUpToNul(excepInfo->bstrDescription);
    }
    return text;
}

}  // namespace kestrane
