/*
 * Starts and deletes the process-wide SipCore, and lets a test thread wait for conditions on the
 * dispatcher thread. The fixture passes its work on the core through OnLoop, so the core is
 * touched on one thread only.
 */
#include "SipCorePeer.h"

#include <thread>

#include "PeerProcess.h"
#include "zor/net/inet_address.h"
#include "zor/sip/SipCore.h"

namespace zor::sip::test {

bool InitSipCore(zor::net::IOChannelDispatcher* dispatcher, const SipCoreOptions& options,
                 const std::function<void(SipCore&)>& adjust) {
    SipCore::Init(dispatcher, "Velmora", options.version.c_str(), nullptr, nullptr);
    SipCore& core = *SipCore::g_pCore;
    if (options.transports >= 0) {
        core.m_nTransports = options.transports;
    }
    // Runs after the transports are set, so it can still override them.
    if (adjust) {
        adjust(core);
    }
    if (!options.channels) {
        return true;
    }
    const auto local =
        zor::net::inet_address::from_string(options.address + ":" + std::to_string(options.port));
    return core.addChannels(SipHost(), options.announcePort ? SipPort(options.port) : SipPort(),
                            SipPort(), local, local, true);
}

void DeleteSipCore() {
    delete SipCore::g_pCore;
    // Cleared after the delete, so a repeated call deletes null and does nothing.
    SipCore::g_pCore = nullptr;
}

bool SipCorePeerFixture::StartCore(SipCoreOptions options,
                                   const std::function<void(SipCore&)>& adjust) {
    // A port in the options wins, then m_port from an earlier start, then a free one. The choice
    // is stored in m_port, so a restart listens on the same port and Me() stays right.
    if (options.port == 0) {
        options.port = m_port != 0 ? m_port : FreeSipPort();
    }
    m_port = options.port;
    return m_port != 0 && OnLoop([&] { return InitSipCore(m_dispatcher.get(), options, adjust); });
}

void SipCorePeerFixture::TearDown() {
    OnLoop([] { DeleteSipCore(); });
}

bool SipCorePeerFixture::WaitFor(const std::function<bool()>& done,
                                 std::chrono::milliseconds limit) {
    // The limit is tested before each poll, so a limit of zero returns false without asking done
    // at all.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (OnLoop(done)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace zor::sip::test
