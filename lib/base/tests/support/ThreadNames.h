#pragma once

#include <string>
#include <vector>

namespace zor::base::test {

// The names of this process's threads now (the kernel keeps 15 characters).
std::vector<std::string> ThreadNames();

// How many of them begin with `prefix`.
int CountThreadsNamed(const std::string& prefix);

}  // namespace zor::base::test
