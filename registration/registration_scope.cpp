/*
 * Maps a registration scope to its root key and registry view, and renders a key's stored path for
 * output that cannot carry a view flag.
 */
#include "registration/registration_scope.h"

namespace kestrane {
namespace {

constexpr WStringView kSoftware = WIDE("Software\\");
constexpr WStringView kClasses = WIDE("Software\\Classes\\");
constexpr WStringView kClassIds = WIDE("Software\\Classes\\CLSID\\");

bool StartsWith(const WString& text, WStringView prefix) {
    return text.size() >= prefix.size() && EqualsIgnoringAsciiCase(WStringView(text).substr(0, prefix.size()), prefix);
}

}  // namespace

RegistrationTarget PerUserTarget() { return {}; }

// A bitness other than 32 selects the 64-bit view.
RegistrationTarget PerMachineTarget(int moduleBits) {
    return {RegistrationScope::PerMachine, HKEY_LOCAL_MACHINE, moduleBits == 32 ? 32 : 64};
}

REGSAM ViewAccessFlag(const RegistrationTarget& target) {
    return target.viewBits == 32 ? REGSAM{KEY_WOW64_32KEY} : target.viewBits == 64 ? REGSAM{KEY_WOW64_64KEY} : 0;
}

const char* RootAbbreviation(const RegistrationTarget& target) {
    return target.root == HKEY_LOCAL_MACHINE ? "HKLM" : "HKCU";
}

WString StoredKeyPath(const RegistrationTarget& target, const WString& keyPath) {
    const WString root = target.root == HKEY_LOCAL_MACHINE ? WIDE("HKEY_LOCAL_MACHINE\\") : WIDE("HKEY_CURRENT_USER\\");
    if (target.scope != RegistrationScope::PerMachine || target.viewBits != 32) return root + keyPath;
    // Tested before kClasses, which is a prefix of it too; the other way round, class ids would
    // pass as shared keys. For a 32-bit module, Software\Classes\CLSID\{x} becomes
    // HKEY_LOCAL_MACHINE\Software\Classes\Wow6432Node\CLSID\{x}.
    if (StartsWith(keyPath, kClassIds))
        return root + WString(kClasses) + WIDE("Wow6432Node\\") + keyPath.substr(kClasses.size());
    if (StartsWith(keyPath, kClasses) || !StartsWith(keyPath, kSoftware)) return root + keyPath;
    return root + WString(kSoftware) + WIDE("Wow6432Node\\") + keyPath.substr(kSoftware.size());
}

}  // namespace kestrane
