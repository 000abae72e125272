#include "IsolatedNetwork.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>

#include "TestFiles.h"
#include "TestLinks.h"

namespace zor::net::test {

using zor::test::ReadWholeFile;
using zor::test::RunTool;
using zor::test::ShellQuote;
using zor::test::ToolResult;

namespace {

constexpr const char* kFlag = "VELMORA_NET_ISOLATED_CHILD";
constexpr const char* kNamespaces = "unshare -rnmu";
// How long before the parent's limit on an isolated run the run prints its
// threads' stacks if it is still going: a hang then says where it waits.
constexpr int kStackDumpMargin = 15;

bool Succeeded(const ToolResult& r) {
    return r.status == 0;
}

// Empty when namespaces work here; otherwise why not.
const std::string& NamespacesRefused() {
    static const std::string reason = [] {
        const ToolResult r = RunTool(std::string(kNamespaces) + " true 2>&1", 20);
        if (Succeeded(r)) {
            return std::string();
        }
        return std::string("user/network namespaces refused here (") + kNamespaces +
               " true: " + r.output + ")";
    }();
    return reason;
}

std::string SelfPath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return {};
    }
    return std::string(path, static_cast<std::size_t>(n));
}

std::string SystemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// The machine's load, free memory and stall averages: a stall of every
// process (memory reclaim, CPU) shows in its pressure figures.
std::string MachineState() {
    std::string state = "load " + ReadWholeFile("/proc/loadavg");
    std::istringstream memory(ReadWholeFile("/proc/meminfo"));
    for (std::string line; std::getline(memory, line);) {
        if (line.rfind("MemAvailable:", 0) == 0) {
            state += line + "\n";
        }
    }
    for (const char* resource : {"memory", "cpu", "io"}) {
        const std::string pressure = ReadWholeFile(std::string("/proc/pressure/") + resource);
        if (!pressure.empty()) {
            state += std::string(resource) + " pressure:\n" + pressure;
        }
    }
    return state;
}

void DumpStacksIfStillRunning(int childSeconds) {
    const int after = std::max(1, childSeconds - kStackDumpMargin);
    std::thread([after] {
        std::this_thread::sleep_for(std::chrono::seconds(after));
        std::printf("\nisolated run still going after %d s; the machine:\n%s\nits threads:\n",
                    after, MachineState().c_str());
        std::fflush(stdout);
        // The main thread first: on a loaded machine gdb may not get through
        // every thread before its limit.
        const std::string command = "timeout 12 gdb -nx -q -batch -p " +
                                    std::to_string(::getpid()) +
                                    " -ex 'thread apply all -ascending bt' 2>&1";
        if (std::system(command.c_str()) != 0) {
            std::printf("(gdb could not print the stacks)\n");
        }
        std::fflush(stdout);
    }).detach();
}

bool BringLoopbackUp(std::string& reason) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        reason = SystemError("socket");
        return false;
    }
    ifreq request;
    std::memset(&request, 0, sizeof request);
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        ok = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    if (!ok) {
        reason = SystemError("bringing lo up");
    }
    close(fd);
    return ok;
}

bool UseLocalResolver(const std::string& text, std::string& reason) {
    char path[] = "/tmp/velmora-resolv-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        reason = SystemError("mkstemp");
        return false;
    }
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    // The file stays while the mount lives; the namespace goes with the child.
    const bool mounted = written && mount(path, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
    if (!mounted) {
        reason = SystemError("bind-mounting resolv.conf");
    }
    unlink(path);
    return mounted;
}

// The pair of IsolatedVeth, both ends up, IPv6 without duplicate address
// detection so its addresses are usable at once.
bool AddVeth(std::string& reason) {
    const bool failedBefore = ::testing::Test::HasFailure();
    using V = IsolatedVeth;
    AddTestLink(V::kName);
    const std::string prefix = "/" + std::to_string(V::kPrefix);
    const std::string prefix6 = "/" + std::to_string(V::kPrefix6);
    Ip(std::string("addr add ") + V::kAddress + prefix + " dev " + V::kName);
    Ip(std::string("addr add ") + V::kPeerAddress + prefix + " dev " + V::kPeerName);
    Ip(std::string("-6 addr add ") + V::kAddress6 + prefix6 + " dev " + V::kName + " nodad");
    Ip(std::string("-6 addr add ") + V::kPeerAddress6 + prefix6 + " dev " + V::kPeerName +
       " nodad");
    Ip(std::string("route add default via ") + V::kPeerAddress + " dev " + V::kName);
    // IPv6 refuses a local gateway: the route goes out of the device alone.
    Ip(std::string("-6 route add default dev ") + V::kName);
    if (!failedBefore && ::testing::Test::HasFailure()) {
        reason = "the veth pair could not be set up";
        return false;
    }
    return true;
}

}  // namespace

bool IsolatedNetwork::InChild() {
    const char* flag = std::getenv(kFlag);
    return flag != nullptr && std::strcmp(flag, "1") == 0;
}

IsolatedNetwork::Result IsolatedNetwork::RunCurrentTestInChild(
    const IsolatedNetworkOptions& options) {
    Result result;
    if (!NamespacesRefused().empty()) {
        result.skipped = true;
        result.reason = NamespacesRefused();
        return result;
    }
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    const std::string command = std::string(kNamespaces) + " -- env " + kFlag + "=1 " +
                                ShellQuote(SelfPath()) + " " +
                                ShellQuote("--gtest_filter=" + filter) + " --gtest_color=no 2>&1";
    const ToolResult child = RunTool(command, options.childSeconds);
    const std::size_t skipped = child.output.find("[  SKIPPED ] " + filter);
    if (Succeeded(child) && skipped != std::string::npos) {
        result.skipped = true;
        result.reason = "in the isolated network: " + child.output;
        return result;
    }
    if (!Succeeded(child) || child.output.find("[       OK ] " + filter) == std::string::npos) {
        ADD_FAILURE() << "isolated run of " << filter << " failed (status " << child.status
                      << "):\n"
                      << child.output;
    } else {
        // What the test printed of its own (figures, traces) reaches a verbose run.
        std::fputs(child.output.c_str(), stdout);
        std::fflush(stdout);
    }
    return result;
}

bool IsolatedNetwork::PrepareChild(const IsolatedNetworkOptions& options, std::string& reason) {
    DumpStacksIfStillRunning(options.childSeconds);
    if (!BringLoopbackUp(reason)) {
        return false;
    }
    if (options.localResolver && !UseLocalResolver(options.resolverConf, reason)) {
        return false;
    }
    if (!options.hostName.empty() &&
        sethostname(options.hostName.data(), options.hostName.size()) != 0) {
        reason = SystemError("sethostname");
        return false;
    }
    if (options.veth && !AddVeth(reason)) {
        return false;
    }
    return true;
}

}  // namespace zor::net::test
