#pragma once

// coturn on 127.0.0.1 for tests that relay a side: long-term credentials
// u/p, loopback peers allowed, UDP only, its log in a temporary folder.
// The relayed addresses are on 127.0.0.1 and coturn's own ports unless
// another local address and a span of ports are given.

#include <cstdint>
#include <memory>
#include <string>

#include "TestFiles.h"
#include "zor/fwt/MediaRelayInfo.h"

namespace zor::sip::test {
class PeerProcess;
}

namespace FilterGraphs::test {

class LoopbackCoturn {
public:
    // Whether turnserver is installed.
    static bool Available();

    // Starts it on a free port (another try when the port was taken); its
    // relayed addresses are on `relayAddress`, their ports from a free span
    // of `relayPorts` below the ephemeral range when that is not 0.
    explicit LoopbackCoturn(const std::string& relayAddress = "127.0.0.1", int relayPorts = 0);
    ~LoopbackCoturn();
    LoopbackCoturn(const LoopbackCoturn&) = delete;
    LoopbackCoturn& operator=(const LoopbackCoturn&) = delete;

    bool Running() const { return static_cast<bool>(m_process); }
    std::uint16_t Port() const { return m_port; }
    // The first relayed port of that span; 0 without one.
    std::uint16_t FirstRelayPort() const { return m_firstRelayPort; }
    // The relay list signalling would give: TURN over UDP at Port().
    std::shared_ptr<const zor::fwt::MediaRelayInfoList> Relays() const;
    std::string Log() const;

private:
    zor::test::TempDir m_dir;
    std::unique_ptr<zor::sip::test::PeerProcess> m_process;
    std::uint16_t m_port = 0;
    std::uint16_t m_firstRelayPort = 0;
};

}  // namespace FilterGraphs::test
