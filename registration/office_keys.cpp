#include "registration/office_keys.h"

#include "diagnostics/trace_text.h"

namespace kestrane {

WString ClassKey(const AddinSpec& host) {
    return WString(WIDE("Software\\Classes\\CLSID\\")) + GuidToString(host.clsid);
}

WString InprocServerKey(const AddinSpec& host) { return ClassKey(host) + WIDE("\\InprocServer32"); }

WString ProgIdKey(const AddinSpec& host) { return WString(WIDE("Software\\Classes\\")) + host.progId; }

WString OfficeAddinKey(const AddinSpec& host) {
    return WString(kOfficeRoot) + WIDE("\\") + host.officeApp + WIDE("\\Addins\\") + host.progId;
}

WString OfficeVersionKey(WStringView version, const AddinSpec& host) {
    return WString(kOfficeRoot) + WIDE("\\") + WString(version) + WIDE("\\") + host.officeApp;
}

}  // namespace kestrane
