#pragma once

#include <string>

namespace zor::net::test {

// Runs a test in a child process of its own inside fresh user, network,
// mount and UTS namespaces (unshare -rnmu), where only the loopback
// interface is up and nothing reaches the outside.
//
// The test body starts with VELMORA_NET_ISOLATED(options): in the test
// process this re-runs the same test (the binary with a gtest filter and an
// environment flag) under unshare, reports the child's failures or skip and
// returns; in the child it prepares the namespace and the body goes on.
// Where namespaces are refused the test is skipped with the reason.
struct IsolatedNetworkOptions {
    // Point the system resolver at 127.0.0.1 (a bind-mounted resolv.conf),
    // where the test runs its own DNS server.
    bool localResolver = false;
    // Content of that resolv.conf: one server, one try of one second.
    std::string resolverConf = "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";
    // Host name to set in the child's UTS namespace; empty keeps it.
    std::string hostName = {};
    // A veth pair with a default route through it (IsolatedVeth below): the
    // child then has interfaces the engine lists, which loopback is not.
    bool veth = false;
    // The parent's limit on the run in the child.
    int childSeconds = 120;
};

// The veth pair of IsolatedNetworkOptions::veth: `kName` holds the local
// addresses, its peer `kPeerName` the far ones; the default routes of both
// families leave by `kName` (IPv4 through `kPeerAddress`).
struct IsolatedVeth {
    static constexpr const char* kName = "vel0";
    static constexpr const char* kPeerName = "vel0p";
    static constexpr const char* kAddress = "198.18.0.1";
    static constexpr const char* kPeerAddress = "198.18.0.2";
    static constexpr int kPrefix = 24;
    static constexpr const char* kAddress6 = "2001:2::1";
    static constexpr const char* kPeerAddress6 = "2001:2::2";
    static constexpr int kPrefix6 = 64;
};

class IsolatedNetwork {
public:
    // True in the child process.
    static bool InChild();

    struct Result {
        bool skipped = false;
        std::string reason;
    };
    // Test process: runs the current test in a child and records its
    // failures on the current test.
    static Result RunCurrentTestInChild(const IsolatedNetworkOptions& options = {});
    // Child: loopback up, resolver and host name as asked. False, with the
    // reason, when the namespace cannot be prepared.
    static bool PrepareChild(const IsolatedNetworkOptions& options, std::string& reason);
};

}  // namespace zor::net::test

#define VELMORA_NET_ISOLATED(...)                                                          \
    do {                                                                                   \
        if (!::zor::net::test::IsolatedNetwork::InChild()) {                               \
            const auto isolatedResult_ =                                                   \
                ::zor::net::test::IsolatedNetwork::RunCurrentTestInChild(                  \
                    ::zor::net::test::IsolatedNetworkOptions{__VA_ARGS__});                \
            if (isolatedResult_.skipped) {                                                 \
                GTEST_SKIP() << isolatedResult_.reason;                                    \
            }                                                                              \
            return;                                                                        \
        }                                                                                  \
        std::string isolatedReason_;                                                       \
        if (!::zor::net::test::IsolatedNetwork::PrepareChild(                              \
                ::zor::net::test::IsolatedNetworkOptions{__VA_ARGS__}, isolatedReason_)) { \
            GTEST_SKIP() << isolatedReason_;                                               \
        }                                                                                  \
    } while (false)
