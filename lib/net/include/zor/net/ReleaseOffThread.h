#pragma once

#include <memory>

namespace zor::net {

// Destroys `held` on another thread: for a dispatcher (and what must go with
// it) whose last owner lets go on the dispatcher's own thread, which cannot
// join itself. Every such thread is joined: by the next hand-off once it has
// ended, by WaitForReleases, and at the process's exit.
void ReleaseOffThread(std::shared_ptr<void> held);

// Returns once every hand-off made so far has ended and is joined. Not from
// a thread whose destruction was handed off.
void WaitForReleases();

}  // namespace zor::net
