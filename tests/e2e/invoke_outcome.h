#pragma once
// What a ribbon callback's caller gets back from IDispatch::Invoke, shared
// by the suites that click callbacks through the module.

#include <string>

#include "platform/text.h"
#include "platform/win32.h"

namespace kestrane {

// What the caller owns after Invoke, freed as a caller frees it.
struct InvokeOutcome {
    HRESULT hr = S_OK;
    VARIANT result{};
    EXCEPINFO exception{};
    UINT argErr = 0xFFFFFFFFu;

    InvokeOutcome() = default;
    InvokeOutcome(const InvokeOutcome&) = delete;
    InvokeOutcome& operator=(const InvokeOutcome&) = delete;
    ~InvokeOutcome() {
        if (result.vt == VT_BSTR) SysFreeString(result.bstrVal);
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
    }
};

// A returned or thrown text as UTF-8; "(null)" for none.
inline std::string Text(BSTR text) {
    return text == nullptr ? "(null)" : ToUtf8(WStringView(text, SysStringLen(text)));
}

}  // namespace kestrane
