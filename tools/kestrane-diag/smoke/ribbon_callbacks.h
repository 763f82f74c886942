#pragma once
// The callbacks a ribbon XML names: every attribute of the customUI schema
// whose value is a callback's name (onAction, getLabel, onLoad, ...). Office
// asks the add-in's IDispatch for each by name and silently ignores one it
// does not find.

#include <optional>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "platform/xml_document.h"

namespace kestrane::diag {

struct RibbonCallback {
    std::string name;
    std::vector<std::string> namedBy;  // "onAction of button KestraneButton", in document order
    bool fromXml = true;               // false for a name given on the command line alone
    std::optional<HRESULT> lookup;     // GetIDsOfNames' result; none when it was not asked
    DISPID dispid = 0;                 // when the lookup succeeded

    bool Known() const { return lookup && SUCCEEDED(*lookup); }
};

// One entry per callback name, in the order of first mention.
std::vector<RibbonCallback> CallbacksOf(const XmlDocument& document);

// Whether `attribute` (a local name, matched exactly as Office does) names a callback.
bool IsCallbackAttribute(WStringView attribute);

}  // namespace kestrane::diag
