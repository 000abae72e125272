#pragma once

#include <string>

namespace zor::platform {

// The folder (symbolic links resolved) of the shared object or program that
// holds `address`; empty when the loader cannot tell.
std::string FolderOfLoadedObject(const void* address);

}  // namespace zor::platform
