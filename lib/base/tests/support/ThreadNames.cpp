/*
 * Looks at the process's own threads through /proc/self/task, where each thread has a directory
 * named by its id. The results are snapshots, as threads may start, end or change state during the
 * reading. A thread whose files can't be read is left out of the names and counts as not sleeping.
 */
#include "ThreadNames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace zor::base::test {

std::vector<std::string> ThreadNames() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        // A thread that ended meanwhile has no name left to read.
        if (std::getline(comm, name)) {
            names.push_back(name);
        }
    }
    return names;
}

int CountThreadsNamed(const std::string& prefix) {
    int count = 0;
    for (const std::string& name : ThreadNames()) {
        // A name shorter than `prefix` compares unequal and isn't counted; an empty prefix counts
        // each name.
        count += name.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    }
    return count;
}

void LetSanitizerHelperStart() {
    pid_t tid = 0;
    // The join orders the thread's write to `tid` before its use below.
    std::thread([&tid] { tid = ::gettid(); }).join();
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    struct stat info {};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (::stat(task.c_str(), &info) == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool ThreadIsSleeping(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::stringstream text;
    text << stat.rdbuf();
    // "tid (name) S ...": the name may hold blanks and parentheses.
    const std::string line = text.str();
    // In "42 (a) b) S" the last parenthesis is at index 8, so the state is at 10; an ended thread
    // gives an empty line and false.
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'S';
}

}  // namespace zor::base::test
