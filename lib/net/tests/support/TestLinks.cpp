#include "TestLinks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "TestFiles.h"

namespace zor::net::test {

std::string Ip(const std::string& arguments) {
    const auto r = zor::test::RunTool("ip " + arguments + " 2>&1", 20);
    if (r.status != 0) {
        ADD_FAILURE() << "ip " << arguments << ": " << r.output;
    }
    return r.output;
}

namespace {

// True once the kernel has taken the link's carrier as up.
bool CarriesTraffic(const std::string& name) {
    const auto r = zor::test::RunTool("ip -o link show dev " + name + " 2>&1", 20);
    return r.status == 0 && r.output.find("LOWER_UP") != std::string::npos &&
           r.output.find("state UP") != std::string::npos;
}

}  // namespace

void AddTestLink(const std::string& name) {
    const std::string peer = name + "p";
    Ip("link add " + name + " type veth peer name " + peer);
    // No link-local addresses of the kernel's own: their duplicate detection
    // ends a second or two later with an address and a route change that
    // would reach a test's network monitor at a random moment.
    Ip("link set dev " + peer + " addrgenmode none");
    Ip("link set dev " + name + " addrgenmode none");
    Ip("link set " + peer + " up");
    Ip("link set " + name + " up");
    // The carrier comes up asynchronously; the link is settled once both
    // ends say so (bounded: 5 s).
    for (int i = 0; i < 500 && !(CarriesTraffic(name) && CarriesTraffic(peer)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(CarriesTraffic(name) && CarriesTraffic(peer)) << name << " did not come up";
}

}  // namespace zor::net::test
