/*
 * Runs a turnserver process for the lifetime of the object and describes it as a TURN relay for
 * the tests. The constructor keeps the process only once it listens on its UDP port, so Running()
 * tells whether the start succeeded. Relays() and the server share the port and the credentials
 * u/p, which must be changed together.
 */
#include "LoopbackCoturn.h"

#include <sys/socket.h>

#include <chrono>
#include <vector>

#include "PeerProcess.h"

namespace FilterGraphs::test {

bool LoopbackCoturn::Available() {
    return zor::sip::test::HaveProgram("turnserver");
}

LoopbackCoturn::LoopbackCoturn(const std::string& relayAddress, int relayPorts) {
    // Each of up to three attempts picks a new port. The port members keep their last values even
    // when no attempt succeeds, so check Running() before using them.
    for (int attempt = 0; attempt < 3 && !m_process; ++attempt) {
        m_port = zor::sip::test::FreeSipPort();
        // The server logs to stdout, which PeerProcess directs into coturn.txt, the file that
        // Log() reads.
        std::vector<std::string> arguments{"turnserver",
                                           "-n",
                                           "--no-cli",
                                           "--allow-loopback-peers",
                                           "--lt-cred-mech",
                                           "--user=u:p",
                                           "--realm=test",
                                           "--listening-ip=127.0.0.1",
                                           "--relay-ip=" + relayAddress,
                                           "-p",
                                           std::to_string(m_port),
                                           "--no-tls",
                                           "--no-dtls",
                                           "--log-file=stdout",
                                           "--pidfile=" + m_dir.Path("turnserver.pid")};
        if (relayPorts > 0) {
            m_firstRelayPort = zor::sip::test::FreeSipPort(relayPorts);
            arguments.push_back("--min-port=" + std::to_string(m_firstRelayPort));
            // The upper bound is inclusive, hence the -1: 10 ports from 40000 end at 40009.
            arguments.push_back("--max-port=" + std::to_string(m_firstRelayPort + relayPorts - 1));
        }
        auto process = std::make_unique<zor::sip::test::PeerProcess>(
            arguments, 60, m_dir.Path("coturn.txt"), m_dir.Path("coturn.err"));
        if (process->WaitListening(SOCK_DGRAM, m_port, std::chrono::seconds(10))) {
            m_process = std::move(process);
        } else if (!process->EndedOnTakenPort()) {
            // Only a taken port is worth another try; after any other failure the object stays
            // without a process.
            return;
        }
    }
}

// Defined here because the header only forward-declares PeerProcess, and destroying the unique_ptr
// needs the complete type.
LoopbackCoturn::~LoopbackCoturn() = default;

std::shared_ptr<const zor::fwt::MediaRelayInfoList> LoopbackCoturn::Relays() const {
    zor::fwt::MediaRelayInfo relay;
    relay.type = zor::fwt::MEDIA_RELAY_TURN;
    relay.hostName = "localhost";
    relay.udpPort = m_port;
    relay.tcpPort = 0;
    relay.username = "u";
    relay.password = "p";
    // The address carries port 0; the listening port is in udpPort.
    relay.addresses = {zor::net::inet_address::from_string("127.0.0.1:0")};
    return std::make_shared<zor::fwt::MediaRelayInfoList>(
        std::vector<zor::fwt::MediaRelayInfo>{relay});
}

std::string LoopbackCoturn::Log() const {
    return zor::test::ReadWholeFile(m_dir.Path("coturn.txt"));
}

}  // namespace FilterGraphs::test
