#pragma once
// Carries out a registration plan in one scope's root and view. A
// per-machine write is all or nothing: it is refused before anything is
// written when a key cannot be written, and taken back when a write fails
// part way, each value given its old data back and each key it created
// removed; per user, what was written stays and `unregister` removes it.

#include <optional>
#include <string>
#include <vector>

#include "registration/registration_plan.h"
#include "registration/registration_scope.h"
#include "tools/kestrane-diag/office/registry_access.h"

namespace kestrane::diag {

// The view a target's values lie in, as the tool's reads and writes take it.
RegistryView ViewOf(const RegistrationTarget& target);

// Per machine, the view follows the DLL's bitness, read from its header;
// a DLL that cannot be read (one for another machine) is taken to have
// this tool's bitness, and `guessed` says so.
RegistrationTarget MachineTargetFor(const WString& modulePath, bool& guessed);

// The first key of the values' paths that this process may not create or
// write in: its nearest existing key is opened for writing. None when all can.
struct WriteRefusal {
    WString keyPath;
    LSTATUS status = ERROR_SUCCESS;
};
std::optional<WriteRefusal> FindWriteRefusal(const RegistrationTarget& target, const std::vector<PlannedValue>& values);

// Values written and keys created, remembered before each write so that
// RollBack restores the registry as it was.
class RegistrationUndo {
public:
    explicit RegistrationUndo(const RegistrationTarget& target) : target_(target) {}

    // Call before writing the value.
    void Remember(const PlannedValue& planned);
    // Puts every remembered value back, the last first, then removes the keys
    // that did not exist, once empty. ERROR_SUCCESS or the first failure.
    LSTATUS RollBack();

private:
    struct OldValue {
        WString keyPath;
        WString name;
        std::optional<RegistryValue> value;
    };
    RegistrationTarget target_;
    std::vector<OldValue> values_;
    std::vector<WString> createdKeys_;
};

// "HKLM\...\InprocServer32 @ = REG_SZ \"...\"", for messages.
std::string ValueLabel(const RegistrationTarget& target, const PlannedValue& planned);

// "for the current user" or "for every user (HKLM, 32-bit view)".
std::string ScopeWords(const RegistrationTarget& target);

}  // namespace kestrane::diag
