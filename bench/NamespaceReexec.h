// A bench that needs namespaces of its own runs itself again under
// `unshare <flags> --`, marked by an environment variable in the copy.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

// True in the copy that ReexecInNamespaces started.
inline bool InNamespaceCopy(const char* childFlag) {
    const char* child = std::getenv(childFlag);
    return child != nullptr && std::string(child) == "1";
}

// Runs this program again as `unshare <flags> -- <self> <arguments>` with
// `childFlag`=1 in its environment. Returns only when that cannot be done:
// 0 after printing `refused` when `unshare <flags>` is refused here, 1 when
// the program cannot be found or the exec fails.
inline int ReexecInNamespaces(int argc, char** argv, const std::string& flags,
                              const char* childFlag, const std::string& refused) {
    if (std::system(("unshare " + flags + " true >/dev/null 2>&1").c_str()) != 0) {
        std::printf("%s\n", refused.c_str());
        return 0;
    }
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        std::perror("readlink /proc/self/exe");
        return 1;
    }
    self[n] = '\0';
    std::string unshare = "unshare";
    std::string options = flags;
    std::string separator = "--";
    std::vector<char*> args = {unshare.data(), options.data(), separator.data(), self};
    args.insert(args.end(), argv + 1, argv + argc);
    args.push_back(nullptr);
    ::setenv(childFlag, "1", 1);
    ::execvp("unshare", args.data());
    std::perror("exec unshare");
    return 1;
}

}  // namespace bench
