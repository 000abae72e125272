#pragma once

// A capture on the loopback interface for the real-peer tests that read
// what went over the wire with tshark: dumpcap on lo (when this user may
// capture), restricted to UDP on the given ports.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PeerProcess.h"
#include "TestFiles.h"

namespace FilterGraphs::test {

// tshark starts slowly on a loaded machine; the limit only bounds a hang.
inline constexpr int kTsharkSeconds = 120;

class LoopbackCapture {
public:
    // Starts dumpcap into `dir`/capture.pcap; Started() tells whether it
    // captures (no tools, or no capture permission: false).
    LoopbackCapture(const zor::test::TempDir& dir, const std::vector<std::uint16_t>& ports)
        : m_path(dir.Path("capture.pcap")) {
        if (!zor::sip::test::HaveProgram("dumpcap") || !zor::sip::test::HaveProgram("tshark")) {
            return;
        }
        std::string filter = "udp and (";
        for (std::size_t i = 0; i < ports.size(); ++i) {
            filter += (i == 0 ? "port " : " or port ") + std::to_string(ports[i]);
        }
        filter += ")";
        m_process = std::make_unique<zor::sip::test::PeerProcess>(
            std::vector<std::string>{"dumpcap", "-q", "-P", "-i", "lo", "-f", filter, "-w", m_path},
            90, dir.Path("dumpcap.out"), dir.Path("dumpcap.err"));
        // dumpcap writes the file header once it captures.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_process->Running() && std::chrono::steady_clock::now() < end) {
            if (zor::test::ReadWholeFile(m_path).size() >= 24) {
                m_started = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        m_process->Stop();
    }

    bool Started() const { return m_started; }

    // Ends the capture (after a moment for the last datagrams) and gives the
    // file's path.
    const std::string& Stop() {
        if (m_process && m_started) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            m_process->Stop();
            m_started = false;
        }
        return m_path;
    }

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    std::unique_ptr<zor::sip::test::PeerProcess> m_process;
    bool m_started = false;
};

// tshark's fields of the capture's packets that pass `filter` (with the
// decode-as rules `decodes`), one line per packet, fields split by tabs.
inline zor::test::ToolResult TsharkFields(const std::string& pcap, const std::string& decodes,
                                          const std::string& filter,
                                          const std::vector<std::string>& fields) {
    std::string command = "tshark -n -r " + zor::test::ShellQuote(pcap) + " " + decodes + " -Y " +
                          zor::test::ShellQuote(filter) + " -T fields -E separator=/t";
    for (const auto& field : fields) {
        command += " -e " + field;
    }
    zor::test::ToolResult result = zor::test::RunTool(command + " 2>&1", kTsharkSeconds);
    // Its warning when run as root is no packet.
    const std::string warning = "Running as user \"root\"";
    if (result.output.compare(0, warning.size(), warning) == 0) {
        const auto end = result.output.find('\n');
        result.output.erase(0, end == std::string::npos ? result.output.size() : end + 1);
    }
    return result;
}

}  // namespace FilterGraphs::test
