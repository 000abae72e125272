#include "WireCapture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <thread>

namespace endpoint::test {

namespace {

// tshark starts slowly on a loaded machine; the limit only bounds a hang.
constexpr int kTsharkSeconds = 120;

// The last `lines` lines of `text`.
std::string Tail(const std::string& text, int lines) {
    std::size_t at = text.size();
    for (int i = 0; i <= lines && at > 0; ++i) {
        at = text.rfind('\n', at - 1);
        if (at == std::string::npos) {
            return text;
        }
    }
    return text.substr(at + 1);
}

// "--disable-protocol" options for every protocol tshark ties to a UDP port
// from 20000 up. The tests' ports are drawn there (and sockets bound to port
// 0 get theirs there), so such a tie says nothing of what a port carries:
// tshark tries a port's protocol before the heuristics that find SIP, and a
// port that happens to be rtpproxy's or collectd's would read as that.
const std::string& DrawnPortProtocolsOff() {
    static const std::string options = [] {
        std::set<std::string> names;
        std::istringstream lines(
            zor::test::RunTool("tshark -G decodes 2>/dev/null", kTsharkSeconds).output);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string table, port, name;
            if (std::getline(fields, table, '\t') && table == "udp.port" &&
                std::getline(fields, port, '\t') && std::getline(fields, name) &&
                std::atoi(port.c_str()) >= 20000) {
                names.insert(name);
            }
        }
        std::string off;
        for (const std::string& name : names) {
            off += " --disable-protocol " + zor::test::ShellQuote(name);
        }
        return off;
    }();
    return options;
}

}  // namespace

WireCapture::WireCapture(const zor::test::TempDir& dir, const std::string& filter,
                         std::uint16_t probePort)
    : m_file(dir.Path("wire.pcapng")),
      m_live(dir.Path("tshark.out")),
      m_errors(dir.Path("tshark.err")),
      m_probePort(probePort != 0 ? probePort : zor::sip::test::FreeSipPort()) {
    m_probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // From a port of the tests' range, not an ephemeral one: one of
    // traceroute's (33434 up) would have tshark note every probe.
    for (int tries = 0; m_probe >= 0 && tries < 20; ++tries) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        from.sin_port = htons(zor::sip::test::FreeSipPort());
        if (from.sin_port != 0 &&
            ::bind(m_probe, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0) {
            break;
        }
    }
    const std::string probe = "udp port " + std::to_string(m_probePort);
    // Fields of the UDP layer, not the summary line: the summary shows the
    // protocol tshark takes a port for (a probe to 27960 is Quake III's, with
    // no "Len="), the UDP fields are there whatever the payload decodes as.
    m_tshark = std::make_unique<zor::sip::test::PeerProcess>(
        std::vector<std::string>{"tshark", "-n", "-i", "lo", "-f",
                                 filter.empty() ? "udp" : "(" + filter + ") or " + probe, "-l",
                                 "-P", "-T", "fields", "-e", "udp.dstport", "-e", "udp.length",
                                 "-w", m_file},
        600, m_live, m_errors);
}

WireCapture::~WireCapture() {
    Stop();
}

bool WireCapture::Available() {
    return zor::sip::test::HaveProgram("tshark") && zor::sip::test::HaveProgram("dumpcap");
}

::testing::AssertionResult WireCapture::Seen(int n) {
    if (m_probe < 0 || m_probePort == 0 || !m_tshark->Started()) {
        return ::testing::AssertionFailure() << "no probe socket, probe port or tshark";
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_probePort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string payload(static_cast<std::size_t>(100 + n), 'p');
    const std::string shown =
        std::to_string(m_probePort) + "\t" + std::to_string(8 + payload.size()) + "\n";
    int sent = 0;
    int failed = 0;
    int lastError = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < end && m_tshark->Running()) {
        if (::sendto(m_probe, payload.data(), payload.size(), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
            ++failed;
            lastError = errno;
        } else {
            ++sent;
        }
        if (("\n" + zor::test::ReadWholeFile(m_live)).find("\n" + shown) != std::string::npos) {
            return ::testing::AssertionSuccess();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    const int running = m_tshark->Wait(std::chrono::milliseconds(0));
    // Ending tshark has it write its packet and drop counts.
    Stop();
    return ::testing::AssertionFailure()
           << "probe " << n << " (" << payload.size() << " bytes to 127.0.0.1:" << m_probePort
           << ") not shown after " << waited.count() << " ms: " << sent << " sent, " << failed
           << " failed" << (failed > 0 ? std::string(" (") + std::strerror(lastError) + ")" : "")
           << "; tshark "
           << (running < 0 ? std::string("was running")
                           : "had ended, status " + std::to_string(running))
           << "\ntshark's output, last lines:\n"
           << Tail(zor::test::ReadWholeFile(m_live), 10) << "\ntshark's errors, last lines:\n"
           << Tail(zor::test::ReadWholeFile(m_errors), 10);
}

void WireCapture::Stop() {
    if (m_probe >= 0) {
        ::close(m_probe);
        m_probe = -1;
    }
    if (m_tshark) {
        m_tshark->Stop();
    }
}

std::string WireCapture::Run(const std::string& arguments) const {
    return zor::test::RunTool("tshark -n -r " + zor::test::ShellQuote(m_file) +
                                  DrawnPortProtocolsOff() + " " + arguments + " 2>/dev/null",
                              kTsharkSeconds)
        .output;
}

std::vector<std::vector<std::string>> WireCapture::Fields(const std::string& displayFilter,
                                                          const std::vector<std::string>& fields,
                                                          const std::string& options) const {
    std::string arguments = options + " -Y " + zor::test::ShellQuote(displayFilter) +
                            " -T fields -E separator=/t -E occurrence=a -E aggregator=,";
    for (const std::string& field : fields) {
        arguments += " -e " + field;
    }
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(Run(arguments));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> row;
        std::size_t from = 0;
        for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1) {
            row.push_back(line.substr(from, tab - from));
        }
        row.push_back(line.substr(from));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string WireCapture::Decoded(const std::string& displayFilter) const {
    return Run("-Y " + zor::test::ShellQuote(displayFilter) + " -V");
}

std::string WireCapture::Report(const std::string& options) const {
    return Run("-q " + options);
}

}  // namespace endpoint::test
