/*
 * Reads one host's diagnostics switch by opening its config key under HKEY_CURRENT_USER on each
 * call; a failed open gives false, as does a value ReadRegBool cannot use.
 */
#include "diagnostics/diagnostics_switch.h"

#include "diagnostics/registry_values.h"
#include "diagnostics/trace_keys.h"
#include "diagnostics/trace_vocabulary.h"
#include "platform/unique_hkey.h"

namespace kestrane {

bool IsRegistryDiagnosticsEnabled(const AddinSpec& spec) {
    UniqueHKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, GetDiagnosticsConfigSubKey(spec).c_str(), 0, KEY_READ, key.put()) !=
        ERROR_SUCCESS)
        return false;
    return ReadRegBool(key.get(), trace_value::kEnabled, false);
}

}  // namespace kestrane
