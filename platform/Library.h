#pragma once

#include <QString>

// Loading shared libraries at run time, and the machine's bitness.

using HMODULE = void*;

// Loads the library at the path, resolving all its symbols at once and keeping them to
// itself. A name without "/" is refused, so no search path ever picks the file; so is a
// file that another user owns or can write. The file is opened and checked once and loaded
// through that descriptor, never looked up by its path again. The folders on the way are
// the caller's to trust (a folder held open is reached by TOpenFolder::Through).
// Null on failure.
HMODULE LoadLibraryW(const QString& path);

// The address of the exported symbol, or null.
void* GetProcAddress(HMODULE module, const char* name);

// Releases one load of the library; false when there was none to release.
bool FreeLibrary(HMODULE module);

// Whether the machine is 64-bit (x86_64 or aarch64).
bool IsWindows64();
