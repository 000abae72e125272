// DTLS-SRTP against OpenSSL's s_server and s_client on loopback, with the
// test acting as the call: a stream with completed ICE pairs, fakes of the
// graph, media channel and call over a real UDP packet socket.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "DtlsTestSupport.h"
#include "PeerProcess.h"
#include "TestFiles.h"
#include "zor/base/Base64.h"
#include "zor/dtls/DtlsManager.h"
#include "zor/dtls/DtlsStream.h"
#include "zor/encryption/SRTPContext.h"
#include "zor/endpoint/Session.h"
#include "zor/medialib/srtp/SRTPFilters.h"
#include "zor/net/Certificate.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/SocketHelpers.h"
#include "zor/net/UdpIOChannel.h"
#include "zor/net/UdpPacketIO.h"
#include "zor/sip/SRTPKey.h"
#include "zor/sip/SRTPProfile.h"

namespace zor::dtls {
namespace {

using namespace std::chrono_literals;
using namespace zor::dtls::test;
using zor::sip::test::PeerProcess;

// The media path's socket end: received datagrams go up the DTLS receive
// filter, what its transmit twin sends leaves through the socket.
class UdpLink : public zor::net::InListener,
                public zor::medialib::Filter,
                public zor::medialib::IDataPinOwner {
public:
    // Binds the socket and hooks this object up as its listener. A failed configure or bind does
    // not throw: it stays in `ok`, which RunCall reads before it lets the manager start a
    // handshake.
    UdpLink(zor::net::IOChannelDispatcher& dispatcher, const zor::net::inet_address& local,
            DTLSFilterRx& rx)
        : m_rx(rx) {
        auto socket = std::make_shared<boost::asio::ip::udp::socket>(dispatcher);
        ok = zor::net::configure_socket(*socket, AF_INET) && zor::net::bind(*socket, local, false);
        auto channel = std::make_unique<zor::net::UdpIOChannel>("dtls", socket, AF_INET, 2048);
        m_io = std::make_unique<zor::net::UdpPacketIO>(std::move(channel), nullptr, &dispatcher);
        // The cast picks the InListener base out of the three this class has. The destructor
        // passes the same base pointer, so that it takes off exactly the listener added here.
        m_io->Attach(static_cast<zor::net::InListener*>(this));
    }
    // The body runs before the members are destroyed, so the listener comes off while m_io still
    // exists, and no datagram is handed to a half-destroyed link.
    ~UdpLink() override { m_io->Detach(static_cast<zor::net::InListener*>(this)); }

    const char* GetFilterName() const override { return "UdpLink"; }
    void OnReceived(const zor::net::RTPacketIO*, const boost::asio::mutable_buffer& data,
                    const zor::net::ConnectionDesc& desc) override {
        zor::medialib::packet_ext_info info;
        m_rx.OnData(data.data(), data.size(), info, desc);
    }
    // Both pins below are owned by this object and end here. The pin argument is ignored, so
    // handshake datagrams and SRTP packets take the same way out.
    zor::medialib::Error OnData(zor::medialib::IDataPin*, void* data, std::size_t size,
                                const zor::net::ConnectionDesc& desc) override {
        // Short-circuiting makes `sent` count only while dropFirst is set: the first call sees 0
        // and is swallowed, the second sees 1 and goes out. One datagram is lost, not more, and
        // Success is reported because a sender on a real network would not notice the loss either.
        if (dropFirst && sent++ == 0) {
            return zor::medialib::Error::Success;  // lost on the way
        }
        auto to = desc;
        // Without the is_specified test a link that has no redirect set would still compare its
        // blank address with the destination. Only the remote end is replaced; the rest of the
        // descriptor stays as the sender gave it.
        if (redirect.first.is_specified() && to.remote == redirect.first) {
            to.remote = redirect.second;
        }
        // The std::string takes its own copy of the bytes, so what is sent does not depend on the
        // caller's buffer after this call.
        m_io->send(zor::net::ZBuffer(std::string(static_cast<const char*>(data), size)), to);
        return zor::medialib::Error::Success;
    }

    zor::medialib::DataPin in{this};
    // The SRTP encrypter's output.
    zor::medialib::DataPin media{this};
    bool ok = false;
    bool dropFirst = false;
    int sent = 0;
    // A peer that sends from one port and receives on another: what goes to
    // the first goes to the second.
    std::pair<zor::net::inet_address, zor::net::inet_address> redirect;

private:
    // Held by reference, so the graph that contains the filter must outlive the link. The teardown
    // code therefore resets the link before the graph.
    DTLSFilterRx& m_rx;
    std::unique_ptr<zor::net::UdpPacketIO> m_io;
};

// The printed exporter output: 60 bytes from "Keying material: <hex>".
std::vector<unsigned char> KeyingMaterial(const std::string& output) {
    std::smatch m;
    std::vector<unsigned char> bytes;
    // The pattern needs 120 hex digits in a row, so a line the peer has written only in part does
    // not match and yields an empty vector. PeerOutput relies on that to tell "not there yet" from
    // "complete".
    if (!std::regex_search(output, m, std::regex("Keying material: ([0-9A-F]{120})"))) {
        return bytes;
    }
    const std::string hex = m[1];
    // Two digits make one byte: a text starting "0A1F" gives 10, then 31, and 120 digits give 60
    // bytes.
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// RFC 5764 section 4.2: client key at 0, server key at 16, client salt at
// 32, server salt at 46; a key text is Base64 of key then salt.
std::string Split(const std::vector<unsigned char>& material,
                  zor::sip::SRTPKey::Rfc5764KeyType part) {
    // Either choice takes 16 key bytes and 14 salt bytes, 30 in all, which is 40 Base64 characters
    // with no padding. The iterator arithmetic is unchecked: the material must hold 60 bytes,
    // which the tests assert before they call this.
    const bool client = part == zor::sip::SRTPKey::CLIENT_WRITE_KEY;
    std::vector<unsigned char> keyAndSalt(material.begin() + (client ? 0 : 16),
                                          material.begin() + (client ? 16 : 32));
    keyAndSalt.insert(keyAndSalt.end(), material.begin() + (client ? 32 : 46),
                      material.begin() + (client ? 46 : 60));
    return zor::base::b64_encode(keyAndSalt.data(), keyAndSalt.size());
}

// One call against one openssl process. RunCall builds the stream, session, graph, link and
// manager inside SyncCall on m_dispatcher, and TearDown releases the last four the same way, so
// code that touches them in between should go through SyncCall too.
class DtlsRealPeer : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!zor::sip::test::HaveProgram("openssl")) {
            GTEST_SKIP() << "openssl not installed";
        }
        // openssl reads its credentials from files, so the PEM texts are written out for
        // StartPeer. The same object later goes through PeerView to become what the call was told
        // about its peer, which is why certificate and signalled fingerprint agree unless a test
        // changes one.
        m_peerCredentials = MakeCredentials();
        m_certPath = m_dir.Write("peer.pem", m_peerCredentials->certificate);
        m_keyPath = m_dir.Write("peer.key", m_peerCredentials->privateKey);
    }
    void TearDown() override {
        // gtest runs TearDown even after a skip in SetUp, and RunCall can return before it creates
        // the dispatcher; in both cases there is nothing to release.
        if (m_dispatcher) {
            m_dispatcher->SyncCall([&] {
                // The manager goes first, so that no handshake is driven while the rest is taken
                // apart. The link follows before the graph, because it refers to the graph's
                // receive filter until its listener is detached.
                m_manager.reset();
                m_link.reset();
                m_graph.reset();
                m_session.reset();
            });
        }
    }

    // The peer as DTLS server (we are the client) or client (we serve).
    std::unique_ptr<PeerProcess> StartPeer(bool peerIsServer, std::uint16_t ours,
                                           std::uint16_t theirs) {
        // Options for both roles. The exporter label is the one DTLS-SRTP uses, and 60 bytes are
        // two 16-byte keys plus two 14-byte salts, so openssl prints the very material our side
        // has to split. Without -use_srtp the peer negotiates no protection profile, while the
        // handshake itself can still finish.
        const std::string common = " -dtls1_2 -cert " + m_certPath + " -key " + m_keyPath +
                                   (m_peerOffersSrtp ? " -use_srtp SRTP_AES128_CM_SHA1_80" : "") +
                                   " -keymatexport "
                                   "EXTRACTOR-dtls_srtp -keymatexportlen 60";
        std::string command;
        // `exec` replaces the shell, so the process started is openssl itself and not a bash that
        // wraps it. The `< <(...)` input is process substitution, a bash feature that plain sh
        // lacks. -Verify makes s_server demand our certificate, without which only one direction
        // would be authenticated.
        if (peerIsServer) {
            // s_server ends at the end of its input: keep it open.
            command = "exec openssl s_server -accept 127.0.0.1:" + std::to_string(theirs) +
                      " -Verify 1 -naccept 1" + common + " < <(exec sleep 20)";
        } else {
            // -bind fixes the source port to `theirs`, the remote address the stream is set up
            // with; an ephemeral port would not match it. The input is held open here for the same
            // reason as above.
            command = "exec openssl s_client -connect 127.0.0.1:" + std::to_string(ours) +
                      " -bind 127.0.0.1:" + std::to_string(theirs) + common + " < <(exec sleep 20)";
        }
        // Standard output goes to peer.out, where PeerOutput looks for the exported material;
        // standard error goes to peer.err, which the tests print when an assertion fails.
        return std::make_unique<PeerProcess>(std::vector<std::string>{"bash", "-c", command}, 20,
                                             m_dir.Path("peer.out"), m_dir.Path("peer.err"));
    }

    // Runs the call's handshake; true once the call heard an outcome.
    // `theirs` moves on when the peer found its port taken.
    bool RunCall(bool client, std::uint16_t ours, std::uint16_t& theirs,
                 std::shared_ptr<zor::sip::TLSProfile> peerView, std::unique_ptr<PeerProcess>& peer,
                 bool loseFirstFlight = false) {
        // The side that waits must be up before the side that speaks first. As client we send the
        // ClientHello, so s_server has to be listening before the manager starts; as server we
        // start s_client only at the end, when our socket and manager are ready.
        if (client) {
            // At most three starts, attempts 0, 1 and 2. A new port is tried only if the peer
            // ended because its port was taken, since a number reported free can be claimed by
            // another process before openssl binds it. Any other failure gives up at once.
            for (int attempt = 0;; ++attempt) {
                peer = StartPeer(true, ours, theirs);
                if (peer->WaitListening(SOCK_DGRAM, theirs, 10s)) {
                    break;
                }
                if (attempt == 2 || !peer->EndedOnTakenPort()) {
                    return false;
                }
                theirs = zor::sip::test::FreeSipPort();
            }
        }
        m_dispatcher = zor::net::IOChannelDispatcher::Create("call", zor::base::Thread::Normal);
        StreamSetup setup;
        setup.localRtp = Loopback(ours);
        // Read only now, after the loop above may have changed `theirs`; an earlier copy would
        // point the stream at a port nobody listens on.
        setup.remoteRtp = Loopback(theirs);
        setup.local = MakeCredentials();
        setup.peer = std::move(peerView);
        // Carries the bind result out of the lambda, whose own `return` could not end RunCall.
        bool linked = false;
        m_dispatcher->SyncCall([&] {
            m_stream = MakeStream(setup);
            m_session = std::make_shared<endpoint::Session>();
            m_session->AddStream(m_stream);
            m_graph = std::make_shared<FakeGraph>(true);
            // SetDispatcher takes a shared_ptr, but m_dispatcher is the sole owner. The empty
            // deleter lets the filter drop its copy without deleting the dispatcher a second time.
            std::shared_ptr<zor::net::IOChannelDispatcher> shared(m_dispatcher.get(), [](auto*) {});
            m_graph->rtpRx.SetDispatcher(shared);
            m_link = std::make_unique<UdpLink>(*m_dispatcher, setup.localRtp, m_graph->rtpRx);
            linked = m_link->ok;
            // Set before the manager exists, so that the very first handshake datagram is already
            // subject to the loss.
            m_link->dropFirst = loseFirstFlight;
            m_graph->rtpTx.out_pin.connect(&m_link->in);
            // Filed under the kind and index the stream was set up with, so that channel and
            // stream belong together by key.
            m_call.channels[{setup.kind, setup.index}] =
                std::make_shared<FakeMediaChannel>(m_graph);
        });
        if (!linked) {
            return false;
        }
        // A second step of its own, so that no handshake starts on a link whose socket failed to
        // bind.
        m_dispatcher->SyncCall([&] {
            m_manager = std::make_shared<DtlsManager>(m_call, client);
            m_manager->DoHandshaking(m_session);
        });
        if (!client) {
            peer = StartPeer(false, ours, theirs);
        }
        // Real time: OpenSSL retransmits on its own clock.
        for (int i = 0; i < 200; ++i) {
            // The outcome is read through the dispatcher, in turn with the code that records it. A
            // failure ends the wait as well as a success, so callers must look at m_call
            // afterwards. The loop gives up after 200 rounds of 50 ms, about 10 s plus the time of
            // the calls.
            const bool done = m_dispatcher->SyncCall(
                [&] { return m_call.completed > 0 || !m_call.failures.empty(); });
            if (done) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // With `wait` set, rereads the file for up to 100 rounds of 50 ms, about 5 s, because our side
    // can finish before the peer has printed its line. On timeout it returns what is there, and
    // the size check in the test then fails with that text at hand.
    std::string PeerOutput(PeerProcess& peer, bool wait) {
        const std::string path = m_dir.Path("peer.out");
        for (int i = 0; i < 100; ++i) {
            const std::string out = zor::test::ReadWholeFile(path);
            if (!wait || !KeyingMaterial(out).empty()) {
                return out;
            }
            std::this_thread::sleep_for(50ms);
        }
        (void)peer;
        return zor::test::ReadWholeFile(path);
    }

    zor::test::TempDir m_dir;
    // StartPeer reads this when it builds the command, so a test must change it before RunCall.
    bool m_peerOffersSrtp = true;
    std::shared_ptr<zor::sip::TLSProfile> m_peerCredentials;
    std::string m_certPath;
    std::string m_keyPath;
    // Declared before the call, stream, graph, link and manager, so it is destroyed after them.
    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher;
    FakeCall m_call;
    std::shared_ptr<endpoint::Stream> m_stream;
    std::shared_ptr<endpoint::Session> m_session;
    std::shared_ptr<FakeGraph> m_graph;
    std::unique_ptr<UdpLink> m_link;
    std::shared_ptr<DtlsManager> m_manager;
};

// Parameter: whether we are the DTLS client.
TEST_P(DtlsRealPeer, KeysAreTheSplitOfThePeersExportedMaterial) {
    const bool client = GetParam();
    const std::uint16_t ours = zor::sip::test::FreeSipPort();
    std::uint16_t theirs = zor::sip::test::FreeSipPort();
    ASSERT_NE(ours, 0);
    ASSERT_NE(theirs, 0);
    std::unique_ptr<PeerProcess> peer;
    ASSERT_TRUE(RunCall(client, ours, theirs, PeerView(*m_peerCredentials), peer))
        << zor::test::ReadWholeFile(m_dir.Path("peer.err"));
    // RunCall returns true for failures too; this is the check that the outcome was a success.
    ASSERT_EQ(m_call.failures, std::vector<DtlsError>{})
        << zor::test::ReadWholeFile(m_dir.Path("peer.err"));
    EXPECT_EQ(m_call.completed, 1);
    const auto material = KeyingMaterial(PeerOutput(*peer, true));
    ASSERT_EQ(material.size(), 60u) << zor::test::ReadWholeFile(m_dir.Path("peer.out"));
    // The roles mirror each other. As client our part is bytes 0 to 15 plus 32 to 45 and the
    // peer's is 16 to 31 plus 46 to 59; as server the two change places.
    const auto ourPart =
        client ? zor::sip::SRTPKey::CLIENT_WRITE_KEY : zor::sip::SRTPKey::SERVER_WRITE_KEY;
    const auto peerPart =
        client ? zor::sip::SRTPKey::SERVER_WRITE_KEY : zor::sip::SRTPKey::CLIENT_WRITE_KEY;
    // A fatal assertion in here leaves only the lambda, so the peer is still stopped below.
    m_dispatcher->SyncCall([&] {
        const auto& record = *m_stream->GetDtlsStream();
        EXPECT_EQ(record.state, COMPLETED);
        ASSERT_TRUE(record.localRtpProfile->key);
        ASSERT_TRUE(record.peerRtpProfile->key);
        EXPECT_EQ(record.localRtpProfile->suite, "SRTP_AES128_CM_SHA1_80");
        EXPECT_EQ(record.localRtpProfile->key->getKeyInBase64(), Split(material, ourPart));
        EXPECT_EQ(record.peerRtpProfile->key->getKeyInBase64(), Split(material, peerPart));
        // The profile selected for the stream must carry the key we send with, not the peer's.
        ASSERT_TRUE(m_stream->GetSelectedSrtpProfile());
        EXPECT_EQ(m_stream->GetSelectedSrtpProfile()->key->getKeyInBase64(),
                  Split(material, ourPart));
    });
    peer->Stop();
}

TEST_P(DtlsRealPeer, WrongSignalledFingerprintFailsTheCall) {
    const bool client = GetParam();
    const std::uint16_t ours = zor::sip::test::FreeSipPort();
    std::uint16_t theirs = zor::sip::test::FreeSipPort();
    auto wrong = PeerView(*m_peerCredentials);
    // Only the fingerprint is swapped, for that of a freshly made certificate. The peer still
    // presents the one written in SetUp, so the mismatch is the sole reason to fail.
    wrong->fingerprint = MakeCredentials()->fingerprint;
    std::unique_ptr<PeerProcess> peer;
    ASSERT_TRUE(RunCall(client, ours, theirs, wrong, peer))
        << zor::test::ReadWholeFile(m_dir.Path("peer.err"));
    // Comparing the whole vector also proves that the failure was reported once and not repeated.
    EXPECT_EQ(m_call.failures, std::vector<DtlsError>{DTLS_HANDSHAKING_ERROR});
    EXPECT_EQ(m_call.completed, 0);
    m_dispatcher->SyncCall([&] { EXPECT_FALSE(m_stream->GetSelectedSrtpProfile()); });
    peer->Stop();
}

// A handshake that agreed no SRTP profile exports no keys.
TEST_P(DtlsRealPeer, WithoutSrtpProfileTheCallFails) {
    const bool client = GetParam();
    m_peerOffersSrtp = false;
    const std::uint16_t ours = zor::sip::test::FreeSipPort();
    std::uint16_t theirs = zor::sip::test::FreeSipPort();
    std::unique_ptr<PeerProcess> peer;
    ASSERT_TRUE(RunCall(client, ours, theirs, PeerView(*m_peerCredentials), peer))
        << zor::test::ReadWholeFile(m_dir.Path("peer.err"));
    // A different code from the wrong-fingerprint case: here the call ends with "not completed"
    // instead of a handshaking error, because what is missing is the agreed profile.
    EXPECT_EQ(m_call.failures, std::vector<DtlsError>{DTLS_NOT_COMPLETED});
    EXPECT_EQ(m_call.completed, 0);
    m_dispatcher->SyncCall([&] { EXPECT_FALSE(m_stream->GetSelectedSrtpProfile()); });
    peer->Stop();
}

// Our first flight is lost: OpenSSL's retransmission (real time) through the
// staging timer when we are the client, the peer's repeated ClientHello
// when we serve.
TEST_P(DtlsRealPeer, SurvivesALostFirstFlight) {
    const bool client = GetParam();
    const std::uint16_t ours = zor::sip::test::FreeSipPort();
    std::uint16_t theirs = zor::sip::test::FreeSipPort();
    std::unique_ptr<PeerProcess> peer;
    // Taken before RunCall, so the 8 s bound below covers starting openssl and waiting for its
    // port as well as the retransmission.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunCall(client, ours, theirs, PeerView(*m_peerCredentials), peer, true))
        << zor::test::ReadWholeFile(m_dir.Path("peer.err"));
    EXPECT_EQ(m_call.failures, std::vector<DtlsError>{});
    EXPECT_EQ(m_call.completed, 1);
    // Well before the manager's 15 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
    // Completing is not enough: after the resend both ends must still have derived the same keys.
    const auto material = KeyingMaterial(PeerOutput(*peer, true));
    ASSERT_EQ(material.size(), 60u);
    m_dispatcher->SyncCall([&] {
        EXPECT_EQ(m_stream->GetDtlsStream()->localRtpProfile->key->getKeyInBase64(),
                  Split(material, client ? zor::sip::SRTPKey::CLIENT_WRITE_KEY
                                         : zor::sip::SRTPKey::SERVER_WRITE_KEY));
    });
    peer->Stop();
}

// Bool() runs each test with false and with true; the lambda turns these into readable name
// endings.
INSTANTIATE_TEST_SUITE_P(BothRoles, DtlsRealPeer, ::testing::Bool(), [](const auto& info) {
    return info.param ? "WeAreClient" : "WeAreServer";
});

}  // namespace
}  // namespace zor::dtls

namespace zor::dtls {
namespace {

// Counts the RTP packets the SRTP decrypter opened.
class OpenedRtp : public zor::medialib::Filter, public zor::medialib::IReceivedDataPinOwner {
public:
    const char* GetFilterName() const override { return "OpenedRtp"; }
    zor::medialib::Error OnData(zor::medialib::IReceivedDataPin*, void* data, std::size_t size,
                                const zor::medialib::packet_ext_info&,
                                const zor::net::ConnectionDesc&) override {
        // The size test comes first and keeps the reads up to b[11] in bounds; it also asks for at
        // least one byte behind the 12-byte header. Masking with 0xC0 leaves the RTP version,
        // where 0x80 is version 2, and 0x7F strips the marker bit from the payload type. The SSRC
        // is big-endian: bytes 5E, ED, 00, D7 give kGstSsrc.
        const auto* b = static_cast<const std::uint8_t*>(data);
        // PCMU (payload type 0) from GStreamer's payloader with its SSRC.
        if (size > 12 && (b[0] & 0xC0) == 0x80 && (b[1] & 0x7F) == 0 &&
            ((std::uint32_t{b[8]} << 24) | (std::uint32_t{b[9]} << 16) |
             (std::uint32_t{b[10]} << 8) | b[11]) == kGstSsrc) {
            count.fetch_add(1);
        }
        return zor::medialib::Error::Success;
    }
    // Also written into the pipeline's ssrc= option, so sender and check share one value.
    static constexpr std::uint32_t kGstSsrc = 0x5EED00D7;
    zor::medialib::ReceivedDataPin in{this};
    // Atomic because packets are counted in the receive path while the test loop reads the number
    // without going through the dispatcher.
    std::atomic<int> count{0};
};

// GStreamer's dtlssrtpenc/dtlssrtpdec as the DTLS server with our own PEM;
// we are the client. Each side then opens the other's SRTP.
TEST(DtlsGstRealPeer, DtlsSrtpBothWays) {
    if (!zor::sip::test::HaveProgram("gst-launch-1.0")) {
        GTEST_SKIP() << "GStreamer not installed";
    }
    zor::test::TempDir dir;
    // GStreamer's certificate takes an RSA key only.
    auto gstCredentials = std::make_shared<zor::sip::TLSProfile>();
    ASSERT_TRUE(zor::net::Certificate::GenerateCertificateAndPrivateKeyStrings(
        gstCredentials->certificate, gstCredentials->privateKey,
        zor::net::Certificate::HashSHA256));
    // The generator call filled in only certificate and key, so the fingerprint is computed here.
    // Its hash name has to agree with hashFunction on the next line.
    gstCredentials->fingerprint = FingerprintOf(gstCredentials->certificate, "SHA256");
    gstCredentials->hashFunction = zor::encryption::HASH_FUNC_SHA256;
    const std::uint16_t ours = zor::sip::test::FreeSipPort();
    // Not const like the other two: the retry below may replace it. GStreamer receives on gstIn
    // but sends from gstOut, since its source and sink are separate elements with separate
    // sockets.
    std::uint16_t gstIn = zor::sip::test::FreeSipPort();
    const std::uint16_t gstOut = zor::sip::test::FreeSipPort();
    const std::string received = dir.Path("received.rtp");
    const std::string pem = gstCredentials->certificate + gstCredentials->privateKey;
    // gst-launch parses its joined arguments again: the PEM text goes in
    // double quotes, and the encoder's request pad is named.
    const auto command = [&](std::uint16_t in) {
        // The shared connection-id ties decoder and encoder to one DTLS connection, so the
        // handshake arriving at udpsrc is answered through udpsink. is-client=false makes
        // GStreamer wait for our ClientHello. The unbuffered filesink lets the test read decrypted
        // packets while the pipeline still runs.
        return "exec gst-launch-1.0 -q udpsrc address=127.0.0.1 port=" + std::to_string(in) +
               " ! dtlssrtpdec name=dec connection-id=velmora pem=" +
               zor::test::ShellQuote("\"" + pem + "\"") +
               " dec.rtp_src ! filesink buffer-mode=unbuffered location=" + received +
               " dtlssrtpenc name=enc connection-id=velmora is-client=false ! udpsink "
               "host=127.0.0.1 "
               "port=" +
               std::to_string(ours) +
               " bind-address=127.0.0.1 bind-port=" + std::to_string(gstOut) +
               " sync=false async=false"
               " audiotestsrc is-live=true num-buffers=400 ! mulawenc ! rtppcmupay pt=0 ssrc=" +
               std::to_string(OpenedRtp::kGstSsrc) + " ! enc.rtp_sink_0";
    };
    std::unique_ptr<PeerProcess> gstProcess;
    for (int attempt = 0;; ++attempt) {
        gstProcess =
            std::make_unique<PeerProcess>(std::vector<std::string>{"bash", "-c", command(gstIn)},
                                          20, dir.Path("gst.out"), dir.Path("gst.err"));
        if (gstProcess->WaitListening(SOCK_DGRAM, gstIn, 10s)) {
            break;
        }
        // Ends the test after the third failed start, or at once if the cause was not a taken
        // port. Otherwise the next round builds its command with the new gstIn.
        ASSERT_TRUE(attempt < 2 && gstProcess->EndedOnTakenPort())
            << zor::test::ReadWholeFile(dir.Path("gst.err"));
        gstIn = zor::sip::test::FreeSipPort();
    }
    PeerProcess& gst = *gstProcess;

    auto dispatcher = zor::net::IOChannelDispatcher::Create("call", zor::base::Thread::Normal);
    FakeCall call;
    StreamSetup setup;
    setup.localRtp = Loopback(ours);
    setup.remoteRtp = Loopback(gstOut);
    setup.local = MakeCredentials();
    setup.peer = PeerView(*gstCredentials);
    std::shared_ptr<endpoint::Stream> stream;
    std::shared_ptr<endpoint::Session> session;
    std::shared_ptr<FakeGraph> graph;
    std::unique_ptr<UdpLink> link;
    std::shared_ptr<DtlsManager> manager;
    zor::medialib::SRTPEncrypter encrypter;
    zor::medialib::SRTPDecrypter decrypter("rtp");
    OpenedRtp opened;
    dispatcher->SyncCall([&] {
        stream = MakeStream(setup);
        session = std::make_shared<endpoint::Session>();
        session->AddStream(stream);
        graph = std::make_shared<FakeGraph>(true);
        graph->rtpRx.SetDispatcher(
            std::shared_ptr<zor::net::IOChannelDispatcher>(dispatcher.get(), [](auto*) {}));
        link = std::make_unique<UdpLink>(*dispatcher, setup.localRtp, graph->rtpRx);
        // The stream knows the peer as gstOut, because that is where its datagrams come from.
        // Replies addressed there would reach the sink's socket, which nobody reads, so the link
        // turns them to gstIn.
        link->redirect = {Loopback(gstOut), Loopback(gstIn)};
        graph->rtpTx.out_pin.connect(&link->in);
        // Receive: DTLS filter, then the SRTP decrypter; send: encrypter, socket.
        graph->rtpRx.out_pin.connect(decrypter.find_pin(IN_PIN_NAME));
        decrypter.find_pin(OUT_PIN_NAME)->connect(&opened.in);
        encrypter.find_pin(OUT_PIN_NAME)->connect(&link->media);
        encrypter.set_protection_required(true);
        decrypter.set_protection_required(true);
        call.channels[{setup.kind, setup.index}] = std::make_shared<FakeMediaChannel>(graph);
        // `true` makes us the DTLS client, the counterpart of is-client=false.
        manager = std::make_shared<DtlsManager>(call, true);
        manager->DoHandshaking(session);
    });
    const auto poll = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 200; ++i) {
            if (dispatcher->SyncCall(done)) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    ASSERT_TRUE(poll([&] { return call.completed > 0 || !call.failures.empty(); }))
        << zor::test::ReadWholeFile(dir.Path("gst.err"));
    ASSERT_EQ(call.failures, std::vector<DtlsError>{});
    // The keys exist only once the handshake has completed, hence after the poll. Our local
    // profile encrypts and the peer's decrypts; exchanged, neither side could open the other's
    // packets.
    dispatcher->SyncCall([&] {
        const auto& record = *stream->GetDtlsStream();
        encrypter.SetContext(zor::encryption::SRTPContext::Create(
            record.localRtpProfile, zor::encryption::SRTPContext::Outbound));
        decrypter.PushContext(zor::encryption::SRTPContext::Create(
            record.peerRtpProfile, zor::encryption::SRTPContext::Inbound));
    });
    // Our RTP: payload type 96, a marker text per packet.
    const auto desc =
        zor::net::make_connection_desc(zor::net::ITT_UDP, Loopback(ours), Loopback(gstOut));
    int markersSeen = 0;
    // Runs until both directions have 20 packets, and for at most 150 rounds, so a dead direction
    // ends in a failed expectation and not in a hang.
    for (int i = 0; i < 150 && (markersSeen < 20 || opened.count.load() < 20); ++i) {
        // 12 header bytes and 16 of text are the packet; the 64 behind them are spare room for
        // what SRTP appends, such as its authentication tag.
        std::vector<std::uint8_t> packet(12 + 16 + 64, 0);
        packet[0] = 0x80;
        packet[1] = 96;
        // The sequence number, high byte first: packet 149 has 0x00, 0x95. It must differ from
        // packet to packet, as SRTP receivers reject repeats.
        packet[2] = static_cast<std::uint8_t>(i >> 8);
        packet[3] = static_cast<std::uint8_t>(i);
        packet[7] = static_cast<std::uint8_t>(i * 160);
        packet[8] = 0x12;
        packet[9] = 0x34;
        packet[10] = 0x56;
        packet[11] = 0x78;
        // The text is 12 characters plus 4 digits. The size of 17 includes the terminating zero,
        // which lands at offset 28, just past the length sent; the modulo keeps the number at four
        // digits.
        std::snprintf(reinterpret_cast<char*>(packet.data() + 12), 17, "VELMORA-RTP-%04u",
                      static_cast<unsigned>(i) % 10000u);
        unsigned long length = 12 + 16;
        dispatcher->SyncCall([&] {
            static_cast<zor::medialib::IDataPin*>(encrypter.find_pin(IN_PIN_NAME))
                ->OnData(packet.data(), length, desc);
        });
        std::this_thread::sleep_for(20ms);
        const std::string got = zor::test::ReadWholeFile(received);
        // The whole file is read anew each round, so the count starts again from 0; otherwise old
        // markers would be added twice.
        markersSeen = 0;
        for (auto at = got.find("VELMORA-RTP-"); at != std::string::npos;
             at = got.find("VELMORA-RTP-", at + 1)) {
            ++markersSeen;
        }
    }
    // GStreamer opened ours, we opened GStreamer's.
    EXPECT_GE(markersSeen, 20) << zor::test::ReadWholeFile(dir.Path("gst.err"));
    // Counts only packets that came through the decrypter with GStreamer's payload type and SSRC.
    EXPECT_GE(opened.count.load(), 20);
    gst.Stop();
    // Must happen before the function returns: the link feeds the decrypter and `opened`, which
    // are locals declared later and so destroyed earlier than the link would be.
    dispatcher->SyncCall([&] {
        manager.reset();
        link.reset();
        graph.reset();
    });
}

}  // namespace
}  // namespace zor::dtls
