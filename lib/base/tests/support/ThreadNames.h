#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zor::base::test {

// The names of this process's threads now (the kernel keeps 15 characters).
std::vector<std::string> ThreadNames();

// How many of them begin with `prefix`.
int CountThreadsNamed(const std::string& prefix);

// Whether this process's thread `tid` sleeps now (blocked in a wait, state
// "S" in /proc); false for a running or ended one.
bool ThreadIsSleeping(pid_t tid);

}  // namespace zor::base::test
