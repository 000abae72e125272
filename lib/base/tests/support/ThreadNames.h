#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zor::base::test {

// The names of this process's threads now (the kernel keeps 15 characters).
std::vector<std::string> ThreadNames();

// How many of them begin with `prefix`.
int CountThreadsNamed(const std::string& prefix);

// ThreadSanitizer starts a helper thread of its own at the first thread
// creation: lets it exist before a baseline of threads is taken. Waits
// (at most 5 s) until the short thread it starts is gone from
// /proc/self/task, where the kernel lists it for a moment after the join.
void LetSanitizerHelperStart();

// Whether this process's thread `tid` sleeps now (blocked in a wait, state
// "S" in /proc); false for a running or ended one.
bool ThreadIsSleeping(pid_t tid);

}  // namespace zor::base::test
