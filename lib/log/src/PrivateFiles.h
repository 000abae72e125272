#pragma once

#include <string>

namespace zor::log::detail {

// open(2) with mode 0600 and O_CLOEXEC added to `flags`. When a folder on the
// way is missing, the missing folders are made with mode 0700 and the open is
// tried once more. Returns the descriptor or -1 (errno set).
int OpenPrivateFile(const std::string& path, int flags);

}  // namespace zor::log::detail
