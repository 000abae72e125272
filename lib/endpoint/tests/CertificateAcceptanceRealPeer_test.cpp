/*
 * Each case opens a TLS client channel to a separate OpenSSL s_server process and checks whether
 * the server's certificate is accepted for the host name the client has to reach. Management
 * writes the case's settings to a file and builds the acceptor and provider from them, and Connect
 * hands both to a channel created on the dispatcher. The channel's callbacks run away from the
 * test thread, so they append words to a shared Outcome and the test waits there for the first
 * one. A fresh Outcome, server and channel per case keep one result from leaking into the next.
 * The log captured meanwhile must show the exact validation error and nothing of the client's
 * private key.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DispatcherFixture.h"
#include "LogCapture.h"
#include "RootCapture.h"
#include "TcpPeer.h"
#include "TestFiles.h"
#include "TlsPeers.h"
#include "endpoint/CertificateAcceptorImpl.h"
#include "endpoint/CertificateManagment.h"
#include "endpoint/CertificateProviderImpl.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/net/Certificate.h"
#include "zor/net/TLSInitializer.h"
#include "zor/net/TlsChannel.h"

namespace {

using namespace std::chrono_literals;
using boost::asio::ip::tcp;
using zor::net::Certificate;
using zor::net::TlsChannel;
using zor::net::ZBuffer;
using zor::net::test::OpenSslProcess;
using zor::net::test::Slurp;

// What the channel reported, readable from the test thread.
struct Outcome {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> log;

    void Add(const std::string& entry) {
        {
            // The lock ends before the notification, so a woken waiter does not run straight into
            // a mutex that is still held.
            std::lock_guard lock(mutex);
            log.push_back(entry);
        }
        changed.notify_all();
    }
    // The first report, within a generous bound; empty when none came.
    std::string First() {
        std::unique_lock lock(mutex);
        // The predicate also covers an entry added before the wait began, in which case there is
        // no waiting at all. After a timeout the log may still be empty, hence the second check
        // below.
        changed.wait_for(lock, 30s, [&] { return !log.empty(); });
        return log.empty() ? std::string() : log.front();
    }
};

// Holds its own reference to the Outcome, so replacing the fixture's m_outcome for the next case
// cannot leave a callback writing to freed memory.
class Channel : public TlsChannel {
public:
    template <class... Args>
    explicit Channel(std::shared_ptr<Outcome> outcome, Args&&... args)
        : TlsChannel(std::forward<Args>(args)...), m_outcome(std::move(outcome)) {}

    void OnConnected() override { m_outcome->Add("connected"); }
    void OnConnectionFailed() override { m_outcome->Add("failed"); }
    void OnFatalError() override { m_outcome->Add("fatal"); }
    // Reads without recording, so arriving data never counts as the first report.
    void OnReadyToRead() override { read_data(); }
    void OnException(const zor::base::Exception&) override { m_outcome->Add("exception"); }
    void OnHangup() override { m_outcome->Add("hangup"); }

private:
    std::shared_ptr<Outcome> m_outcome;
};

class CertificateAcceptanceRealPeer : public zor::net::test::DispatcherFixture {
protected:
    static void SetUpTestSuite() {
        ::signal(SIGPIPE, SIG_IGN);
        s_pki = new zor::net::test::TestPki();
        s_pki->Trust();
    }
    static void TearDownTestSuite() {
        delete s_pki;
        s_pki = nullptr;
    }
    // Destroys the channel on the dispatcher, where Connect created it. This also covers a test
    // body left early by a failed ASSERT; after a normal run the pointer is already null and the
    // reset does nothing.
    void TearDown() override {
        m_dispatcher->SyncCall([&] { m_channel.reset(); });
    }

    // All three keys are written on each call because the cases of a test share one settings.json.
    // The alternative host is always set, so the two "alternative host" cases differ in the mode
    // alone.
    std::shared_ptr<CertificateManagment> Management(bool tlsByIp, long mode,
                                                     const std::shared_ptr<Certificate>& own) {
        auto store = zor::base::SettingsIO::CreateFileSettingsIO(m_dir.Path("settings.json"));
        auto networking = store.CreateSubkeySettingsIO("Networking");
        long error = 0;
        EXPECT_TRUE(
            networking.WriteBoolean(CertificateAcceptorImpl::kEnableTlsByIpKey, tlsByIp, error));
        EXPECT_TRUE(
            networking.WriteLong(CertificateAcceptorImpl::kCompatibilityModeKey, mode, error));
        EXPECT_TRUE(networking.WriteString(CertificateAcceptorImpl::kAlternativeHostKey,
                                           "lync.example.net", error));
        return std::make_shared<CertificateManagment>(
            std::make_shared<CertificateAcceptorImpl>(networking),
            std::make_shared<CertificateProviderImpl>(own));
    }

    // A client channel to 127.0.0.1:port that must prove `domain`, with the
    // management's acceptor and own certificate.
    void Connect(std::uint16_t port, const std::string& domain,
                 const std::shared_ptr<CertificateManagment>& management) {
        // The lambda captures the parameters by reference, which relies on SyncCall returning only
        // after the lambda has run.
        m_dispatcher->SyncCall([&] {
            m_channel = std::make_unique<Channel>(
                m_outcome, tcp::socket(*m_dispatcher), "test", ZBuffer(), domain, zor::net::TLSvAny,
                management->GetAcceptor(), management->GetProvider()->GetCertificate());
            m_channel->GetChannel()->Connect(zor::net::test::Loopback(port),
                                             zor::net::test::Loopback(0));
        });
    }

    static zor::net::test::TestPki* s_pki;
    // Sets the global as the fixture is constructed, before a test body can create a channel.
    // Being declared ahead of m_channel, this reference is also released after the channel is
    // destroyed.
    std::shared_ptr<zor::net::TLSInitializer> m_initializer =
        (g_TLSInitializer = std::make_shared<zor::net::TLSInitializer>());
    zor::test::TempDir m_dir;
    std::shared_ptr<Outcome> m_outcome = std::make_shared<Outcome>();
    std::unique_ptr<Channel> m_channel;
};

zor::net::test::TestPki* CertificateAcceptanceRealPeer::s_pki = nullptr;

// s_server presents a certificate issued by the trusted test root; the
// channel shows its own certificate, whose key never reaches a log line.
TEST_F(CertificateAcceptanceRealPeer, ServerCertificateAgainstHostReached) {
    struct Case {
        const char* label;
        const char* subject;
        const char* extensions;
        const char* domain;
        bool tlsByIp;
        long mode;
        int error;  // -1: connected
    };
    // For "Host.A.B.C." the letter case and the last dot are ignored, which leaves "host" for the
    // star of "*.a.b.c". The host pool.lync.example.net lies below the configured
    // lync.example.net, so a certificate for the latter is enough in mode 1, while mode 0 gives
    // mismatch 1.
    const Case cases[] = {
        {"wildcard by address, on", "/CN=srv", "subjectAltName=DNS:*.a.b.c\n", "127.0.0.1", true, 0,
         -1},
        {"wildcard by address, off", "/CN=srv", "subjectAltName=DNS:*.a.b.c\n", "127.0.0.1", false,
         0, 2},
        {"wildcard by name", "/CN=srv", "subjectAltName=DNS:*.a.b.c\n", "Host.A.B.C.", false, 0,
         -1},
        {"alternative host, LyncServer", "/CN=lync.example.net", "", "pool.lync.example.net", false,
         1, -1},
        {"alternative host, Standard", "/CN=lync.example.net", "", "pool.lync.example.net", false,
         0, 1},
    };
    const std::string ownPath = s_pki->Issue("own", "/CN=client.example.com", "");
    // The key lies beside the certificate: the four-character ending of the path is replaced by
    // ".key".
    const std::string ownKey = Slurp(ownPath.substr(0, ownPath.size() - 4) + ".key");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        m_outcome = std::make_shared<Outcome>();
        // c refers into the array, so the pointer difference is its index and the names run from
        // peer0 to peer4.
        const std::string name = "peer" + std::to_string(&c - cases);
        const std::string cert = s_pki->Issue(name, c.subject, c.extensions);
        const std::string key = cert.substr(0, cert.size() - 4) + ".key";
        auto own = std::make_shared<Certificate>(Slurp(ownPath), ownKey);
        ASSERT_NE(own->GetPrivateKey(), nullptr);

        // Both captures start before the server and the channel, so they see the whole handshake.
        zor::log::test::RootCapture logs("endpointcapture");
        zor::net::test::LogCapture tls("net.tls", zor::log::Priority::Debug);
        // Port 0 lets the system choose a free port, which AcceptPort then reports. "-Verify 1"
        // makes the server demand a client certificate, checked against the test root.
        OpenSslProcess server({"s_server", "-accept", "127.0.0.1:0", "-naccept", "1", "-cert", cert,
                               "-key", key, "-Verify", "1", "-CAfile", s_pki->RootCert()});
        Connect(server.AcceptPort(), c.domain, Management(c.tlsByIp, c.mode, own));
        const std::string first = m_outcome->First();
        if (c.error < 0) {
            EXPECT_EQ(first, "connected") << server.Output();
            // The subject in the server's output proves that the client's own certificate was
            // sent, which "connected" alone would not.
            EXPECT_TRUE(server.WaitFor("depth=0 CN = client.example.com")) << server.Output();
        } else {
            // A hang-up could have other causes, so the logged error number is checked as well.
            EXPECT_EQ(first, "hangup");
            EXPECT_EQ(tls.Count("Host validation failure, error = " + std::to_string(c.error)), 1u)
                << testing::PrintToString(tls.Messages());
        }
        m_dispatcher->SyncCall([&] { m_channel.reset(); });

        // Neither the key text nor any line of its Base64 body is logged.
        std::vector<std::string> keyLines;
        // Without a final newline, end becomes the size and at moves past it, which ends the loop.
        // Lines of 16 characters or fewer are left out, since a short Base64 tail could turn up in
        // unrelated text by chance.
        for (std::size_t at = 0, end; at < ownKey.size(); at = end + 1) {
            end = ownKey.find('\n', at);
            if (end == std::string::npos)
                end = ownKey.size();
            const std::string line = ownKey.substr(at, end - at);
            if (line.size() > 16 && line.find("-----") == std::string::npos) {
                keyLines.push_back(line);
            }
        }
        // With no key lines, or no messages below, the search would pass without having compared
        // anything.
        ASSERT_FALSE(keyLines.empty());
        const auto messages = logs.Messages();
        EXPECT_FALSE(messages.empty());
        for (const std::string& message : messages) {
            EXPECT_EQ(message.find("PRIVATE KEY"), std::string::npos) << message;
            for (const std::string& line : keyLines) {
                EXPECT_EQ(message.find(line), std::string::npos) << message;
            }
        }
    }
}

}  // namespace
