#pragma once
// One registry value as registration writes it and the tool reads it: its
// type and its data as stored.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace kestrane {

struct RegistryValue {
    DWORD type = REG_NONE;
    std::vector<uint8_t> bytes;
};

// REG_SZ data: UTF-16LE with the terminator. REG_DWORD data: 4 bytes LE.
std::vector<uint8_t> StringBytes(WStringView text);
std::vector<uint8_t> DwordBytes(DWORD value);
// REG_DWORD data back to its number; `bytes` holds at least four.
DWORD DwordOf(const std::vector<uint8_t>& bytes);

// The type name (REG_DWORD, REG_SZ, ...) or "type N".
std::string TypeName(DWORD type);

}  // namespace kestrane
