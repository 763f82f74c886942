#pragma once
// The keys below HKEY_CURRENT_USER (or HKEY_LOCAL_MACHINE) where COM finds a
// host's class and Office finds its add-in, built here only, so that what
// register writes is what status and the installer look at.

#include "hosts/host_table.h"

namespace kestrane {

inline constexpr const WChar* kOfficeRoot = WIDE("Software\\Microsoft\\Office");

// Software\Classes\CLSID\{clsid}
WString ClassKey(const AddinSpec& host);
// Software\Classes\CLSID\{clsid}\InprocServer32
WString InprocServerKey(const AddinSpec& host);
// Software\Classes\<ProgId>
WString ProgIdKey(const AddinSpec& host);
// The same for a host's task pane control, which Office creates by its
// ProgId: its own class and ProgId, served by the same module.
WString ClassKey(const TaskPaneControlSpec& control);
WString InprocServerKey(const TaskPaneControlSpec& control);
WString ProgIdKey(const TaskPaneControlSpec& control);
// Software\Microsoft\Office\<Word>\Addins\<ProgId>
WString OfficeAddinKey(const AddinSpec& host);
// Software\Microsoft\Office\<version>\<Word>: where one Office version keeps
// the host's own settings (its resiliency lists, its InstallRoot).
WString OfficeVersionKey(WStringView version, const AddinSpec& host);

}  // namespace kestrane
