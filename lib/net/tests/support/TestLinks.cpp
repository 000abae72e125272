#include "TestLinks.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

namespace zor::net::test {

std::string Ip(const std::string& arguments) {
    const auto r = zor::test::RunTool("ip " + arguments + " 2>&1", 20);
    if (r.status != 0) {
        ADD_FAILURE() << "ip " << arguments << ": " << r.output;
    }
    return r.output;
}

void AddTestLink(const std::string& name) {
    Ip("link add " + name + " type veth peer name " + name + "p");
    Ip("link set " + name + "p up");
    Ip("link set " + name + " up");
}

}  // namespace zor::net::test
