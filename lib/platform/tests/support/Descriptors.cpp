/*
 * Answers questions about descriptors by reading /proc: the entries of /proc/self/fd give the
 * numbers, and the link behind each one tells what it is open on. The functions that take `before`
 * expect an earlier OpenDescriptors() result and compare numbers, not targets. The port functions
 * join two sources, the socket inodes in the kernel's TCP tables and the "socket:[inode]" links of
 * this process. For a child program the path is script, wait, parse: the script text is run
 * elsewhere, WaitForListing picks up its output and InheritedBeyondStandardStreams filters it.
 */
#include "Descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "TestFiles.h"

namespace zor::test {

namespace {

// readlink adds no terminating zero, so the string is built from the returned length. Empty when
// the link cannot be read, for instance because the descriptor was closed after it was listed.
std::string TargetOf(int fd) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    return n < 0 ? std::string() : std::string(target, static_cast<std::size_t>(n));
}

// The inodes of the sockets on local `port` in one of /proc/net/tcp{,6}:
// listening ones only, or every one.
std::set<std::string> InodesOnPort(const std::string& table, std::uint16_t port,
                                   bool listeningOnly) {
    // Inodes stay text, ready to be compared with the link targets. A table that cannot be opened
    // yields an empty set.
    std::set<std::string> inodes;
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        const std::size_t colon = local.rfind(':');
        if ((listeningOnly && state != "0A") || colon == std::string::npos) {
            continue;  // 0A: listening
        }
        // The port is the hexadecimal part after the last colon: "0100007F:1F90" gives 0x1F90,
        // port 8080.
        if (std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port) {
            inodes.insert(inode);
        }
    }
    return inodes;
}

}  // namespace

std::set<int> OpenDescriptors() {
    std::set<int> fds;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return fds;
    }
    // Reading the directory takes a descriptor that shows up in its own listing and is gone on
    // return, so it is left out.
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Drops "." and "..", where strtol converts nothing and leaves end at the start of the
        // name.
        if (end != entry->d_name && *end == '\0' && fd != own) {
            fds.insert(static_cast<int>(fd));
        }
    }
    ::closedir(dir);
    return fds;
}

std::vector<std::string> OpenedSince(const std::set<int>& before) {
    std::vector<std::string> found;
    for (const int fd : OpenDescriptors()) {
        if (before.count(fd) == 0) {
            found.push_back(std::to_string(fd) + " -> " + TargetOf(fd));
        }
    }
    return found;
}

std::vector<std::string> OpenedWithoutCloseOnExec(const std::set<int>& before) {
    std::vector<std::string> found;
    for (const int fd : OpenDescriptors()) {
        if (before.count(fd) != 0) {
            continue;
        }
        const int flags = ::fcntl(fd, F_GETFD);
        // A descriptor closed since the listing makes fcntl return -1 and is passed over.
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0) {
            found.push_back(std::to_string(fd) + " -> " + TargetOf(fd));
        }
    }
    return found;
}

std::string DescriptorListingScript(const std::string& listing) {
    const std::string to = ShellQuote(listing);
    const std::string part = ShellQuote(listing + ".part");
    // ls writes to the .part file and mv then renames it within the same directory, so whoever
    // waits for `listing` to exist never reads half of it.
    return "#!/bin/sh\nls -l /proc/self/fd > " + part + " 2>&1\nmv " + part + " " + to + "\n";
}

std::string WaitForListing(const std::string& listing, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(listing)) {
        // Checked only after the file was found missing, so a listing that is already there is
        // returned even with a limit of zero.
        if (std::chrono::steady_clock::now() > deadline) {
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ReadWholeFile(listing);
}

std::vector<std::string> InheritedBeyondStandardStreams(const std::string& listing) {
    std::vector<std::string> extra;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        // "lr-x------ 1 u g 64 Jan  1 00:00 3 -> /proc/4711/fd"
        const std::size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) {
            continue;
        }
        // In the sample line the last space before the arrow stands in front of "3", so number
        // becomes "3" and target "/proc/4711/fd".
        const std::size_t space = line.rfind(' ', arrow - 1);
        const std::string number = line.substr(space + 1, arrow - space - 1);
        const std::string target = line.substr(arrow + 4);
        // The directory that ls itself holds open while listing; its process number varies, so
        // only the two ends of the path are compared.
        const bool lsOwn = target.rfind("/proc/", 0) == 0 && target.size() > 3 &&
                           target.compare(target.size() - 3, 3, "/fd") == 0;
        if (number != "0" && number != "1" && number != "2" && !lsOwn) {
            extra.push_back(number + " -> " + target);
        }
    }
    return extra;
}

// This process's descriptors of the sockets on local `port`.
static std::set<int> DescriptorsOnPort(std::uint16_t port, bool listeningOnly) {
    std::set<std::string> inodes = InodesOnPort("/proc/net/tcp", port, listeningOnly);
    // IPv6 sockets have a table of their own, so both are needed to cover a port.
    inodes.merge(InodesOnPort("/proc/net/tcp6", port, listeningOnly));
    std::set<int> fds;
    for (const int fd : OpenDescriptors()) {
        // For the 14 characters of "socket:[12345]", substr(8, 14 - 9) takes the five digits
        // between the brackets.
        const std::string target = TargetOf(fd);
        // "socket:[12345]"
        if (target.rfind("socket:[", 0) == 0 &&
            inodes.count(target.substr(8, target.size() - 9)) != 0) {
            fds.insert(fd);
        }
    }
    return fds;
}

bool HoldsTcpListener(std::uint16_t port) {
    return !DescriptorsOnPort(port, true).empty();
}

std::set<int> TcpDescriptorsOnPort(std::uint16_t port) {
    return DescriptorsOnPort(port, false);
}

// Counts descriptors, not files: two descriptors of one memory file count twice.
std::size_t MemoryFileCount() {
    std::size_t count = 0;
    for (const int fd : OpenDescriptors()) {
        if (TargetOf(fd).rfind("/memfd:", 0) == 0) {
            ++count;
        }
    }
    return count;
}

}  // namespace zor::test
