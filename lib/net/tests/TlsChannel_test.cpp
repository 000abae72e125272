/*
 * Tests the TLS channel as client and as server against real peers: the openssl command line tool,
 * an OpenSSL server on a thread, and bare sockets that stall on purpose. Channels are created,
 * used and destroyed on the dispatcher through SyncCall, and their callbacks write into a shared
 * TlsEvents object on which the test thread waits. Handshake timeouts are measured on the test
 * clock, while traffic with the peers takes real time. So a test waits until bytes have been read
 * before it moves the clock. Captured log messages serve as a second witness of why a connection
 * ended.
 */
#include "zor/net/TlsChannel.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <thread>

#include "DispatcherFixture.h"
#include "LogCapture.h"
#include "TcpPeer.h"
#include "TlsPeers.h"
#include "zor/net/Certificate.h"
#include "zor/net/CertificateAcceptor.h"
#include "zor/net/TLSInitializer.h"

namespace zor::net {
namespace {

using namespace std::chrono_literals;
using boost::asio::ip::tcp;
using log::Priority;
using test::Fd;
using test::OpenSslProcess;

// What a channel reported, readable from the test thread.
struct TlsEvents {
    // Guards `log` and `received`, which the dispatcher's thread writes and the test thread reads.
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> log;  // "connected", "failed", "fatal", "hangup", "exception ..."
    std::string received;

    void Add(const std::string& entry, const std::string& data = {}) {
        {
            std::lock_guard lock(mutex);
            // An empty entry means data alone: received bytes are appended without leaving an
            // event, so the tests can compare the log exactly.
            if (!entry.empty()) {
                log.push_back(entry);
            }
            received += data;
        }
        // Notifies after the inner scope has released the mutex, so a woken waiter can take it at
        // once.
        changed.notify_all();
    }
    // `done` runs with the mutex held, so it has to read `log` and `received` directly or through
    // Has(). Calling Log() from it would lock the same mutex twice. On a timeout the result is
    // whatever `done` returns at that moment.
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, done);
    }
    bool WaitLog(const std::string& entry, std::chrono::milliseconds timeout = 20s) {
        return WaitFor([&] { return Has(entry); }, timeout);
    }
    bool WaitReceived(const std::string& text, std::chrono::milliseconds timeout = 20s) {
        return WaitFor([&] { return received.find(text) != std::string::npos; }, timeout);
    }
    // Caller holds the lock, or reads after the fact.
    bool Has(const std::string& entry) const {
        return std::find(log.begin(), log.end(), entry) != log.end();
    }
    std::vector<std::string> Log() const {
        std::lock_guard lock(mutex);
        return log;
    }
};

// Turns each callback of the channel into an entry in the shared events. The events are held by
// shared_ptr, so a test can still read them after the channel is destroyed.
class TestChannel : public TlsChannel {
public:
    template <class... Args>
    explicit TestChannel(std::shared_ptr<TlsEvents> events, Args&&... args)
        : TlsChannel(std::forward<Args>(args)...), m_events(std::move(events)) {}

    void OnConnected() override { m_events->Add("connected"); }
    void OnConnectionFailed() override { m_events->Add("failed"); }
    void OnFatalError() override { m_events->Add("fatal"); }
    void OnReadyToRead() override {
        ZBuffer data = read_data();
        m_events->Add({}, std::string(reinterpret_cast<const char*>(data.data()), data.size()));
    }
    void OnException(const base::Exception& e) override {
        m_events->Add("exception " + std::to_string(e.GetCode()));
    }
    void OnHangup() override {
        // Recorded before the hook runs, because the hook may destroy the channel and m_events
        // with it.
        m_events->Add("hangup");
        if (onHangup) {
            onHangup();  // may destroy the channel
        }
    }

    std::function<void()> onHangup;

    // Gives an empty string while there is no SSL object, so a missing handshake shows up as a
    // failed comparison and not as a crash.
    std::string Version() const { return GetSsl() ? SSL_get_version(GetSsl()) : ""; }

private:
    std::shared_ptr<TlsEvents> m_events;
};

ZBuffer Block(const std::string& text) {
    return ZBuffer(std::string(text));
}

// One TLS record (header and body) from a blocking socket.
std::string ReadRecord(int fd) {
    // The five header bytes are type, version (two) and body length (two, high byte first). Length
    // bytes 02 00 give 2 * 256 + 0 = 512, and 517 bytes are returned in all. The casts matter
    // where char is signed: a byte of 200 would otherwise enter the sum as -56.
    std::string header = test::ReadExactly(fd, 5);
    const std::size_t length =
        (static_cast<unsigned char>(header[3]) << 8) | static_cast<unsigned char>(header[4]);
    return header + test::ReadExactly(fd, length);
}

class TlsChannelTest : public test::DispatcherFixture {
protected:
    static void SetUpTestSuite() {
        // The in-process servers write to sockets the channel may have
        // closed already.
        ::signal(SIGPIPE, SIG_IGN);
        s_pki = new test::TestPki();
        s_pki->Trust();
    }
    static void TearDownTestSuite() {
        delete s_pki;
        s_pki = nullptr;
    }
    // Channels are destroyed on the dispatcher, where they run, while the fixture's events and log
    // capture still exist. Slots that a test has already emptied do no harm, since resetting a
    // null pointer does nothing.
    void TearDown() override {
        for (auto& channel : m_channels) {
            Destroy(channel);
        }
    }

    // A client channel connecting to 127.0.0.1:port.
    // `prepare` runs on the dispatcher before the connection starts.
    TestChannel* Client(std::uint16_t port, const std::string& domain,
                        SecurityProtocol protocol = TLSvAny,
                        std::shared_ptr<Certificate> certificate = nullptr,
                        const std::function<void(TestChannel&)>& prepare = {}) {
        // Building, connecting and storing the channel happen in one call on the dispatcher, so no
        // completion for it can be handled there before m_channels owns it.
        return m_dispatcher->SyncCall([&] {
            auto channel = std::make_unique<TestChannel>(
                m_events, tcp::socket(*m_dispatcher), "test", ZBuffer(), domain, protocol,
                std::make_shared<CertificateAcceptorDefault>(), std::move(certificate));
            if (prepare) {
                prepare(*channel);
            }
            // The second address is the local end; port 0 leaves the choice of a free port to the
            // system.
            channel->GetChannel()->Connect(test::Loopback(port), test::Loopback(0));
            m_channels.push_back(std::move(channel));
            return m_channels.back().get();
        });
    }
    // A server channel on an accepted connection.
    TestChannel* Server(Fd accepted, std::shared_ptr<Certificate> certificate,
                        ZBuffer initialData = ZBuffer(), SecurityProtocol protocol = TLSvAny) {
        return m_dispatcher->SyncCall([&] {
            // release() hands the descriptor over to the asio socket. With get() both owners would
            // close it. Nothing has to be connected here, so the handshake starts without a
            // further call.
            tcp::socket socket(*m_dispatcher, tcp::v4(), accepted.release());
            m_channels.push_back(std::make_unique<TestChannel>(m_events, std::move(socket), "test",
                                                               std::move(initialData), "", protocol,
                                                               nullptr, std::move(certificate)));
            return m_channels.back().get();
        });
    }
    // Takes the slot by reference and leaves it null in the vector. Tests that loop over cases
    // remove the empty slot themselves with pop_back().
    void Destroy(std::unique_ptr<TestChannel>& channel) {
        m_dispatcher->SyncCall([&] { channel.reset(); });
    }
    int State(TestChannel* channel) {
        return m_dispatcher->SyncCall([&] { return channel->GetState(); });
    }
    std::shared_ptr<Certificate> ServerCertificate() const {
        return std::make_shared<Certificate>(test::Slurp(s_pki->ServerCert()),
                                             test::Slurp(s_pki->ServerKey()));
    }
    // Waits until the channel's socket holds no unread bytes: everything
    // sent to it has gone through its BIO.
    void WaitDrained(TestChannel* channel) {
        // Polls for at most 2000 * 5 ms = 10 s. If the size cannot be read, `ready` stays 0 and
        // the socket counts as drained. FAIL() ends this helper and marks the test as failed, but
        // the calling test goes on.
        for (int i = 0; i < 2000; ++i) {
            const bool drained = m_dispatcher->SyncCall([&] {
                std::size_t ready = 0;
                try {
                    ready = channel->GetChannel()->GetReadyToReadSize();
                } catch (...) {
                }
                return ready == 0;
            });
            if (drained) {
                return;
            }
            std::this_thread::sleep_for(5ms);
        }
        FAIL() << "bytes were never read";
    }
    // The first flight of a server with the test certificate answering
    // `hello`.
    std::string ServerFlight(const std::string& hello) const {
        // Runs a throwaway OpenSSL server over memory buffers: the hello goes in, and whatever the
        // server wants to send is taken out. If the certificate or key does not load, the result
        // is empty, which callers catch by checking the size.
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        std::string flight;
        if (SSL_CTX_use_certificate_file(context, s_pki->ServerCert().c_str(), SSL_FILETYPE_PEM) ==
                1 &&
            SSL_CTX_use_PrivateKey_file(context, s_pki->ServerKey().c_str(), SSL_FILETYPE_PEM) ==
                1) {
            SSL* server = SSL_new(context);
            BIO* in = BIO_new(BIO_s_mem());
            BIO* out = BIO_new(BIO_s_mem());
            // The SSL object takes ownership of both BIOs, so SSL_free below releases them too.
            SSL_set_bio(server, in, out);
            SSL_set_accept_state(server);
            BIO_write(in, hello.data(), static_cast<int>(hello.size()));
            // Wanting to read is the expected outcome here: the server has written its flight and
            // cannot go on without the client's reply.
            EXPECT_EQ(SSL_get_error(server, SSL_do_handshake(server)), SSL_ERROR_WANT_READ);
            char* data = nullptr;
            const long length = BIO_get_mem_data(out, &data);
            // Copied before SSL_free, because `data` points into the memory of the output BIO.
            flight.assign(data, static_cast<std::size_t>(length));
            SSL_free(server);
        }
        SSL_CTX_free(context);
        return flight;
    }
    // A client bounded to its server's first answer (BoundFirstAnswerByConnect)
    // whose TCP connection takes `connect` on the test clock.
    TestChannel* BoundedClient(std::uint16_t port, std::chrono::nanoseconds connect) {
        TestChannel* channel = nullptr;
        // The connection is started on the dispatcher and the loop is then held. Moving the clock
        // before the release makes the connection appear to take exactly `connect`, for example
        // 100 ms, however fast loopback really is.
        test::Blocker blocker(*m_dispatcher, [&] {
            auto made = std::make_unique<TestChannel>(
                m_events, tcp::socket(*m_dispatcher), "test", ZBuffer(), "localhost", TLSvAny,
                std::make_shared<CertificateAcceptorDefault>(), nullptr);
            made->BoundFirstAnswerByConnect();
            made->GetChannel()->Connect(test::Loopback(port), test::Loopback(0));
            channel = made.get();
            m_channels.push_back(std::move(made));
        });
        // The connection's completion waits behind the blocked loop.
        m_clock.Advance(connect);
        blocker.Release();
        return channel;
    }
    // Port 0 lets the server pick a free port, which AcceptPort() then reports. One accepted
    // connection ends the server, and -msg makes it print protocol messages, which is how a test
    // sees the close notification. Elements 6 and 8, the certificate and the key, are replaced by
    // index in one test, so the order must stay; `extra` goes at the end.
    std::vector<std::string> s_serverArgs(const std::vector<std::string>& extra) const {
        std::vector<std::string> args = {
            "s_server", "-accept",           "127.0.0.1:0", "-naccept",         "1",
            "-cert",    s_pki->ServerCert(), "-key",        s_pki->ServerKey(), "-msg"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    static test::TestPki* s_pki;
    // The initializer sets the global as well as the member, so each test starts with a fresh
    // TLSInitializer before any channel exists.
    std::shared_ptr<TLSInitializer> m_initializer =
        (g_TLSInitializer = std::make_shared<TLSInitializer>());
    test::LogCapture m_tls{"net.tls", Priority::Debug};
    std::shared_ptr<TlsEvents> m_events = std::make_shared<TlsEvents>();
    std::vector<std::unique_ptr<TestChannel>> m_channels;
};

test::TestPki* TlsChannelTest::s_pki = nullptr;

TEST_F(TlsChannelTest, ClientExchangesDataWithSServerAndSendsCloseNotify) {
    OpenSslProcess server(s_serverArgs({}));
    TestChannel* channel = Client(server.AcceptPort(), "localhost");
    // Written straight after the connection is started, without waiting for the handshake. The
    // channel has to keep the text and send it once the connection is up.
    m_dispatcher->SyncCall([&] { channel->Write(Block("queued before the handshake\n")); });
    ASSERT_TRUE(m_events->WaitLog("connected")) << server.Output();
    EXPECT_EQ(m_dispatcher->SyncCall([&] { return channel->Version(); }), "TLSv1.3");
    EXPECT_TRUE(server.WaitFor("queued before the handshake"));

    m_dispatcher->SyncCall([&] { channel->Write(Block("second\n")); });
    EXPECT_TRUE(server.WaitFor("second"));
    server.Send("from the server\n");
    EXPECT_TRUE(m_events->WaitReceived("from the server\n"));

    const auto remote = m_dispatcher->SyncCall([&] { return channel->GetRemoteCertificate(); });
    ASSERT_TRUE(remote && remote->IsInitialized());
    EXPECT_EQ(remote->GetSubject(), "/CN=localhost");
    EXPECT_EQ(m_tls.Count("Remote domain='localhost'; remote SSL certificate: issuer='/CN=Velmora "
                          "Test Root' subject='/CN=localhost' alt_subjects=['localhost']"),
              1u);

    Destroy(m_channels.back());
    EXPECT_TRUE(server.WaitFor("close_notify")) << server.Output();
    // Destruction by the owner sends a close notification to the peer but reports nothing back, so
    // no hangup entry follows.
    EXPECT_EQ(m_events->Log(), std::vector<std::string>{"connected"});
}

TEST_F(TlsChannelTest, ProtocolVersions) {
    struct Case {
        std::vector<std::string> serverArgs;
        SecurityProtocol protocol;
        const char* version;  // negotiated, or nullptr for a refusal
        bool warned;          // "TLS 1.0/1.1 requested, ..."
    };
    // Security level 0 lifts OpenSSL's own restrictions on old protocol versions in the server, so
    // a refusal in these cases is the client's doing.
    const std::vector<std::string> legacy = {"-cipher", "DEFAULT:@SECLEVEL=0"};
    // TLSv1_2 pins the version: a server able to do 1.3 ends up on 1.2, and one limited to 1.3 is
    // refused. TLSv1_0 and TLSv1_1 do not pin. They log a warning and are treated as a request for
    // 1.2 or newer, so the last case reaches 1.3.
    const Case cases[] = {
        {{}, TLSvAny, "TLSv1.3", false},
        {{"-tls1_2"}, TLSvAny, "TLSv1.2", false},
        {{}, TLSv1_2, "TLSv1.2", false},
        {{"-tls1_3"}, TLSv1_2, nullptr, false},
        {{"-tls1", legacy[0], legacy[1]}, TLSvAny, nullptr, false},
        {{"-tls1_1", legacy[0], legacy[1]}, TLSvAny, nullptr, false},
        {{"-tls1", legacy[0], legacy[1]}, TLSv1_0, nullptr, true},
        {{"-tls1_1", legacy[0], legacy[1]}, TLSv1_1, nullptr, true},
        {{}, TLSv1_0, "TLSv1.3", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.serverArgs) + " protocol " +
                     std::to_string(c.protocol));
        // A new object for each case keeps entries from an earlier channel out of this one's log.
        // It has to be in place before Client() runs, which hands it to the channel.
        m_events = std::make_shared<TlsEvents>();
        m_tls.Clear();
        OpenSslProcess server(s_serverArgs(c.serverArgs));
        TestChannel* channel = Client(server.AcceptPort(), "localhost", c.protocol);
        ASSERT_TRUE(m_events->WaitFor([&] { return !m_events->log.empty(); }));
        if (c.version != nullptr) {
            EXPECT_EQ(m_events->Log(), std::vector<std::string>{"connected"});
            EXPECT_EQ(m_dispatcher->SyncCall([&] { return channel->Version(); }), c.version);
        } else {
            EXPECT_EQ(m_events->Log(), std::vector<std::string>{"hangup"});
            const auto errors = m_tls.Messages(Priority::Error);
            // rfind with position 0 is a test for a prefix. The check for an empty list comes
            // first, so errors[0] is not read when nothing was logged.
            EXPECT_FALSE(errors.empty() ||
                         errors[0].rfind("ProcessChannelState: TLS connection failed: 1", 0) != 0)
                << testing::PrintToString(errors);
        }
        EXPECT_EQ(m_tls.Count("TLS 1.0/1.1 requested, using TLS 1.2 or newer"), c.warned ? 1u : 0u);
        Destroy(m_channels.back());
        m_channels.pop_back();
    }
}

TEST_F(TlsChannelTest, ClientRefusesPeersItCannotVouchFor) {
    struct Case {
        const char* domain;
        bool untrusted;
        const char* error;
    };
    // An empty domain matches no certificate and is refused like a wrong one. Upper case and a
    // trailing dot make no difference to the match. The untrusted case has the right name and
    // fails during the handshake instead, with a different message.
    const Case cases[] = {
        {"wrong.example", false, "Host validation failure, error = 1"},
        {"", false, "Host validation failure, error = 1"},
        {"LOCALHOST.", false, nullptr},
        {"localhost", true, "ProcessChannelState: TLS connection failed: 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.domain) + (c.untrusted ? " untrusted" : ""));
        m_events = std::make_shared<TlsEvents>();
        m_tls.Clear();
        std::vector<std::string> args = s_serverArgs({});
        if (c.untrusted) {
            // Overwrites the certificate and key paths by their positions in the list built by
            // s_serverArgs().
            args[6] = s_pki->UntrustedCert();
            args[8] = s_pki->UntrustedKey();
        }
        OpenSslProcess server(args);
        TestChannel* channel = Client(server.AcceptPort(), c.domain);
        ASSERT_TRUE(m_events->WaitFor([&] { return !m_events->log.empty(); }));
        if (c.error == nullptr) {
            EXPECT_EQ(m_events->Log(), std::vector<std::string>{"connected"});
        } else {
            EXPECT_EQ(m_events->Log(), std::vector<std::string>{"hangup"});
            EXPECT_EQ(m_tls.Count(c.error), 1u) << testing::PrintToString(m_tls.Messages());
            EXPECT_EQ(State(channel), TlsChannel::TCS_DISCONNECTED);
            // After the hangup the channel object still exists, but it is disconnected and a write
            // throws HangupEvent instead of being queued.
            m_dispatcher->SyncCall(
                [&] { EXPECT_THROW(channel->Write(Block("late")), HangupEvent); });
        }
        Destroy(m_channels.back());
        m_channels.pop_back();
    }
}

TEST_F(TlsChannelTest, ServerTakesInitialDataAndHearsCloseNotify) {
    test::TestListener listener;
    OpenSslProcess client({"s_client", "-connect", "127.0.0.1:" + std::to_string(listener.port()),
                           "-verify_return_error", "-CAfile", s_pki->RootCert(), "-msg"});
    Fd accepted = listener.Accept();
    // The client hello's record header arrived before the channel existed.
    const std::string header = test::ReadExactly(accepted.get(), 5);
    // The five header bytes have already been taken off the socket. The channel must feed them to
    // the TLS layer ahead of what it reads itself, or the handshake would start in the middle of a
    // record.
    TestChannel* channel = Server(std::move(accepted), ServerCertificate(), Block(header));
    ASSERT_TRUE(m_events->WaitLog("connected")) << client.Output();
    EXPECT_TRUE(client.WaitFor("Verify return code: 0 (ok)")) << client.Output();

    m_dispatcher->SyncCall([&] { channel->Write(Block("to the client\n")); });
    EXPECT_TRUE(client.WaitFor("to the client"));
    client.Send("to the server\n");
    EXPECT_TRUE(m_events->WaitReceived("to the server\n"));

    // s_client ends with a close notification when its input ends.
    client.CloseInput();
    ASSERT_TRUE(m_events->WaitLog("hangup"));
    // Error 6 is SSL_ERROR_ZERO_RETURN, OpenSSL's result for an orderly close notification. A
    // stream that just stops is logged differently, as the last test shows.
    EXPECT_EQ(m_tls.Count("read_data: SSL_read() returned 0, error=6"), 1u);
    // The addresses are read from the channel after the hangup, so the log message can be compared
    // whole, with its real ports.
    const std::string ends = m_dispatcher->SyncCall([&] {
        return channel->GetLocalName().to_string() + " -> " + channel->GetPeerName().to_string();
    });
    EXPECT_EQ(m_tls.Count("OnReadyToRead: exception caught, \"Read failed\" (6), channel  " + ends),
              1u)
        << testing::PrintToString(m_tls.Messages());
    EXPECT_EQ(client.Wait(), 0);
}

TEST_F(TlsChannelTest, ServerContextFailuresLeaveTheConstructor) {
    std::string otherCert;
    std::string otherKey;
    // The key from this pair is combined below with the test server's certificate, to which it
    // does not belong. The certificate made along with it is not needed.
    ASSERT_TRUE(Certificate::GenerateCertificateAndPrivateKeyStrings(otherCert, otherKey,
                                                                     Certificate::HashSHA256));
    test::LogCapture certificateLog("net.certificate", Priority::Error);
    test::TestListener listener;
    Fd client = test::ConnectTo(listener.port());
    Fd accepted = listener.Accept();
    m_dispatcher->SyncCall([&] {
        // Each attempt gets a duplicate of the descriptor, because the asio socket closes its own
        // one when the constructor throws. The second attempt still finds `accepted` open.
        tcp::socket socket(*m_dispatcher, tcp::v4(), ::dup(accepted.get()));
        EXPECT_THROW(TestChannel(m_events, std::move(socket), "test", ZBuffer(), "",
                                 static_cast<SecurityProtocol>(4), nullptr, ServerCertificate()),
                     TLSE_CtxCreationFailure);
        tcp::socket socket2(*m_dispatcher, tcp::v4(), ::dup(accepted.get()));
        auto mismatched = std::make_shared<Certificate>(test::Slurp(s_pki->ServerCert()), otherKey);
        EXPECT_THROW(TestChannel(m_events, std::move(socket2), "test", ZBuffer(), "", TLSvAny,
                                 nullptr, mismatched),
                     TLSE_SSLCreationFailure);
    });
    EXPECT_EQ(m_tls.Count("The creation of a new SSL_CTX object failed"), 1u);
    EXPECT_EQ(certificateLog.Messages(),
              std::vector<std::string>{"SSL_CTX_check_private_key failed"});
}

TEST_F(TlsChannelTest, ClientHandshakeTimesOutAfterThreeSilentSeconds) {
    test::TestListener listener;
    TestChannel* channel = Client(listener.port(), "localhost");
    Fd accepted = listener.Accept();
    // Reading the hello proves that the connection is up and the handshake has begun. Moving the
    // clock earlier could run ahead of the start of the timer.
    ReadRecord(accepted.get());  // the client hello; no answer follows
    ASSERT_EQ(State(channel), TlsChannel::TCS_HANDSHAKING);
    Advance(2900ms);
    EXPECT_TRUE(m_events->Log().empty());
    Advance(200ms);
    // A client whose handshake times out reports a failed connection. A handshake that is refused,
    // or a server side that times out, reports a hangup instead.
    EXPECT_EQ(m_events->Log(), std::vector<std::string>{"failed"});
    EXPECT_EQ(m_tls.Count("outgoing TLS connection establishing timed out"), 1u);
}

// A server that answers the client hello with its first flight, which the
// test hands over in pieces: every piece read gives the handshake 10 s more.
TEST_F(TlsChannelTest, ClientHandshakeTimerRestartsWithEveryPiece) {
    test::TestListener listener;
    TestChannel* channel = Client(listener.port(), "localhost");
    Fd accepted = listener.Accept();
    const std::string flight = ServerFlight(ReadRecord(accepted.get()));
    ASSERT_GT(flight.size(), 300u);

    // Two thirds of the flight arrive, 9.5 s apart; the rest never does.
    const std::size_t third = flight.size() / 3;
    // 2.5 s is still inside the 3 s allowed for the first answer. The pieces arrive at 2.5 s and
    // 12 s, so the final deadline is 22 s. The checks fall at 21.5 s and 22.1 s.
    Advance(2500ms);
    test::SendAll(accepted.get(), flight.substr(0, third));
    // The piece has to be read before the clock moves on. Otherwise the timer would restart from a
    // later time and the deadlines below would shift.
    WaitDrained(channel);
    Advance(9500ms);  // 12 s after the connection
    test::SendAll(accepted.get(), flight.substr(third, third));
    WaitDrained(channel);
    Advance(9500ms);
    EXPECT_TRUE(m_events->Log().empty());
    EXPECT_EQ(State(channel), TlsChannel::TCS_HANDSHAKING);
    Advance(600ms);  // 10 s after the last piece
    EXPECT_EQ(m_events->Log(), std::vector<std::string>{"failed"});
}

// With the first answer bounded by the connection, a server that takes the
// connection and sends nothing is given up after four connect times plus
// 500 ms, at most after the usual 3 s.
TEST_F(TlsChannelTest, SilentServerIsGivenUpAfterTheFirstAnswerWait) {
    struct Case {
        std::chrono::milliseconds connect;
        std::chrono::milliseconds wait;
        const char* logged;
    };
    // The wait is 4 * connect + 500 ms, limited to 3000 ms. 100 ms gives 900 ms, 625 ms gives
    // exactly 3000 ms, and 5 s would give 20500 ms and is cut to 3000 ms.
    const Case cases[] = {
        {0ms, 500ms, "waiting 500 ms for the server's first answer (connected in 0 us)"},
        {100ms, 900ms, "waiting 900 ms for the server's first answer (connected in 100000 us)"},
        {625ms, 3000ms, "waiting 3000 ms for the server's first answer (connected in 625000 us)"},
        {5s, 3000ms, "waiting 3000 ms for the server's first answer (connected in 5000000 us)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        m_events = std::make_shared<TlsEvents>();
        m_tls.Clear();
        test::TestListener listener;
        TestChannel* channel = BoundedClient(listener.port(), c.connect);
        Fd accepted = listener.Accept();
        ReadRecord(accepted.get());  // the client hello; no answer follows
        ASSERT_EQ(State(channel), TlsChannel::TCS_HANDSHAKING);
        EXPECT_EQ(m_tls.Count(c.logged), 1u);
        // Checks 10 ms before the limit and, after the next advance, 10 ms past it.
        Advance(c.wait - 10ms);
        EXPECT_TRUE(m_events->Log().empty());
        Advance(20ms);
        EXPECT_EQ(m_events->Log(), std::vector<std::string>{"failed"});
        EXPECT_EQ(m_tls.Count("outgoing TLS connection establishing timed out"), 1u);
    }
}

// A bounded client whose server sent the first part of its flight, read at
// once or still unread when the first-answer wait ran out (the loop busy:
// the read event comes first and replaces the timer), is past that wait:
// the handshake runs on, with 10 s after the piece.
TEST_F(TlsChannelTest, AnAnsweringServerIsNotHeldToTheFirstAnswerWait) {
    for (const bool unread : {false, true}) {
        SCOPED_TRACE(unread ? "unread when the wait ran out" : "read at once");
        m_events = std::make_shared<TlsEvents>();
        test::TestListener listener;
        TestChannel* channel = BoundedClient(listener.port(), 0ms);
        Fd accepted = listener.Accept();
        const std::string flight = ServerFlight(ReadRecord(accepted.get()));
        ASSERT_GT(flight.size(), 300u);
        const std::string piece = flight.substr(0, flight.size() / 3);
        if (unread) {
            // Holds the loop until the end of this block, so the piece stays unread while the
            // clock passes the 500 ms limit. On release the loop finds the read event and the
            // expired timer together.
            test::Blocker blocker(*m_dispatcher);
            test::SendAll(accepted.get(), piece);
            const int fd = channel->GetChannel()->get_socket().native_handle();
            int ready = 0;
            // Waits up to about 2 s of real time until the kernel holds the whole piece. Without
            // this the timer could be the only thing due when the loop resumes, and the client
            // would give up.
            for (int i = 0; i < 2000 && ready < static_cast<int>(piece.size()); ++i) {
                ASSERT_EQ(::ioctl(fd, FIONREAD, &ready), 0);
                if (ready < static_cast<int>(piece.size())) {
                    std::this_thread::sleep_for(1ms);
                }
            }
            ASSERT_EQ(ready, static_cast<int>(piece.size()));
            m_clock.Advance(600ms);  // the 500 ms wait is over, the bytes not yet read
        } else {
            Advance(100ms);
            test::SendAll(accepted.get(), piece);
            WaitDrained(channel);
            Advance(500ms);
        }
        Settle();
        WaitDrained(channel);
        // 600 ms after the connection; then to 3 s and on to 10 s after the piece.
        EXPECT_TRUE(m_events->Log().empty());
        // Brings the time since the connection to 3 s, the usual limit for a silent server, to
        // show that this limit no longer applies either.
        Advance(2400ms);
        EXPECT_TRUE(m_events->Log().empty());
        EXPECT_EQ(State(channel), TlsChannel::TCS_HANDSHAKING);
        // To 100 ms short of 10 s after the piece was read (at 100 ms, or at 600 ms).
        Advance(unread ? 7500ms : 7000ms);
        EXPECT_TRUE(m_events->Log().empty());
        // Read at once, the piece came at 100 ms, so the deadline is 10.1 s and the clock now
        // stands at 10.2 s. Unread, it was taken at 600 ms, so the deadline is 10.6 s and the
        // clock stands at 10.7 s.
        Advance(200ms);
        EXPECT_EQ(m_events->Log(), std::vector<std::string>{"failed"});
    }
}

TEST_F(TlsChannelTest, ServerHandshakeTimesOutAfterTenSeconds) {
    test::TestListener listener;
    Fd client = test::ConnectTo(listener.port());
    TestChannel* channel = Server(listener.Accept(), ServerCertificate());
    ASSERT_EQ(State(channel), TlsChannel::TCS_HANDSHAKING);
    // Three bytes are less than a record header, so the server can do nothing but wait for more.
    test::SendAll(client.get(), "\x16\x03\x01");  // a client that stalls in its hello
    WaitDrained(channel);
    Advance(9900ms);
    EXPECT_TRUE(m_events->Log().empty());
    Advance(200ms);
    // A server channel that times out reports a hangup, where a client reports "failed", and it
    // ends up disconnected.
    EXPECT_EQ(m_events->Log(), std::vector<std::string>{"hangup"});
    EXPECT_EQ(m_tls.Count("incoming TLS connection establishing timed out"), 1u);
    EXPECT_EQ(State(channel), TlsChannel::TCS_DISCONNECTED);
}

// An OpenSSL server on a thread of its own, over one accepted socket.
class ThreadServer {
public:
    // `after` runs on the server's thread, and only if the handshake succeeded. The thread is
    // started last, once the context is fully set up, because it uses the context and the listener
    // straight away.
    ThreadServer(const test::TestPki& pki, std::function<void(SSL*, int)> after)
        : m_context(SSL_CTX_new(TLS_server_method())) {
        SSL_CTX_use_certificate_file(m_context, pki.ServerCert().c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(m_context, pki.ServerKey().c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_set_client_hello_cb(m_context, &ThreadServer::Hello, this);
        m_thread = std::thread([this, after = std::move(after)] {
            Fd fd = m_listener.Accept();
            timeval limit{10, 0};  // a channel that never answers does not hold the test
            ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            SSL* ssl = SSL_new(m_context);
            SSL_set_fd(ssl, fd.get());
            m_accepted = SSL_accept(ssl);
            if (m_accepted == 1) {
                after(ssl, fd.get());
            }
            // SSL_set_fd leaves the descriptor with its owner, so SSL_free does not close it; `fd`
            // does so when the thread function ends. No close notification is sent here, which
            // some tests rely on.
            SSL_free(ssl);
        });
    }
    // Joins before freeing the context the thread is using. Leaving the scope of a server
    // therefore waits for `after` to end, and tests may then read plain variables that it wrote.
    ~ThreadServer() {
        m_thread.join();
        SSL_CTX_free(m_context);
    }
    std::uint16_t port() const { return m_listener.port(); }

    std::atomic<int> m_accepted{0};
    std::atomic<int> m_helloCount{0};
    std::atomic<bool> m_sawServerName{false};
    std::atomic<bool> m_weakSuiteOffered{false};

private:
    // OpenSSL calls this while SSL_accept is handling the client hello. The findings go to
    // atomics, as the test thread reads them, and the counter is raised last, so a count of 1
    // means the other flags are set.
    static int Hello(SSL* ssl, int*, void* self) {
        auto* server = static_cast<ThreadServer*>(self);
        const unsigned char* ext = nullptr;
        std::size_t length = 0;
        server->m_sawServerName =
            SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_server_name, &ext, &length) == 1;
        const unsigned char* suites = nullptr;
        const std::size_t count = SSL_client_hello_get0_ciphers(ssl, &suites);
        // `count` is in bytes and a suite takes two of them, so 6 bytes give i = 0, 2 and 4. The
        // bound i + 1 < count keeps an odd trailing byte from being read as half a suite.
        for (std::size_t i = 0; i + 1 < count; i += 2) {
            const SSL_CIPHER* suite = SSL_CIPHER_find(ssl, suites + i);
            // Suites unknown to this OpenSSL have no entry. They get an empty name, which contains
            // none of the fragments below.
            const std::string name = suite ? SSL_CIPHER_get_name(suite) : "";
            for (const char* weak : {"NULL", "ADH", "AECDH", "EXP", "RC4", "DES", "MD5", "PSK"}) {
                if (name.find(weak) != std::string::npos) {
                    server->m_weakSuiteOffered = true;
                }
            }
        }
        ++server->m_helloCount;
        return SSL_CLIENT_HELLO_SUCCESS;
    }

    // Declared first, so it is listening before the thread starts. A client may connect before the
    // thread reaches Accept(), and its connection waits in the queue.
    test::TestListener m_listener;
    SSL_CTX* m_context;
    std::thread m_thread;
};

TEST_F(TlsChannelTest, ClientSendsNoServerNameAndNoWeakSuites) {
    std::atomic<int> readError{0};
    std::string got;  // the server thread's until `read` is set
    std::atomic<bool> read{false};
    // Both start as true, the failing value, and are overwritten with what the server found in the
    // hello.
    bool sawServerName = true;
    bool weak = true;
    {
        ThreadServer server(*s_pki, [&](SSL* ssl, int) {
            char buffer[64];
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            got.assign(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
            // Set after `got` is filled: the store to the atomic is what lets the test thread go
            // on to close the channel.
            read = true;
            // The channel's destruction sends a close notification.
            readError = SSL_get_error(ssl, SSL_read(ssl, buffer, sizeof buffer));
        });
        TestChannel* channel = Client(server.port(), "localhost");
        m_dispatcher->SyncCall([&] { channel->Write(Block("hi")); });
        ASSERT_TRUE(m_events->WaitLog("connected"));
        EXPECT_EQ(server.m_helloCount, 1);
        sawServerName = server.m_sawServerName;
        weak = server.m_weakSuiteOffered;
        for (int i = 0; i < 2000 && !read; ++i) {
            std::this_thread::sleep_for(5ms);
        }
        // Has to come before the end of the scope. The server's thread is blocked in its second
        // SSL_read, and its destructor joins that thread, so without the close notification it
        // would wait for the receive timeout.
        Destroy(m_channels.back());
        m_channels.pop_back();
        // The server thread ends with the close notification.
    }
    EXPECT_FALSE(sawServerName);
    EXPECT_FALSE(weak);
    EXPECT_EQ(got, "hi");
    EXPECT_EQ(readError, SSL_ERROR_ZERO_RETURN);
}

// Blocks written before and after the handshake, more than the channel keeps
// in flight, of sizes around the record size: all arrive, in order.
TEST_F(TlsChannelTest, ManyBlocksArriveInOrder) {
    std::string expected;
    std::vector<std::string> blocks;
    for (int i = 0; i < 40; ++i) {
        // Every third block is 16384 bytes, the most plain text one TLS record can carry. The
        // others grow with i: 1997 bytes for i = 1, 16952 for i = 16 (just over one record) and
        // 38886 for i = 38.
        blocks.push_back(zor::test::RandomBytes(i % 3 == 0 ? 16384 : 1000 + 997 * i, i));
        expected += blocks.back();
    }
    std::string got;
    {
        ThreadServer server(*s_pki, [&](SSL* ssl, int) {
            std::vector<char> buffer(1 << 16);
            // Stops at the expected total, since the client sends no end mark. Missing data ends
            // the loop too, through the receive timeout or an error, and then shows as a size
            // mismatch.
            while (got.size() < expected.size()) {
                const int n = SSL_read(ssl, buffer.data(), static_cast<int>(buffer.size()));
                if (n <= 0) {
                    break;
                }
                got.append(buffer.data(), static_cast<std::size_t>(n));
            }
        });
        TestChannel* channel = Client(server.port(), "localhost");
        m_dispatcher->SyncCall([&] {
            for (int i = 0; i < 10; ++i) {
                channel->Write(Block(blocks[i]));
            }
        });
        ASSERT_TRUE(m_events->WaitLog("connected"));
        m_dispatcher->SyncCall([&] {
            for (std::size_t i = 10; i < blocks.size(); ++i) {
                channel->Write(Block(blocks[i]));
            }
        });
    }
    EXPECT_EQ(got.size(), expected.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print both long binary strings.
    EXPECT_TRUE(got == expected);
    // The server went away without a close notification afterwards.
    ASSERT_TRUE(m_events->WaitLog("hangup"));
    EXPECT_EQ(m_events->Log(), (std::vector<std::string>{"connected", "hangup"}));
}

// The owner may destroy the channel from inside OnHangup, whichever way the
// hang-up comes.
TEST_F(TlsChannelTest, OwnerDestroysTheChannelInOnHangup) {
    // The first domain fails host validation, so the client itself ends the connection. With the
    // second the handshake succeeds and the server then shuts the socket down.
    for (const char* domain : {"wrong.example", "localhost"}) {
        SCOPED_TRACE(domain);
        m_events = std::make_shared<TlsEvents>();
        ThreadServer server(*s_pki, [&](SSL*, int fd) { ::shutdown(fd, SHUT_RDWR); });
        // The hang-up may come before Client returns: the owner's reaction is
        // in place before the connection starts, and the channel is found by
        // its address, since the vector's slot is not known yet.
        Client(server.port(), domain, TLSvAny, nullptr, [this](TestChannel& channel) {
            channel.onHangup = [this, target = &channel] {
                for (auto& held : m_channels) {
                    if (held.get() == target) {
                        held.reset();
                    }
                }
            };
        });
        ASSERT_TRUE(m_events->WaitLog("hangup"));
        // WaitLog can return before the hook has run, because the event is recorded first. This
        // call is served by the dispatcher after the running callback, so the slot has been
        // emptied by the time it is checked.
        m_dispatcher->SyncCall([&] {
            EXPECT_EQ(m_channels.back(), nullptr);
            m_channels.pop_back();
        });
    }
}

TEST_F(TlsChannelTest, EndOfStreamWithoutCloseNotifyHangsUp) {
    ThreadServer server(*s_pki, [&](SSL* ssl, int fd) {
        SSL_write(ssl, "bye", 3);
        ::shutdown(fd, SHUT_RDWR);  // gone without a close notification
    });
    Client(server.port(), "localhost");
    ASSERT_TRUE(m_events->WaitLog("hangup"));
    // The bytes sent just before the stream ended must still be delivered, although the connection
    // was cut without a close notification.
    EXPECT_TRUE(m_events->WaitReceived("bye"));
    EXPECT_EQ(m_events->Log(), (std::vector<std::string>{"connected", "hangup"}));
    EXPECT_EQ(m_tls.Count("read_data: SSL_read() returned SSL_ERROR_SYSCALL"), 1u)
        << testing::PrintToString(m_tls.Messages());
}

}  // namespace
}  // namespace zor::net
