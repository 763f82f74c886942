/*
 * Builds registry paths as plain strings from a host's or control's class id, ProgId and Office
 * application name; nothing here opens the registry. The overloads for hosts and controls share
 * the two helpers below, so both kinds get the same layout.
 */
#include "registration/office_keys.h"

#include "diagnostics/trace_text.h"

namespace kestrane {

namespace {
WString ClassKeyOf(REFCLSID clsid) { return WString(WIDE("Software\\Classes\\CLSID\\")) + GuidToString(clsid); }
WString ProgIdKeyOf(const WChar* progId) { return WString(WIDE("Software\\Classes\\")) + progId; }
}  // namespace

WString ClassKey(const AddinSpec& host) { return ClassKeyOf(host.clsid); }

WString InprocServerKey(const AddinSpec& host) { return ClassKey(host) + WIDE("\\InprocServer32"); }

WString ProgIdKey(const AddinSpec& host) { return ProgIdKeyOf(host.progId); }

WString ClassKey(const TaskPaneControlSpec& control) { return ClassKeyOf(control.clsid); }

WString InprocServerKey(const TaskPaneControlSpec& control) { return ClassKey(control) + WIDE("\\InprocServer32"); }

WString ProgIdKey(const TaskPaneControlSpec& control) { return ProgIdKeyOf(control.progId); }

WString OfficeAddinKey(const AddinSpec& host) {
    return WString(kOfficeRoot) + WIDE("\\") + host.officeApp + WIDE("\\Addins\\") + host.progId;
}

// Version "16.0" and application "Word" give Software\Microsoft\Office\16.0\Word.
WString OfficeVersionKey(WStringView version, const AddinSpec& host) {
    return WString(kOfficeRoot) + WIDE("\\") + WString(version) + WIDE("\\") + host.officeApp;
}

}  // namespace kestrane
