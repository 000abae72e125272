#pragma once

// tshark on the loopback interface writing a capture file, for tests that
// read back what went over the wire. tshark prints each packet as it saves
// it: numbered UDP probes to a port of the capture's own show when the
// capture is live and when it has caught up with what was sent before them.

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
    // Captures what `filter` (a capture filter) takes, and the probes.
    explicit ProbedCapture(const std::string& filter);
    ~ProbedCapture();
    ProbedCapture(const ProbedCapture&) = delete;
    ProbedCapture& operator=(const ProbedCapture&) = delete;

    // Whether dumpcap and tshark are installed.
    static bool Available();

    bool Started() const;
    // Sends probe `n` until tshark shows it (90 s at most: tshark takes long
    // to load its dissectors on a busy machine).
    bool Seen(int n);
    // Ends the capture; the file stays for Read.
    void Stop();
    // tshark reading the capture file with `arguments`: its standard output.
    std::string Read(const std::string& arguments) const;

private:
    std::uint16_t m_probePort;
    std::filesystem::path m_dir;
    std::string m_file;
    std::string m_live;
    std::unique_ptr<zor::sip::test::PeerProcess> m_tshark;
    int m_probe = -1;
};

}  // namespace zor::mediaengine::test
