#pragma once

// tshark capturing UDP on lo into a file, for the real-peer tests that read
// what went over the wire. It prints each packet's UDP destination port and
// length as it saves it: numbered probes to a port of its own show when the
// capture is live and when it has caught up with what was sent before them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PeerProcess.h"
#include "TestFiles.h"

namespace endpoint::test {

class WireCapture {
public:
    // Captures UDP datagrams that pass `filter` (a capture filter; empty:
    // every UDP datagram) into `dir`/wire.pcapng. Probes go to `probePort`
    // (0: a free port).
    WireCapture(const zor::test::TempDir& dir, const std::string& filter = "",
                std::uint16_t probePort = 0);
    ~WireCapture();
    WireCapture(const WireCapture&) = delete;
    WireCapture& operator=(const WireCapture&) = delete;

    static bool Available();

    // Sends probe `n` until tshark shows it; a failure when it did not within
    // 90 s (tshark loads its dissectors slowly on a busy machine), with what
    // the probes and tshark did meanwhile. The capture then ends.
    ::testing::AssertionResult Seen(int n);
    // Ends the capture.
    void Stop();

    // Reading takes no protocol from a UDP port from 20000 up (where the
    // tests' ports are), so SIP on rtpproxy's port still reads as SIP.
    // tshark's fields of the saved packets that pass the display filter,
    // one row per packet, the fields of a row in the order asked (values of
    // a repeated field joined by ","). `options` are more tshark options
    // (decode-as rules, preferences).
    std::vector<std::vector<std::string>> Fields(const std::string& displayFilter,
                                                 const std::vector<std::string>& fields,
                                                 const std::string& options = "") const;
    // tshark's whole decoding (-V) of the packets that pass the filter.
    std::string Decoded(const std::string& displayFilter) const;
    // tshark's quiet report (-q) of the saved packets with `options`, such
    // as "-z rtp,streams" and decode-as rules.
    std::string Report(const std::string& options) const;

private:
    std::string Run(const std::string& arguments) const;

    std::string m_file;
    std::string m_live;
    std::string m_errors;
    std::uint16_t m_probePort = 0;
    int m_probe = -1;
    std::unique_ptr<zor::sip::test::PeerProcess> m_tshark;
};

}  // namespace endpoint::test
