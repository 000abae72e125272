#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace zor::platform {

// The running program's file: the target of <procRoot>/self/exe.
std::optional<std::string> ReadExecutablePath(const std::string& procRoot);

// The running process's name as the kernel keeps it (<procRoot>/self/comm,
// at most 15 bytes).
std::optional<std::string> ReadProcessName(const std::string& procRoot);

// Last content modification of a file; none when it cannot be read.
std::optional<std::time_t> ReadModificationTime(const std::string& path);

// strftime in the current locale and local time zone; "%x %X" gives the
// locale's short date and time.
std::string FormatLocalTime(std::time_t time, const char* format);

// Paths of the shared objects loaded in the process, in the dynamic loader's
// order (the program itself, which has no name, is left out).
std::vector<std::string> ListLoadedObjects();

// Path of the shared object (or program) that contains an address.
std::optional<std::string> ObjectPathOf(const void* address);

// Names of the entries of a directory, other than folders, that name shared objects ("x.so", "x.so.1.2"), in
// the directory's own listing order; none when it cannot be listed.
std::optional<std::vector<std::string>> ListSharedObjectFiles(const std::string& directory);

// Whether a file name is that of a shared object: ends in ".so" or in ".so."
// followed by a dotted version number.
bool IsSharedObjectName(const std::string& fileName);

}  // namespace zor::platform
