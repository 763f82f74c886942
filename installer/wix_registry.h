#pragma once
// The installer's registry table, written from the registration plan
// (registration/) that `kestrane-diag register` carries out, so that the MSI and the tool write
// the same values: one WiX component per host, in WiX 3 source.

#include <optional>
#include <string>

#include "platform/text.h"

namespace kestrane::installer {

// The COM server's path as the MSI writes it, a WiX formatted text: the
// install folder's property and the module file of this build's definition,
// the definition its host table comes from.
WString InstalledModulePath();

// Where an MSI registers: the user's hive (the per-user MSIs) or the
// machine's (the per-machine ones). The view follows the components' bitness.
enum class InstallScope { PerUser, PerMachine };

// The WiX include of one component per host holding every planned value
// below the scope's root, with `modulePath` (a WiX formatted text such as
// InstalledModulePath()) as the COM server's path; the value that
// holds that path is the component's key path. Each component is named
// Registration_<TAG>; its GUID and 64-bit flag are the WiX variables
// RegistrationGuid_<TAG> and Win64. Nothing, and `error` set, when a planned
// value cannot be written as WiX reproduces it.
std::optional<std::string> RegistryComponents(InstallScope scope, const WString& modulePath, std::string& error);

// The ComponentRef lines for a Feature: one per host.
std::string RegistryComponentRefs();

// Text as it must stand in a WiX attribute whose column Windows Installer
// formats: XML's five characters escaped, and the brackets that would
// start a property reference written as their escapes.
std::string FormattedAttribute(const std::string& text);

}  // namespace kestrane::installer
