#pragma once
// The Office hosts this module serves (one to three, from the product
// definition), one record per class identifier: what COM, the managed add-in
// and Office each know the host by.

#include "platform/win32.h"

namespace kestrane {

struct AddinSpec {
    CLSID clsid;
    const WChar* hostTag;
    const WChar* progId;
    const WChar* friendlyName;
    const WChar* managedAssemblyFile;
    const WChar* managedTypeName;
    const WChar* officeApp;  // Word: its key below Software\Microsoft\Office
    const WChar* ribbonId;   // what Office passes to GetCustomUI
};

// CLSID_<tag>, <tag>_SPEC and kAllHosts, from the product definition.
#include "kestrane_host_records.h"

// Where the host's managed assembly must lie: `folder` (the shim module's
// own, without a trailing separator) joined with its file name.
WString AssemblyPathIn(WStringView folder, const AddinSpec& spec);

// The record whose class identifier equals `clsid` on all 16 bytes, or null.
const AddinSpec* ResolveSpec(REFCLSID clsid) noexcept;

}  // namespace kestrane
