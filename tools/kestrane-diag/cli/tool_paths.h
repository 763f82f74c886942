#pragma once
// Paths as the tool takes them from the command line and hands them to the
// file system.

#include <filesystem>
#include <string>

#include "platform/text.h"

namespace kestrane::diag {

// The file name of the COM server on this platform: Kestrane.dll or libKestrane.so.
const WChar* ModuleFileName();

// The COM server beside this program, where the installer puts both.
WString DefaultModulePath();

// `argument` (UTF-8, as given) made absolute against the current folder.
WString AbsolutePath(const std::string& argument);

// The folder part of a path: up to its last "\" or "/"; empty when it has none.
WString FolderOrEmpty(const WString& path);

std::filesystem::path FileSystemPath(const WString& path);

// `text` with each %NAME% of a set environment variable replaced by its
// value, as a REG_EXPAND_SZ value is read; others stay as they are.
WString ExpandVariables(const WString& text);

}  // namespace kestrane::diag
