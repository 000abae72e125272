/*
 * Runs TcpChannel, and RTP_TCPChannel with a flow controller, over real loopback sockets. A
 * dispatcher thread creates, connects and destroys the channels through SyncCall, while most
 * writes come straight from the test's threads. Callbacks land in a shared ChannelEvents record,
 * which the tests wait on and then compare with the bytes at the far end and the queue counters.
 * An empty SyncCall serves as a barrier: handlers queued before it have finished when it returns,
 * so counts read afterwards are settled.
 */
#include "zor/net/TcpChannel.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <thread>

#include "FakeFlowController.h"
#include "LogCapture.h"
#include "RecordingChannel.h"
#include "TcpPeer.h"
#include "TestFiles.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/RTP_TCPChannel.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

namespace zor::net {
namespace {

using namespace std::chrono_literals;
using boost::asio::ip::tcp;
using log::Priority;
using test::ChannelEvents;
using test::Fd;
using test::Loopback;
using test::TestListener;

using Channel = test::RecordingChannel<TcpChannel>;
using RtpChannel = test::RecordingChannel<RTP_TCPChannel>;

// The copy gives the buffer a string of its own, so the caller may change or drop its text while
// the block still waits in the queue.
ZBuffer Block(const std::string& bytes) {
    return ZBuffer(std::string(bytes));
}

class TcpChannelTest : public ::testing::Test {
protected:
    // An Error line in the dispatcher's category fails the test that caused it, so an exception
    // leaving a handler is noticed even by tests that do not look for one.
    void TearDown() override { EXPECT_TRUE(m_escaped.Messages().empty()); }

    // Constructs the channel on the dispatcher's thread. Extra arguments follow the name into the
    // constructor, which is how the RTP tests pass their flow controller.
    template <class C = Channel, class... Args>
    std::unique_ptr<C> Make(Args&&... args) {
        return m_loop->SyncCall([&] {
            return std::make_unique<C>(m_events, tcp::socket(*m_loop), "test",
                                       std::forward<Args>(args)...);
        });
    }
    // Destruction runs on the dispatcher's thread, so it cannot overlap a handler of the same
    // channel. The caller's pointer is null afterwards.
    template <class C>
    void Destroy(std::unique_ptr<C>& channel) {
        m_loop->SyncCall([&] { channel.reset(); });
    }
    void Connect(TcpChannel& channel, const inet_address& peer,
                 const inet_address& local = Loopback(0)) {
        m_loop->SyncCall([&] { channel.Connect(peer, local); });
    }
    // Connects to `listener` and returns the accepted far end.
    Fd ConnectTo(TcpChannel& channel, TestListener& listener) {
        // The earlier completions are counted before connecting. Waiting for just any completion
        // would return at once on a channel that has connected before, as happens when
        // WriteErrorDropsTheQueueAndLaterWrites reconnects.
        const std::size_t before = Completions().size();
        Connect(channel, listener.address());
        EXPECT_TRUE(m_events->WaitFor(
            [&](const ChannelEvents& e) { return e.completions.size() > before; }));
        EXPECT_EQ(Completions().back(), std::make_pair(0, 0));
        return listener.Accept();
    }
    // Returns a copy of the pairs of result and error code, so the caller compares a snapshot
    // while the dispatcher may still add to the record.
    std::vector<std::pair<int, int>> Completions() const {
        return m_events->Read<std::vector<std::pair<int, int>>>(
            [](const ChannelEvents& e) { return e.completions; });
    }
    int Count(const std::string& line) const { return static_cast<int>(m_lines.Count(line)); }

    // Captures from Info upwards; tests that count more detailed lines lower the category's
    // priority first.
    test::LogCapture m_lines{"net.tcp", Priority::Info};
    test::LogCapture m_escaped{"net.dispatcher", Priority::Error};  // exceptions from handlers
    // Declared after the captures and therefore destroyed before them: the captures outlive the
    // dispatcher.
    std::unique_ptr<IOChannelDispatcher> m_loop =
        IOChannelDispatcher::Create("TcpChannelTest", base::Thread::Normal);
    std::shared_ptr<ChannelEvents> m_events = std::make_shared<ChannelEvents>();
};

TEST_F(TcpChannelTest, EchoesThroughSocat) {
    test::SocatEcho socat;
    auto channel = Make();
    Connect(*channel, socat.address());
    ASSERT_TRUE(m_events->WaitFor([](const ChannelEvents& e) { return !e.completions.empty(); }));
    EXPECT_EQ(Completions(), (std::vector<std::pair<int, int>>{{TcpChannel::Success, 0}}));
    // These fields belong to the dispatcher's thread, so they are read there and not from the
    // test's thread.
    m_loop->SyncCall([&] {
        EXPECT_FALSE(channel->m_connecting);
        EXPECT_TRUE(channel->m_localAddressKnown);
        EXPECT_TRUE(channel->m_localAddress.is_v4());
        EXPECT_NE(channel->m_localAddress.port(), 0);
        EXPECT_EQ(channel->m_peerAddress, socat.address());
    });

    std::string expected;
    // The sizes straddle the 6144-byte pooled block: 6144 just fits and 6145 is one byte too long.
    // The 3 bytes at the end would show up early if a short block could overtake the 100000 before
    // it.
    const std::size_t sizes[] = {1, 1500, 6144, 6145, 100000, 3};
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const std::string bytes = zor::test::RandomBytes(sizes[i], static_cast<unsigned>(i));
        expected += bytes;
        channel->Write(Block(bytes));
    }
    // TCP keeps no block boundaries, so the test waits for the total byte count and compares the
    // whole stream instead of counting reads.
    ASSERT_TRUE(m_events->WaitFor(
        [&](const ChannelEvents& e) { return e.received.size() >= expected.size(); }));
    EXPECT_TRUE(
        m_events->Read<bool>([&](const ChannelEvents& e) { return e.received == expected; }));
    ASSERT_TRUE(m_events->WaitFor([](const ChannelEvents& e) { return e.sent == 6; }));
    // The wait can succeed while the handler that raised the count is still running. This barrier
    // lets it finish before the queue counters are read.
    m_loop->SyncCall([] {});
    // The queue may drain between two writes or only after the last one, so the exact number
    // depends on timing.
    EXPECT_GE(m_events->Read<int>([](const ChannelEvents& e) { return e.queueEmpty; }), 1);
    EXPECT_EQ(channel->queued_bytes(), 0u);
    EXPECT_EQ(channel->queued_blocks(), 0u);
    EXPECT_EQ(m_events->Read<int>([](const ChannelEvents& e) { return e.exceptions; }), 0);
    Destroy(channel);
}

TEST_F(TcpChannelTest, RefusedConnectionReportsSystemError) {
    // Holding the port keeps other processes from listening on it, so the attempt meets a refusal
    // and not a stranger.
    TestListener closedPort(-1);  // bound, not listening
    auto channel = Make();
    Connect(*channel, closedPort.address());
    ASSERT_TRUE(m_events->WaitFor([](const ChannelEvents& e) { return !e.completions.empty(); }));
    EXPECT_EQ(Completions(),
              (std::vector<std::pair<int, int>>{{TcpChannel::SystemError, ECONNREFUSED}}));
    EXPECT_EQ(
        Count("TCP connection to 127.0.0.1:" + std::to_string(closedPort.port()) + " is refused."),
        1);
    m_loop->SyncCall([&] { EXPECT_FALSE(channel->m_connecting); });
    Destroy(channel);
}

TEST_F(TcpChannelTest, LocalPortHeldByAListenerFailsInsideConnect) {
    log::Category::GetInstance("net.tcp").SetPriority(Priority::Debug);
    TestListener held;
    TestListener target;
    auto channel = Make();
    m_loop->SyncCall([&] {
        // The target is listening and could accept, so the failure can come only from binding the
        // local port that `held` occupies.
        channel->Connect(target.address(), held.address());
        // Reported before Connect returned, on this thread.
        EXPECT_EQ(Completions(),
                  (std::vector<std::pair<int, int>>{{TcpChannel::LocalError, EADDRINUSE}}));
        EXPECT_FALSE(channel->m_connecting);
    });
    EXPECT_EQ(Count("connect_socket: bind failed with code " + std::to_string(EADDRINUSE)), 1);
    Destroy(channel);
}

// A listener whose accept queue is full drops further handshakes, so a
// connection attempt to it stays pending until it is cancelled.
class PendingListener {
public:
    // With a backlog of 0 a single unaccepted connection fills the queue. The listener must be
    // declared before the filler, whose initialiser needs its port.
    PendingListener() : m_listener(0), m_filler(test::ConnectTo(m_listener.port())) {}
    inet_address address() const { return m_listener.address(); }

private:
    TestListener m_listener;
    Fd m_filler;
};

TEST_F(TcpChannelTest, CancelledAttemptReportsNothing) {
    PendingListener pending;
    auto channel = Make();
    Connect(*channel, pending.address());
    // Check and cancellation share one call on the dispatcher, so no handler can run between them.
    m_loop->SyncCall([&] {
        EXPECT_TRUE(channel->m_connecting);
        channel->CancelConnect();
        EXPECT_FALSE(channel->m_connecting);
    });
    // Lets a handler of the aborted attempt run, if one was queued, before the test claims that
    // nothing was reported.
    m_loop->SyncCall([] {});
    EXPECT_TRUE(Completions().empty());
    Destroy(channel);
}

TEST_F(TcpChannelTest, SecondConnectReplacesTheFirstAttempt) {
    PendingListener pending;
    TestListener good;
    auto channel = Make();
    // This attempt cannot finish by itself, so it is still open when the second Connect arrives.
    // The single completion expected below belongs to the second address; the abandoned attempt
    // must not add one.
    Connect(*channel, pending.address());
    Connect(*channel, good.address());
    Fd peer = good.Accept();
    ASSERT_TRUE(m_events->WaitFor([](const ChannelEvents& e) { return !e.completions.empty(); }));
    m_loop->SyncCall([] {});
    EXPECT_EQ(Completions(), (std::vector<std::pair<int, int>>{{TcpChannel::Success, 0}}));
    m_loop->SyncCall([&] { EXPECT_EQ(channel->m_peerAddress, good.address()); });
    Destroy(channel);
}

TEST_F(TcpChannelTest, ReadDataUsesPooledBlocksForWhatFitsThem) {
    log::Category::GetInstance("net.tcp").SetPriority(Priority::Trace);
    TestListener listener;
    auto channel = Make();
    Fd peer = ConnectTo(*channel, listener);

    m_loop->SyncCall([&] {
        EXPECT_TRUE(channel->read_data().empty());
        EXPECT_EQ(channel->GetReadyToReadSize(), 0u);
    });
    EXPECT_EQ(Count("read_data: no data"), 1);

    struct Case {
        std::size_t ready;
        std::size_t storage;  // what the allocator handed out
    };
    // 100 and 6144 bytes both come in a 6144-byte pooled block, whereas 10000 bytes get an
    // allocation of exactly that size. The storage column is compared only in AddressSanitizer
    // builds, where the allocator can be asked.
    for (const Case c : {Case{100, 6144}, Case{6144, 6144}, Case{10000, 10000}}) {
        SCOPED_TRACE(c.ready);
        const std::string bytes = zor::test::RandomBytes(c.ready, 7);
        const std::size_t before =
            m_events->Read<std::size_t>([](const ChannelEvents& e) { return e.reads.size(); });
        // Set on the dispatcher before the peer sends, so it is in place when the first bytes
        // arrive.
        m_loop->SyncCall([&] { channel->manualRead = c.ready; });
        test::SendAll(peer.get(), bytes);
        ASSERT_TRUE(m_events->WaitFor(
            [&](const ChannelEvents& e) { return e.reads.size() == before + 1; }));
        const ZBuffer got =
            m_events->Read<ZBuffer>([](const ChannelEvents& e) { return e.reads.back(); });
        ASSERT_EQ(got.size(), c.ready);
        EXPECT_EQ(std::memcmp(got.data(), bytes.data(), c.ready), 0);
#if defined(__SANITIZE_ADDRESS__)
        EXPECT_EQ(__sanitizer_get_allocated_size(got.data()), c.storage);
#endif
    }
    EXPECT_EQ(Count("read_data: 10000 bytes read"), 1);
    Destroy(channel);
    // Received buffers outlive the channel and its pool.
    m_events->Read<int>([&](const ChannelEvents& e) {
        EXPECT_EQ(
            std::memcmp(e.reads.back().data(), zor::test::RandomBytes(10000, 7).data(), 10000), 0);
        return 0;
    });
}

TEST_F(TcpChannelTest, SlowReaderGetsEveryBlockInOrder) {
    TestListener listener;
    test::SetReceiveBuffer(listener.fd(), 4096);  // inherited by the accepted socket
    auto channel = Make();
    Fd peer = ConnectTo(*channel, listener);
    m_loop->SyncCall(
        [&] { channel->get_socket().set_option(tcp::socket::send_buffer_size(16384)); });

    constexpr int kBlocks = 64;
    // 64 blocks of 64 KiB make 4 MiB, far beyond what the two shrunken socket buffers take, so
    // most blocks have to wait in the queue.
    constexpr std::size_t kBlockSize = 64 * 1024;
    std::string expected;
    for (int i = 0; i < kBlocks; ++i) {
        const std::string bytes = zor::test::RandomBytes(kBlockSize, 100 + i);
        expected += bytes;
        channel->Write(Block(bytes));
    }
    // Nothing is read yet: the socket buffers hold a small part, the queue
    // the rest.
    EXPECT_GE(channel->queued_blocks(), 2u);
    EXPECT_GT(channel->queued_bytes(), 2 * kBlockSize);
    EXPECT_EQ(m_events->Read<int>([](const ChannelEvents& e) { return e.queueEmpty; }), 0);

    const std::string got = test::ReadExactly(peer.get(), expected.size());
    EXPECT_TRUE(got == expected);
    // Exactly one report is expected: all blocks were queued before the peer began to read, so the
    // queue can run empty only after the last of them.
    ASSERT_TRUE(m_events->WaitFor([](const ChannelEvents& e) { return e.queueEmpty == 1; }));
    m_loop->SyncCall([] {});
    EXPECT_EQ(m_events->Read<int>([](const ChannelEvents& e) { return e.sent; }), kBlocks);
    EXPECT_EQ(m_events->Read<int>([](const ChannelEvents& e) { return e.queueEmpty; }), 1);
    EXPECT_EQ(channel->queued_bytes(), 0u);
    EXPECT_EQ(channel->queued_blocks(), 0u);
    Destroy(channel);
}

TEST_F(TcpChannelTest, ManyWritersKeepTheirOwnOrder) {
    TestListener listener;
    auto channel = Make();
    Fd peer = ConnectTo(*channel, listener);

    constexpr int kWriters = 8;
    constexpr int kRecords = 1500;
    // A record holds the writer in 4 bytes, the sequence number in 4 more, then the writer's
    // letter as filling. The length follows from those two numbers, so the reader needs no length
    // field: writer 1, sequence 2 gives 217377 % 3000 = 1377, plus 8 makes 1385 bytes. The
    // smallest possible record is 8 bytes, just the header.
    auto record = [](int writer, int seq) {
        const std::size_t length =
            8 + static_cast<std::size_t>((writer * 7919 + seq * 104729) % 3000);
        std::string bytes(length, static_cast<char>('A' + writer));
        std::memcpy(bytes.data(), &writer, 4);
        std::memcpy(bytes.data() + 4, &seq, 4);
        return bytes;
    };
    // Lengths are reproducible, so the total can be summed up front; ReadExactly needs it to know
    // when to stop.
    std::size_t total = 0;
    for (int w = 0; w < kWriters; ++w) {
        for (int s = 0; s < kRecords; ++s) {
            total += record(w, s).size();
        }
    }
    std::future<std::string> received =
        std::async(std::launch::async, [&] { return test::ReadExactly(peer.get(), total, 60s); });
    std::atomic<int> ready{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            // Each writer spins until all eight have started, so that their writes really compete
            // for the queue.
            ++ready;
            while (ready.load() < kWriters) {
            }
            for (int s = 0; s < kRecords; ++s) {
                channel->Write(Block(record(w, s)));
            }
        });
    }
    for (std::thread& t : writers) {
        t.join();
    }
    const std::string stream = received.get();
    // The stream is a merge of the writers' sequences, each in order.
    std::vector<int> next(kWriters, 0);
    std::size_t at = 0;
    while (at < stream.size()) {
        int writer = -1;
        int seq = -1;
        std::memcpy(&writer, stream.data() + at, 4);
        std::memcpy(&seq, stream.data() + at + 4, 4);
        // The range is checked before `writer` is used as an index into `next`. A number outside
        // it means that the reader has lost the record boundaries.
        ASSERT_GE(writer, 0);
        ASSERT_LT(writer, kWriters);
        // A lost, repeated or overtaken record of one writer shows here; the comparison below
        // catches bytes of two records running into each other.
        ASSERT_EQ(seq, next[writer]) << "writer " << writer;
        const std::string expected = record(writer, seq);
        ASSERT_EQ(stream.compare(at, expected.size(), expected), 0);
        at += expected.size();
        ++next[writer];
    }
    EXPECT_EQ(next, std::vector<int>(kWriters, kRecords));
    ASSERT_TRUE(
        m_events->WaitFor([&](const ChannelEvents& e) { return e.sent == kWriters * kRecords; }));
    EXPECT_EQ(channel->queued_bytes(), 0u);
    EXPECT_EQ(channel->queued_blocks(), 0u);
    Destroy(channel);
}

// The peer resets the connection while blocks wait behind a send: the send
// fails, OnException comes once, every block is dropped and reported to the
// flow controller, and the channel drops later writes until it connects again.
TEST_F(TcpChannelTest, WriteErrorDropsTheQueueAndLaterWrites) {
    auto flow = std::make_shared<test::FakeFlowController>();
    TestListener listener;
    auto channel = Make<RtpChannel>(flow);
    Fd peer = ConnectTo(*channel, listener);

    // Hold the dispatcher so that the failed send's completion waits behind
    // the writes below.
    std::promise<void> release;
    // The handler holds its own copy of the shared future. Should an assertion end the test early,
    // destroying the promise also makes the future ready, so the dispatcher is not left waiting.
    std::shared_future<void> released = release.get_future().share();
    m_loop->Post([released] { released.wait(); });
    test::ResetAndClose(peer);
    // Waits until the reset has reached this socket. Before that, a send could still succeed into
    // the kernel's buffer and would not fail as the test needs.
    ASSERT_TRUE(test::WaitReadable(channel->get_socket().native_handle()));

    constexpr int kBlocks = 10;
    for (int i = 0; i < kBlocks; ++i) {
        channel->Write(Block(std::string(1000, 'x')));
    }
    // All ten blocks still count, even if a send has failed by now, because its completion cannot
    // run while the dispatcher is held.
    EXPECT_EQ(channel->queued_blocks(), static_cast<unsigned>(kBlocks));
    EXPECT_EQ(channel->queued_bytes(), kBlocks * 1000u);
    EXPECT_EQ(flow->pending(), kBlocks);
    release.set_value();

    ASSERT_TRUE(m_events->WaitFor([](const ChannelEvents& e) { return e.exceptions == 1; }));
    m_loop->SyncCall([] {});
    EXPECT_EQ(channel->queued_blocks(), 0u);
    EXPECT_EQ(channel->queued_bytes(), 0u);
    EXPECT_TRUE(channel->failed());
    // Every block taken from the queue must be reported once: pending falls from 10 to 0, there is
    // no underflow, and the controller sees ten calls.
    EXPECT_EQ(flow->pending(), 0);
    EXPECT_EQ(flow->underflows(), 0u);
    EXPECT_EQ(flow->sent_calls(), static_cast<unsigned>(kBlocks));
    m_events->Read<int>([&](const ChannelEvents& e) {
        EXPECT_EQ(e.exceptions, 1);
        EXPECT_EQ(e.dropped, kBlocks);
        EXPECT_EQ(e.sent, 0);
        EXPECT_EQ(e.queueEmpty, 0);
        // Either code is right: the pending reset surfaces as ECONNRESET, while a write after that
        // error has been consumed gets EPIPE.
        const bool resetOrPipe =
            std::find(e.log.begin(), e.log.end(),
                      "exception " + std::to_string(ECONNRESET) + " TCP Exception") !=
                e.log.end() ||
            std::find(e.log.begin(), e.log.end(),
                      "exception " + std::to_string(EPIPE) + " TCP Exception") != e.log.end();
        EXPECT_TRUE(resetOrPipe);
        return 0;
    });

    // Later writes are dropped at once, with one log line for the burst.
    for (int i = 0; i < 5; ++i) {
        channel->Write(Block(std::string(700, 'y')));
        EXPECT_EQ(channel->queued_blocks(), 0u);
        EXPECT_EQ(channel->queued_bytes(), 0u);
        EXPECT_EQ(flow->pending(), 0);
    }
    // Writes dropped on a failed channel are reported to the controller too, which makes 10 + 5
    // calls.
    EXPECT_EQ(flow->sent_calls(), static_cast<unsigned>(kBlocks + 5));
    EXPECT_EQ(Count("Socket is not connect, ignore 700 bytes"), 1);
    m_loop->SyncCall([] {});
    EXPECT_EQ(m_events->Read<int>([](const ChannelEvents& e) { return e.exceptions; }), 1);

    // A successful connection clears the mark.
    TestListener second;
    Fd secondPeer = ConnectTo(*channel, second);
    EXPECT_FALSE(channel->failed());
    channel->Write(Block("abc"));
    channel->Write(Block("defg"));
    EXPECT_EQ(test::ReadExactly(secondPeer.get(), 7), "abcdefg");
    ASSERT_TRUE(m_events->WaitFor([](const ChannelEvents& e) { return e.sent == 2; }));
    EXPECT_EQ(flow->pending(), 0);
    EXPECT_EQ(flow->underflows(), 0u);
    // The controller's byte total covers dropped and delivered blocks alike: 10000 + 3500 + 7 =
    // 13507.
    EXPECT_EQ(flow->bytes(), kBlocks * 1000u + 5 * 700u + 7u);
    Destroy(channel);
}

TEST_F(TcpChannelTest, WritesBeforeAnyConnectionAreDropped) {
    auto flow = std::make_shared<test::FakeFlowController>();
    auto channel = Make<RtpChannel>(flow);
    channel->Write(Block(std::string(10, 'z')));
    channel->Write(Block(std::string(20, 'z')));
    EXPECT_EQ(channel->queued_blocks(), 0u);
    EXPECT_EQ(flow->pending(), 0);
    EXPECT_EQ(flow->underflows(), 0u);
    // Only the first drop of a burst is logged, so the 10-byte write leaves a line and the 20-byte
    // one does not.
    EXPECT_EQ(Count("Socket is not connect, ignore 10 bytes"), 1);
    EXPECT_EQ(Count("Socket is not connect, ignore 20 bytes"), 0);
    Destroy(channel);
}

TEST_F(TcpChannelTest, NothingIsDeliveredAfterTheChannelIsGone) {
    // Connected, with a write in flight to a peer that does not read.
    TestListener listener;
    test::SetReceiveBuffer(listener.fd(), 4096);
    auto channel = Make();
    Fd peer = ConnectTo(*channel, listener);
    m_loop->SyncCall(
        [&] { channel->get_socket().set_option(tcp::socket::send_buffer_size(16384)); });
    // 2 MiB cannot fit the small socket buffers, so this write is still unfinished when the
    // channel is destroyed.
    const std::string big = zor::test::RandomBytes(2 * 1024 * 1024, 3);
    channel->Write(Block(big));
    channel->Write(Block("tail"));
    m_loop->SyncCall([] {});
    const std::size_t logged = m_events->LogSize();
    Destroy(channel);

    // The peer sends and closes; the aborted write ends and the socket closes.
    test::SendAll(peer.get(), "late data");
    // Reading to the end returns only once the other side has closed, which shows that destruction
    // ends the connection. What arrived must be a true prefix of the big block: cut short, but not
    // damaged.
    const std::string got = test::ReadToEnd(peer.get());
    EXPECT_LT(got.size(), big.size());
    EXPECT_EQ(big.compare(0, got.size(), got), 0);
    m_loop->SyncCall([] {});
    m_events->Read<int>([&](const ChannelEvents& e) {
        EXPECT_EQ(e.log.size(), logged);
        EXPECT_EQ(e.sent, 0);
        EXPECT_EQ(e.queueEmpty, 0);
        EXPECT_EQ(e.exceptions, 0);
        EXPECT_TRUE(e.received.empty());
        return 0;
    });

    // Destroyed while connecting: the attempt ends without a report.
    PendingListener pending;
    TestListener refusing(-1);
    // The two addresses cover both endings: one attempt is still open when it is dropped, the
    // other may already have its refusal on the way. Connect and reset share one call, so no
    // completion can run while the channel exists.
    for (const inet_address& peerAddress : {pending.address(), refusing.address()}) {
        auto connecting = Make();
        m_loop->SyncCall([&] {
            connecting->Connect(peerAddress, Loopback(0));
            connecting.reset();
        });
    }
    m_loop->SyncCall([] {});
    // Gives the refusal time to arrive; the barrier after it then runs whatever handler that
    // queued.
    std::this_thread::sleep_for(50ms);
    m_loop->SyncCall([] {});
    EXPECT_EQ(m_events->LogSize(), logged);
    // The one completion comes from ConnectTo at the start of the test.
    EXPECT_EQ(Completions().size(), 1u);
}

TEST_F(TcpChannelTest, AcceptedSocketKnowsBothEnds) {
    TestListener listener;
    Fd client = test::ConnectTo(listener.port());
    Fd accepted = listener.Accept();
    // release() hands the descriptor to the asio socket, which closes it from then on. Had the Fd
    // kept it, the descriptor would be closed twice.
    auto channel = m_loop->SyncCall([&] {
        return std::make_unique<Channel>(
            m_events, tcp::socket(*m_loop, tcp::v4(), accepted.release()), "accepted");
    });
    m_loop->SyncCall([&] {
        // No Connect ran here, so both addresses must come from the already connected socket. The
        // client's local port is the channel's peer port.
        EXPECT_EQ(channel->m_peerAddress, Loopback(test::LocalPort(client.get())));
        EXPECT_EQ(channel->m_localAddress, listener.address());
        EXPECT_TRUE(channel->m_localAddressKnown);
        EXPECT_FALSE(channel->m_connecting);
    });
    test::SendAll(client.get(), "hello");
    ASSERT_TRUE(m_events->WaitFor([](const ChannelEvents& e) { return e.received == "hello"; }));
    channel->Write(Block("back"));
    EXPECT_EQ(test::ReadExactly(client.get(), 4), "back");
    // The client has read "back" before it closes. Unread bytes would turn the close into a reset,
    // and the channel would not see a plain end of stream.
    client.reset();
    ASSERT_TRUE(m_events->WaitFor([](const ChannelEvents& e) { return e.eofs == 1; }));
    Destroy(channel);
}

}  // namespace
}  // namespace zor::net
