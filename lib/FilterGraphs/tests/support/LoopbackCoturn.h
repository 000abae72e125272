#pragma once

// coturn on 127.0.0.1 for tests that relay a side: long-term credentials
// u/p, loopback peers allowed, UDP only, its log in a temporary folder.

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

    // Starts it on a free port (another try when the port was taken).
    LoopbackCoturn();
    ~LoopbackCoturn();
    LoopbackCoturn(const LoopbackCoturn&) = delete;
    LoopbackCoturn& operator=(const LoopbackCoturn&) = delete;

    bool Running() const { return static_cast<bool>(m_process); }
    std::uint16_t Port() const { return m_port; }
    // The relay list signalling would give: TURN over UDP at Port().
    std::shared_ptr<const zor::fwt::MediaRelayInfoList> Relays() const;
    std::string Log() const;

private:
    zor::test::TempDir m_dir;
    std::unique_ptr<zor::sip::test::PeerProcess> m_process;
    std::uint16_t m_port = 0;
};

}  // namespace FilterGraphs::test
