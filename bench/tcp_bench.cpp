// TCP channel against plain Boost.Asio on loopback: the same blocks written
// from one application thread, sent by an event-loop thread to a reader that
// discards them. The asio side is the usual pattern: post each block to the
// loop, keep a deque there and chain async_write. Each iteration writes a
// batch and waits until the batch has been sent, so the time per iteration
// covers queueing and sending alike.
//
// The ratios (channel / asio median time) are printed after the runs.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RatioReporter.h"
#include "zor/base/Exception.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/TcpChannel.h"
#include "zor/net/ZBuffer.h"
#include "zor/net/inet_address.h"

namespace {

using boost::asio::ip::tcp;
using zor::net::ZBuffer;

constexpr int kBatch = 256;

// Accepts one connection and reads everything until the end of the stream.
class Sink {
public:
    Sink() : m_acceptor(m_io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)) {}
    ~Sink() {
        if (m_reader.joinable()) {
            m_reader.join();
        }
    }
    std::uint16_t port() const { return m_acceptor.local_endpoint().port(); }
    void Start() {
        m_reader = std::thread([this] {
            tcp::socket socket = m_acceptor.accept();
            std::vector<char> buffer(1 << 20);
            boost::system::error_code error;
            while (!error) {
                socket.read_some(boost::asio::buffer(buffer), error);
            }
        });
    }

private:
    boost::asio::io_context m_io;
    tcp::acceptor m_acceptor;
    std::thread m_reader;
};

class BenchChannel : public zor::net::TcpChannel {
public:
    using TcpChannel::TcpChannel;
    std::atomic<std::uint64_t> sent{0};
    std::atomic<int> connected{-1};

    void OnHangup() override {}
    void OnException(const zor::base::Exception&) override { std::abort(); }
    void OnReadyToRead() override { read_data(); }
    void OnPacketSent() override { sent.fetch_add(1, std::memory_order_release); }
    void OnConnectionCompletion(CCResult result, int) override { connected = result; }
};

void WaitFor(const std::atomic<std::uint64_t>& counter, std::uint64_t target) {
    while (counter.load(std::memory_order_acquire) < target) {
        std::this_thread::yield();
    }
}

void BM_Channel(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    Sink sink;
    sink.Start();
    auto dispatcher = zor::net::IOChannelDispatcher::Create("bench", zor::base::Thread::Normal);
    std::unique_ptr<BenchChannel> channel = dispatcher->SyncCall(
        [&] { return std::make_unique<BenchChannel>(tcp::socket(*dispatcher), "bench"); });
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(sink.port());
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    dispatcher->SyncCall([&] {
        channel->Connect(zor::net::inet_address(peer), zor::net::inet_address::default_any());
    });
    while (channel->connected.load() < 0) {
        std::this_thread::yield();
    }
    if (channel->connected.load() != zor::net::TcpChannel::Success) {
        state.SkipWithError("connect failed");
        return;
    }
    dispatcher->SyncCall([&] { channel->setNoDelay(true); });

    const ZBuffer payload(std::string(size, 'x'));
    std::uint64_t target = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            channel->Write(ZBuffer(payload));  // shares the bytes
        }
        target += kBatch;
        WaitFor(channel->sent, target);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(state.iterations() * kBatch * static_cast<std::int64_t>(size));
    dispatcher->SyncCall([&] { channel.reset(); });
}
// Block sizes: small, one Ethernet frame, large.
constexpr int kSizes[] = {64, 1500, 65536};

// Loopback timings wander with whatever else the machine does: each case runs
// several times, interleaved with the other side's, and the medians compare.
void Cases(benchmark::internal::Benchmark* b) {
    for (int size : kSizes) {
        b->Arg(size);
    }
    b->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);
}
BENCHMARK(BM_Channel)->Apply(Cases);

// The textbook asio writer: blocks are posted to the loop thread, queued in a
// deque and written one after the other with async_write.
class AsioWriter {
public:
    explicit AsioWriter(boost::asio::io_context& io) : m_io(io), m_socket(io) {}
    tcp::socket& socket() { return m_socket; }
    std::atomic<std::uint64_t> sent{0};

    void Write(ZBuffer block) {
        boost::asio::post(m_io, [this, block = std::move(block)]() mutable {
            m_queue.push_back(std::move(block));
            if (m_queue.size() == 1) {
                WriteFront();
            }
        });
    }

private:
    void WriteFront() {
        const ZBuffer& front = m_queue.front();
        boost::asio::async_write(m_socket, boost::asio::buffer(front.data(), front.size()),
                                 [this](const boost::system::error_code& error, std::size_t) {
                                     if (error) {
                                         std::abort();
                                     }
                                     m_queue.pop_front();
                                     sent.fetch_add(1, std::memory_order_release);
                                     if (!m_queue.empty()) {
                                         WriteFront();
                                     }
                                 });
    }

    boost::asio::io_context& m_io;
    tcp::socket m_socket;
    std::deque<ZBuffer> m_queue;  // loop thread only
};

void BM_Asio(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    Sink sink;
    sink.Start();
    boost::asio::io_context io;
    auto work = boost::asio::make_work_guard(io);
    AsioWriter writer(io);
    writer.socket().connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), sink.port()));
    writer.socket().set_option(tcp::no_delay(true));
    std::thread loop([&] { io.run(); });

    const ZBuffer payload(std::string(size, 'x'));
    std::uint64_t target = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            writer.Write(ZBuffer(payload));
        }
        target += kBatch;
        WaitFor(writer.sent, target);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(state.iterations() * kBatch * static_cast<std::int64_t>(size));
    boost::asio::post(io, [&] { writer.socket().close(); });
    work.reset();
    loop.join();
}
BENCHMARK(BM_Asio)->Apply(Cases);

}  // namespace

int main(int argc, char** argv) {
    // Interleave the repetitions of both sides unless told otherwise.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    argc = static_cast<int>(args.size());
    argv = args.data();
    zor::bench::RatioReporter reporter("channel", "asio");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    for (int size : kSizes) {
        const std::string arg = std::to_string(size);
        reporter.PrintRatio(arg + "-byte writes", "BM_Channel/" + arg, "BM_Asio/" + arg, 1.2,
                            {kBatch, "write", static_cast<double>(size)});
    }
    benchmark::Shutdown();
    return 0;
}
