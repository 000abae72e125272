#include "ThreadNames.h"

#include <filesystem>
#include <fstream>
#include <sstream>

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
        count += name.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    }
    return count;
}

bool ThreadIsSleeping(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::stringstream text;
    text << stat.rdbuf();
    // "tid (name) S ...": the name may hold blanks and parentheses.
    const std::string line = text.str();
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'S';
}

}  // namespace zor::base::test
