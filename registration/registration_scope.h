#pragma once
// Whom a registration serves, and so where its values go. Per user: below
// HKEY_CURRENT_USER, in the process's own view. Per machine: below
// HKEY_LOCAL_MACHINE, in the registry view of the DLL's bitness, where
// Office of that bitness reads both the classes and its Addins key. The
// plan's key paths and values (registration_plan.h) are the same for both
// scopes; only the root and the view differ, and they are decided here.

#include "platform/text.h"
#include "platform/win32.h"

namespace kestrane {

enum class RegistrationScope { PerUser, PerMachine };

struct RegistrationTarget {
    RegistrationScope scope = RegistrationScope::PerUser;
    HKEY root = HKEY_CURRENT_USER;
    int viewBits = 0;  // 32 or 64: the registry view written; 0: the writing process's own
};

RegistrationTarget PerUserTarget();
// `moduleBits`: the DLL's bitness, 32 or 64.
RegistrationTarget PerMachineTarget(int moduleBits);

// KEY_WOW64_32KEY, KEY_WOW64_64KEY, or 0 for the process's own view.
REGSAM ViewAccessFlag(const RegistrationTarget& target);

// "HKCU" or "HKLM", as reg.exe and an installer's registry table name the root.
const char* RootAbbreviation(const RegistrationTarget& target);

// The key's whole path where 64-bit Windows keeps it, for a file that has
// no view flag (a .reg): per user, and for a 64-bit DLL, the path as it is
// below the root's name; for a 32-bit DLL's per-machine keys, the 32-bit
// view's own keys: Software\Classes\Wow6432Node\CLSID for the classes and
// Software\Wow6432Node for the rest of Software, except the ProgIds below
// Software\Classes, which both views share.
WString StoredKeyPath(const RegistrationTarget& target, const WString& keyPath);

}  // namespace kestrane
