#pragma once

// The process's SIP core as the tests that run the real one start it: on a
// dispatcher, listening on a port of its own. SipCorePeerFixture does so on a
// dispatcher thread of real time for the tests against real peers.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "TestFiles.h"
#include "zor/net/IOChannelDispatcher.h"

class SipCore;

namespace zor::sip::test {

struct SipCoreOptions {
    // SipCore::m_nTransports (1 TCP, 2 UDP, 3 both; 0 none); below 0 the
    // core's own default.
    int transports = -1;
    // The address of the listening channels; "0.0.0.0" lets the locator pick
    // the local end of each hop.
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;
    // The port also as the core's SIP port (the one Contacts carry).
    bool announcePort = false;
    // Without channels only the core is made.
    bool channels = true;
    std::string version = "test";
};

// On `dispatcher`'s thread: makes the core, applies the options and adds its
// channels; false when they could not be added. `adjust` runs before the
// channels are added.
bool InitSipCore(zor::net::IOChannelDispatcher* dispatcher, const SipCoreOptions& options,
                 const std::function<void(SipCore&)>& adjust = {});
// On the core's dispatcher thread.
void DeleteSipCore();

class SipCorePeerFixture : public ::testing::Test {
protected:
    // Starts the core on m_port (picked here unless set).
    bool StartCore(SipCoreOptions options = SipCoreOptions(),
                   const std::function<void(SipCore&)>& adjust = {});
    // Deletes the core. A derived fixture lets go of its own objects on the
    // loop first, then calls this.
    void TearDown() override;

    template <class F>
    auto OnLoop(F&& f) {
        return m_dispatcher->SyncCall(std::forward<F>(f));
    }
    // Polls (real time) until `done` holds on the dispatcher thread.
    bool WaitFor(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(10));
    // "127.0.0.1:<m_port>"
    std::string Me() const { return "127.0.0.1:" + std::to_string(m_port); }

    zor::test::TempDir m_dir;
    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher =
        zor::net::IOChannelDispatcher::Create("sip", zor::base::Thread::Normal);
    std::uint16_t m_port = 0;
};

}  // namespace zor::sip::test
