#pragma once

// SDES-SRTP calls between the whole endpoint and a real peer: the tone
// fixture's endpoint with a TLS listener of its own (a certificate issued by
// a test CA, which it also trusts for the calls it places), the peer's TLS
// files from the same CA, and what a capture of the media shows of the tone.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EndpointCallToneFixture.h"
#include "TlsPeers.h"
#include "WireCapture.h"
#include "endpoint/CertificateAcceptorImpl.h"
#include "endpoint/CertificateProviderImpl.h"
#include "zor/net/Certificate.h"
#include "zor/net/inet_address.h"
#include "zor/sip/SipTLSChannel.h"

namespace endpoint::test {

// The sample of one G.711 mu-law byte.
inline std::int16_t MulawToLinear(std::uint8_t byte) {
    const std::uint8_t u = static_cast<std::uint8_t>(~byte);
    const int magnitude = ((((u & 0x0f) << 3) + 0x84) << ((u >> 4) & 0x07)) - 0x84;
    return static_cast<std::int16_t>((u & 0x80) != 0 ? -magnitude : magnitude);
}

// The share of the samples' energy at `hz`: about 1 for a pure tone, about
// 2/N for noise.
inline double ToneShare(const std::vector<std::int16_t>& s, double hz, unsigned rate) {
    double energy = 0;
    for (std::int16_t v : s) {
        energy += double(v) * v;
    }
    return s.empty() || energy == 0 ? 0 : 2 * TonePower(s, hz, rate) / (s.size() * energy);
}

// The payload of one RTP packet given as hex, empty for RTCP or a short
// packet.
inline std::vector<std::uint8_t> RtpPayload(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        if (hex[i] == ':') {
            ++i;
        }
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    if (bytes.size() < 12 || (bytes[0] >> 6) != 2 ||
        ((bytes[1] & 0x7f) >= 72 && (bytes[1] & 0x7f) <= 76)) {
        return {};
    }
    std::size_t header = 12 + 4 * std::size_t(bytes[0] & 0x0f);
    if ((bytes[0] & 0x10) != 0 && header + 4 <= bytes.size()) {
        header += 4 + 4 * ((std::size_t(bytes[header + 2]) << 8) | bytes[header + 3]);
    }
    if (header >= bytes.size()) {
        return {};
    }
    return {bytes.begin() + static_cast<std::ptrdiff_t>(header), bytes.end()};
}

// The port of the first "m=audio" line of an SDP body, 0 without one.
inline std::uint16_t AudioPort(const std::string& sdp) {
    const std::size_t at = sdp.find("m=audio ");
    return at == std::string::npos
               ? 0
               : static_cast<std::uint16_t>(std::strtoul(sdp.c_str() + at + 8, nullptr, 10));
}

// Every SDES key text ("inline:<key>") of an SDP body.
inline std::vector<std::string> InlineKeys(const std::string& sdp) {
    std::vector<std::string> keys;
    for (std::size_t at = sdp.find("inline:"); at != std::string::npos;
         at = sdp.find("inline:", at)) {
        at += 7;
        const std::size_t end = sdp.find_first_of("|\r\n ", at);
        keys.push_back(sdp.substr(at, end - at));
    }
    return keys;
}

class EndpointCallSrtpFixture : public EndpointCallToneFixture {
protected:
    void TearDown() override {
        OnLoop([&] { m_tlsServer.reset(); });
        EndpointCallToneFixture::TearDown();
        SipTLSChannel::SetTrustedCAFile(std::string());
    }

    // After StartEndpoint: the core's TLS listener on m_tlsPort with our
    // certificate, the test CA trusted for the channels it dials, and the
    // peer's certificate with its key in m_peerPem.
    void StartTls() {
        m_pki = std::make_unique<zor::net::test::TestPki>();
        const std::string names = "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
        const std::string ours = m_pki->Issue("us", "/CN=127.0.0.1", names);
        const std::string theirs = m_pki->Issue("baresip", "/CN=127.0.0.1", names);
        auto keyOf = [](const std::string& pem) { return pem.substr(0, pem.size() - 4) + ".key"; };
        m_peerPem = m_dir.Path() + "/baresip-tls.pem";
        zor::test::WriteWholeFile(
            m_peerPem, zor::net::test::Slurp(theirs) + zor::net::test::Slurp(keyOf(theirs)));
        SipTLSChannel::SetTrustedCAFile(m_pki->RootCert());
        m_tlsPort = zor::sip::test::FreeSipPort();
        ASSERT_NE(m_tlsPort, 0);
        const auto certificate = std::make_shared<zor::net::Certificate>(
            zor::net::test::Slurp(ours), zor::net::test::Slurp(keyOf(ours)));
        ASSERT_TRUE(certificate->IsInitialized());
        const bool added = OnLoop([&] {
            auto networking = zor::base::SettingsIO::CreateDummySettingsIO("Networking");
            long error = 0;
            networking.WriteBoolean(CertificateAcceptorImpl::kEnableTlsByIpKey, true, error);
            SipCore& core = *SipCore::g_pCore;
            core.m_certificateAcceptor = std::make_shared<CertificateAcceptorImpl>(networking);
            core.m_certificateProvider = std::make_shared<CertificateProviderImpl>(certificate);
            core.m_nSecureTransport = 1;
            // Only the secure listener is added to the plain ones.
            const int plain = core.m_nTransports;
            core.m_nTransports = 0;
            const auto local =
                zor::net::inet_address::from_string("127.0.0.1:" + std::to_string(m_tlsPort));
            const bool ok =
                core.addChannels(SipHost(), SipPort(), SipPort(m_tlsPort), local, local, true);
            core.m_nTransports = plain;
            return ok;
        });
        ASSERT_TRUE(added);
        // A server of its own for requests to the secure address, which
        // the peer addresses with its transport.
        OnLoop([&] {
            const std::string uri =
                "sip:alice@127.0.0.1:" + std::to_string(m_tlsPort) + ";transport=tls";
            m_tlsServer = std::make_unique<zor::sip::SipStandaloneServer>(
                &m_info, zor::sip::test::MakeContact(uri), false);
            m_tlsServer->AddIdentity(zor::sip::test::MakeAddress(uri));
            // linphonec's To names neither port nor transport.
            m_tlsServer->AddIdentity(zor::sip::test::MakeAddress("sip:alice@127.0.0.1"));
            new ToneCallService(*m_tlsServer, *m_ep, *m_parts->calls);
        });
    }

    // baresip's configuration lines for its TLS listener and its trust.
    std::string PeerTlsConfig() const {
        return "sip_certificate\t" + m_peerPem + "\nsip_cafile\t" + m_pki->RootCert() + "\n";
    }

    // The decoded dump of what baresip received, once it is whole (up to
    // 20 s after the call).
    static Recording PeerDump(const std::string& dumps) { return NewestPeerDump(dumps); }

    // The mu-law reading of each RTP payload from port `from` to port `to`,
    // one sample per byte, in capture order.
    static std::vector<std::vector<std::int16_t>> CapturedPackets(const WireCapture& capture,
                                                                  std::uint16_t from,
                                                                  std::uint16_t to) {
        std::vector<std::vector<std::int16_t>> packets;
        const auto rows = capture.Fields(
            "udp.srcport==" + std::to_string(from) + " && udp.dstport==" + std::to_string(to),
            {"udp.payload"});
        for (const auto& row : rows) {
            const auto payload = RtpPayload(row.empty() ? std::string() : row[0]);
            if (!payload.empty()) {
                packets.emplace_back();
                for (std::uint8_t byte : payload) {
                    packets.back().push_back(MulawToLinear(byte));
                }
            }
        }
        return packets;
    }

    // An SDP of the call: RTP/SAVP with crypto lines, or RTP/AVP without.
    static void ExpectSdp(const std::string& body, bool srtp) {
        EXPECT_NE(body.find(srtp ? " RTP/SAVP " : " RTP/AVP "), std::string::npos) << body;
        EXPECT_EQ(body.find("a=crypto:") != std::string::npos, srtp) << body;
    }

    // The call's and its record's secured flags.
    void ExpectSecured(bool secured) {
        const auto flags = OnLoop([&] {
            auto call = m_ep->GetCall(std::size_t{0});
            return std::make_pair(call->IsMediaSecured(), call->GetCallInfo().secured);
        });
        EXPECT_EQ(flags.first, secured);
        EXPECT_EQ(flags.second, secured);
    }

    // Each direction's captured payloads: its tone only in plain RTP (a
    // share near 1), noise under SRTP (about 2/160 for 20 ms packets).
    static void ExpectWire(const WireCapture& capture, std::uint16_t ourPort,
                           std::uint16_t theirPort, int theirHz, bool srtp, const char* name) {
        struct Direction {
            const char* what;
            std::uint16_t from;
            std::uint16_t to;
            int hz;
        };
        for (const Direction& d : {Direction{"ours", ourPort, theirPort, kOurHz},
                                   Direction{"theirs", theirPort, ourPort, theirHz}}) {
            // Packet by packet, so that gaps under load do not matter.
            const auto packets = CapturedPackets(capture, d.from, d.to);
            ASSERT_GE(packets.size(), 100u) << d.what;
            std::vector<double> shares;
            for (const auto& p : packets) {
                shares.push_back(ToneShare(p, d.hz, 8000));
            }
            std::nth_element(shares.begin(), shares.begin() + shares.size() / 2, shares.end());
            const double share = shares[shares.size() / 2];
            if (srtp) {
                EXPECT_LT(share, 0.1) << d.what;
            } else {
                EXPECT_GT(share, 0.5) << d.what;
            }
            std::printf("%s: %s %zu packets, median tone share %.5f\n", name, d.what,
                        packets.size(), share);
        }
    }

    // `warnings` lines about keys over plain signalling, and no key of the
    // SDPs in any line.
    static void ExpectLog(const std::vector<std::string>& lines,
                          const std::vector<std::string>& bodies, int warnings) {
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) {
                                    return l.find(
                                               "SDES keys of this call go over signalling "
                                               "that is not TLS; its media is not counted as "
                                               "secured") != std::string::npos;
                                }),
                  warnings);
        for (const std::string& body : bodies) {
            for (const std::string& key : InlineKeys(body)) {
                ASSERT_GE(key.size(), 30u);
                for (const std::string& line : lines) {
                    ASSERT_EQ(line.find(key), std::string::npos) << line;
                }
            }
        }
    }

    std::unique_ptr<zor::net::test::TestPki> m_pki;
    std::string m_peerPem;
    std::uint16_t m_tlsPort = 0;
    std::unique_ptr<zor::sip::SipStandaloneServer> m_tlsServer;
};

}  // namespace endpoint::test
