#include "ProbedCapture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "PeerProcess.h"

namespace zor::mediaengine::test {

ProbedCapture::ProbedCapture(const std::string& protocol)
    : m_port(zor::sip::test::FreeSipPort()),
      m_probePort(zor::sip::test::FreeSipPort()),
      m_dir(std::filesystem::temp_directory_path() /
            ("probed-capture-" + std::to_string(::getpid()) + "-" + std::to_string(m_probePort))) {
    std::filesystem::create_directories(m_dir);
    m_file = (m_dir / "lo.pcapng").string();
    m_live = (m_dir / "tshark.out").string();
    // Fields of the UDP layer, not the summary line: the summary shows the
    // protocol tshark takes a port for (a probe to 27960 is Quake III's, with
    // no "Len="), the UDP fields are there whatever the payload decodes as.
    m_tshark = std::make_unique<zor::sip::test::PeerProcess>(
        std::vector<std::string>{"tshark", "-n", "-i", "lo", "-f",
                                 protocol + " port " + std::to_string(m_port) + " or udp port " +
                                     std::to_string(m_probePort),
                                 "-l", "-P", "-T", "fields", "-e", "udp.dstport", "-e",
                                 "udp.length", "-w", m_file},
        240, m_live, "");
    m_probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

ProbedCapture::~ProbedCapture() {
    Stop();
    std::filesystem::remove_all(m_dir);
}

bool ProbedCapture::Available() {
    return zor::sip::test::HaveProgram("dumpcap") && zor::sip::test::HaveProgram("tshark");
}

bool ProbedCapture::Live() {
    return m_port != 0 && m_probePort != 0 && m_probe >= 0 && m_tshark->Started() &&
           Seen(++m_probes);
}

bool ProbedCapture::CaughtUp() {
    return Seen(++m_probes);
}

bool ProbedCapture::Seen(int n) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_probePort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Probes carry their number as their length.
    const std::string payload(static_cast<std::size_t>(100 + n), 'p');
    const std::string shown =
        "\n" + std::to_string(m_probePort) + "\t" + std::to_string(8 + payload.size()) + "\n";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < end && m_tshark->Running()) {
        (void)::sendto(m_probe, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to),
                       sizeof to);
        std::ifstream in(m_live);
        std::stringstream text;
        text << '\n' << in.rdbuf();
        if (text.str().find(shown) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void ProbedCapture::Stop() {
    if (m_probe >= 0) {
        ::close(m_probe);
        m_probe = -1;
    }
    m_tshark->Stop();
}

std::string ProbedCapture::Read(const std::string& arguments) const {
    std::string out;
    const std::string command = "tshark -r '" + m_file + "' " + arguments + " 2>/dev/null";
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
            out.append(buf, n);
        }
        ::pclose(p);
    }
    return out;
}

}  // namespace zor::mediaengine::test
