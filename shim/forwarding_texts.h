#pragma once
// The details that ribbon and dispatch steps carry in the trace.

#include "platform/win32.h"

namespace kestrane {

// "(null)" for a null BSTR; otherwise every character its length prefix
// counts, embedded NULs included.
WString RibbonIdText(BSTR ribbonId);

// The `count` names joined by ",", each up to its NUL; "(null)" for a null
// entry, or for every position when `names` itself is null.
WString NamesText(const LPOLESTR* names, UINT count);

// "Invoke dispid=<signed decimal> flags=0x<four hex digits>".
WString InvokeText(DISPID dispIdMember, WORD flags);

// The Invoke text, plus " :: " and the description when the managed result
// says EXCEPINFO was filled (DISP_E_EXCEPTION) and it carries one.
WString InvokeFailureText(DISPID dispIdMember, WORD flags, HRESULT managedResult, const EXCEPINFO* excepInfo);

}  // namespace kestrane
