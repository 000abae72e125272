#pragma once

// tshark on the loopback interface writing a capture file, for tests that
// read back what went over the wire. tshark prints each packet's UDP
// destination port and length as it saves it: numbered UDP probes to a port
// of the capture's own show when the capture is live and when it has caught
// up with what was sent before them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace zor::sip::test {
class PeerProcess;
}

namespace zor::mediaengine::test {

class ProbedCapture {
public:
    // Captures `protocol` ("udp" or "tcp") on a free port of its own, for
    // the test's traffic, and the probes.
    explicit ProbedCapture(const std::string& protocol);
    ~ProbedCapture();
    ProbedCapture(const ProbedCapture&) = delete;
    ProbedCapture& operator=(const ProbedCapture&) = delete;

    // Whether dumpcap and tshark are installed.
    static bool Available();

    // The port whose traffic is captured.
    std::uint16_t Port() const { return m_port; }
    // Whether the capture runs and has shown its first probe.
    bool Live();
    // Whether everything sent so far has been captured: the next probe
    // shows (90 s at most: tshark takes long to load its dissectors on a
    // busy machine).
    bool CaughtUp();
    // Ends the capture; the file stays for Read.
    void Stop();
    // tshark reading the capture file with `arguments`: its standard output.
    std::string Read(const std::string& arguments) const;

private:
    bool Seen(int n);

    std::uint16_t m_port;
    std::uint16_t m_probePort;
    int m_probes = 0;
    std::filesystem::path m_dir;
    std::string m_file;
    std::string m_live;
    std::unique_ptr<zor::sip::test::PeerProcess> m_tshark;
    int m_probe = -1;
};

}  // namespace zor::mediaengine::test
