/*
 * Turns the attributes of a parsed XML document into one record per distinct callback name. An
 * attribute counts when its name is in a fixed table; its value is the callback's name, and the
 * place where it stood is added to the record as text. The records leave here with no lookup
 * result and a DISPID of 0, both of which the smoke session fills in when it asks the add-in.
 */
#include "tools/kestrane-diag/smoke/ribbon_callbacks.h"

#include <algorithm>

namespace kestrane::diag {
namespace {

// The customUI schema's callback attributes (type ST_Delegate), of the ribbon,
// the context menus, the commands and the Backstage view.
constexpr const WChar* kCallbackAttributes[] = {
    WIDE("onLoad"),
    WIDE("loadImage"),
    WIDE("onAction"),
    WIDE("onChange"),
    WIDE("onShow"),
    WIDE("onHide"),
    WIDE("getLabel"),
    WIDE("getEnabled"),
    WIDE("getVisible"),
    WIDE("getImage"),
    WIDE("getScreentip"),
    WIDE("getSupertip"),
    WIDE("getKeytip"),
    WIDE("getSize"),
    WIDE("getDescription"),
    WIDE("getShowLabel"),
    WIDE("getShowImage"),
    WIDE("getPressed"),
    WIDE("getText"),
    WIDE("getContent"),
    WIDE("getTitle"),
    WIDE("getHelperText"),
    WIDE("getAltText"),
    WIDE("getTarget"),
    WIDE("getStyle"),
    WIDE("getItemCount"),
    WIDE("getItemID"),
    WIDE("getItemLabel"),
    WIDE("getItemImage"),
    WIDE("getItemScreentip"),
    WIDE("getItemSupertip"),
    WIDE("getItemWidth"),
    WIDE("getItemHeight"),
    WIDE("getSelectedItemID"),
    WIDE("getSelectedItemIndex"),
};

// "button KestraneButton", or the element alone when it has no id.
std::string ElementLabel(const XmlElement& element) {
    std::string label = ToUtf8(element.name, LoneSurrogate::Replace);
    // The first of the three in the element's attribute order wins; `id` has no precedence over
    // `idMso`.
    for (const auto& attribute : element.attributes)
        if (attribute.name == WIDE("id") || attribute.name == WIDE("idQ") || attribute.name == WIDE("idMso"))
            return label + " " + ToUtf8(attribute.value, LoneSurrogate::Replace);
    return label;
}

}  // namespace

bool IsCallbackAttribute(WStringView attribute) {
    return std::any_of(std::begin(kCallbackAttributes), std::end(kCallbackAttributes),
                       [&](const WChar* name) { return attribute == name; });
}

std::vector<RibbonCallback> CallbacksOf(const XmlDocument& document) {
    std::vector<RibbonCallback> callbacks;
    for (const auto& element : document.elements) {
        for (const auto& attribute : element.attributes) {
            if (!IsCallbackAttribute(attribute.name)) continue;
            const std::string name = ToUtf8(attribute.value, LoneSurrogate::Replace);
            // Repeats merge into the first entry: two buttons with onAction "Go" give one "Go"
            // with two texts in `namedBy`.
            auto known = std::find_if(callbacks.begin(), callbacks.end(),
                                      [&](const RibbonCallback& callback) { return callback.name == name; });
            if (known == callbacks.end()) {
                callbacks.push_back({name, {}, true, std::nullopt, 0});
                // push_back may move the vector's storage, which leaves the old iterator dangling,
                // so it is taken again from the end.
                known = callbacks.end() - 1;
            }
            // The wording matters to code elsewhere: ClickTarget recognises a clickable callback
            // by the prefix "onAction of ". Since this line runs for a new entry too, an entry
            // from the XML has at least one text, which the callers of namedBy.front() rely on.
            known->namedBy.push_back(ToUtf8(attribute.name) + " of " + ElementLabel(element));
        }
    }
    return callbacks;
}

}  // namespace kestrane::diag
