// TLS channel throughput against a plain OpenSSL loop on loopback: the same
// blocks sent by a server to a client thread that reads and discards them.
// The channel runs on its dispatcher (blocks posted to it, encrypted through
// its BIO, sent by the TCP channel); the plain side is SSL_write on a
// blocking socket from the benchmark thread. Each iteration sends a batch
// and waits until the reader has decrypted all of it.
//
// The ratios (channel / OpenSSL median time) are printed after the runs.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RatioReporter.h"
#include "zor/base/Exception.h"
#include "zor/net/Certificate.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/TLSInitializer.h"
#include "zor/net/TlsChannel.h"
#include "zor/net/ZBuffer.h"

namespace {

using boost::asio::ip::tcp;
using zor::net::Certificate;
using zor::net::ZBuffer;

constexpr int kSizes[] = {16384, 256};
constexpr std::uint64_t kBatchBytes = 1 << 20;

void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    ERR_print_errors_fp(stderr);
    std::abort();
}

struct Credentials {
    Credentials() {
        if (!Certificate::GenerateCertificateAndPrivateKeyStrings(cert, key,
                                                                  Certificate::HashSHA256)) {
            Fail("certificate");
        }
    }
    std::string cert;
    std::string key;
};

const Credentials& Creds() {
    static const Credentials credentials;
    return credentials;
}

// A connected pair of loopback sockets: {server side, client side}.
std::pair<int, int> SocketPair() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        Fail("listen");
    }
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        Fail("connect");
    }
    const int server = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    // Records are shorter than the loopback segment size: without this,
    // Nagle's algorithm holds each one back until the last is acknowledged.
    const int on = 1;
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return {server, client};
}

// The far end: a TLS client that reads everything and counts the bytes.
class Reader {
public:
    explicit Reader(int fd) : m_fd(fd) {
        m_context = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_verify(m_context, SSL_VERIFY_NONE, nullptr);
        m_thread = std::thread([this] {
            SSL* ssl = SSL_new(m_context);
            SSL_set_fd(ssl, m_fd);
            if (SSL_connect(ssl) != 1) {
                Fail("SSL_connect");
            }
            std::vector<char> buffer(1 << 16);
            int n;
            while ((n = SSL_read(ssl, buffer.data(), static_cast<int>(buffer.size()))) > 0) {
                received.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_release);
                received.notify_all();
            }
            SSL_free(ssl);
        });
    }
    ~Reader() {
        m_thread.join();
        ::close(m_fd);
        SSL_CTX_free(m_context);
    }
    void WaitFor(std::uint64_t total) const {
        // Sleeps instead of spinning: the waiting thread takes no CPU from
        // the two that do the work.
        for (std::uint64_t now = received.load(std::memory_order_acquire); now < total;
             now = received.load(std::memory_order_acquire)) {
            received.wait(now, std::memory_order_acquire);
        }
    }
    std::atomic<std::uint64_t> received{0};

private:
    int m_fd;
    SSL_CTX* m_context;
    std::thread m_thread;
};

class BenchChannel : public zor::net::TlsChannel {
public:
    using TlsChannel::TlsChannel;
    std::atomic<bool> connected{false};

    void OnConnected() override { connected = true; }
    void OnConnectionFailed() override { Fail("connection failed"); }
    void OnFatalError() override { Fail("fatal error"); }
    void OnReadyToRead() override { read_data(); }
    void OnException(const zor::base::Exception&) override { Fail("exception"); }
    void OnHangup() override {}
};

void BM_TlsChannel(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::uint64_t batch = kBatchBytes / size;
    auto dispatcher = zor::net::IOChannelDispatcher::Create("bench", zor::base::Thread::Normal);
    const auto [serverFd, clientFd] = SocketPair();
    auto certificate = std::make_shared<Certificate>(Creds().cert, Creds().key);
    std::unique_ptr<BenchChannel> channel = dispatcher->SyncCall([&, serverFd = serverFd] {
        return std::make_unique<BenchChannel>(tcp::socket(*dispatcher, tcp::v4(), serverFd),
                                              "bench", ZBuffer(), "", zor::net::TLSvAny, nullptr,
                                              certificate);
    });
    // The client starts once the channel is made: the channel's constructor
    // takes the first handshake step, and a client quick enough to finish
    // the handshake within it gets OnConnected called on an object not yet
    // made (a fault of TlsChannel's server role, left to its owners).
    Reader reader(clientFd);
    while (!channel->connected) {
        std::this_thread::yield();
    }
    ZBuffer block(size);
    std::memset(block.data(), 'x', size);
    std::uint64_t total = 0;
    for (auto _ : state) {
        dispatcher->Post([&] {
            for (std::uint64_t i = 0; i < batch; ++i) {
                channel->Write(ZBuffer(block));  // shares the bytes
            }
        });
        total += batch * size;
        reader.WaitFor(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
    dispatcher->SyncCall([&] { channel.reset(); });  // the close notification ends the reader
}
BENCHMARK(BM_TlsChannel)->Arg(16384)->Arg(256)->UseRealTime();

void BM_OpenSSL(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::uint64_t batch = kBatchBytes / size;
    const auto [serverFd, clientFd] = SocketPair();
    Reader reader(clientFd);
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    Certificate certificate(Creds().cert, Creds().key);
    if (!certificate.ApplyTo(context)) {
        Fail("certificate");
    }
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, serverFd);
    if (SSL_accept(ssl) != 1) {
        Fail("SSL_accept");
    }
    std::vector<char> block(size, 'x');
    std::uint64_t total = 0;
    for (auto _ : state) {
        for (std::uint64_t i = 0; i < batch; ++i) {
            if (SSL_write(ssl, block.data(), static_cast<int>(size)) <= 0) {
                Fail("SSL_write");
            }
        }
        total += batch * size;
        reader.WaitFor(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ::close(serverFd);
    SSL_CTX_free(context);
}
BENCHMARK(BM_OpenSSL)->Arg(16384)->Arg(256)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);  // the plain side writes with write(2)
    g_TLSInitializer = std::make_shared<zor::net::TLSInitializer>();
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    argc = static_cast<int>(args.size());
    argv = args.data();
    zor::bench::RatioReporter reporter("channel", "openssl");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    for (int size : kSizes) {
        const std::string arg = std::to_string(size);
        const double blocks = static_cast<double>(kBatchBytes / static_cast<std::uint64_t>(size));
        reporter.PrintRatio(arg + "-byte blocks", "BM_TlsChannel/" + arg, "BM_OpenSSL/" + arg,
                            size == 16384 ? std::optional<double>(1.3) : std::nullopt,
                            {blocks, "block", static_cast<double>(size)});
    }
    benchmark::Shutdown();
    g_TLSInitializer.reset();
    return 0;
}
