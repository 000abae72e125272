/*
 * Forwards UDP datagrams between two peers, with one thread per component that drops, holds back
 * or delays them. Run polls two sockets and two pipes; Forward decides a datagram's fate, and Send
 * transmits it at once or queues it for ReleaseDue. Flow and delay state is used by the
 * component's thread alone once it runs, so it has no lock. The counters are shared by the
 * components and by callers of Direction, so m_mutex guards them.
 */
#include "LossyRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>

#include "zor/base/Clock.h"
#include "zor/base/Thread.h"
#include "zor/net/EngineClock.h"

namespace FilterGraphs::test {

namespace {

// Size of the receive buffer; recv cuts a longer datagram to this length.
constexpr std::size_t kMaxDatagram = 2048;

// The host must be a dotted IPv4 address: inet_pton resolves no names, so a name ends in the same
// exception as a failed bind.
int BindSocket(const std::string& host, std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("relay: socket failed");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        throw std::runtime_error("relay: cannot bind " + host + ":" + std::to_string(port));
    }
    return fd;
}

// Asks the socket itself, because with port 0 the system picks the port during bind.
zor::net::inet_address LocalAddress(int fd) {
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    return zor::net::inet_address(local);
}

}  // namespace

// With a first byte of 0x80, a second byte of 200 (an RTCP sender report) is refused, while 96 and
// 224 (payload type 96 without and with the marker bit) pass. Forward relies on the length test
// when it reads bytes up to index 11.
bool LossyRelay::IsRtp(const std::uint8_t* data, std::size_t length) {
    // Version 2, a full fixed header, and a second byte outside the RTCP
    // packet types 192..223 (RFC 5761, section 4).
    return length >= 12 && (data[0] >> 6) == 2 && (data[1] < 192 || data[1] > 223);
}

// One socket pair and its thread. What arrives on m_fd[from] leaves through m_fd[1 - from], so
// each peer sees traffic coming from the address it sends to.
class LossyRelay::Component : zor::base::Clock::Observer {
public:
    Component(LossyRelay& owner, std::uint32_t index, const zor::net::inet_address& side0,
              const zor::net::inet_address& side1, bool rtcpOnly, const std::uint16_t ports[2])
        : m_owner(owner), m_rtcpOnly(rtcpOnly) {
        m_peer[0] = side0;
        m_peer[1] = side1;
        for (int d = 0; d < 2; ++d) {
            try {
                m_fd[d] = BindSocket(owner.m_settings.address, ports[d]);
            } catch (...) {
                // A constructor that throws never gets its destructor run, so the first socket is
                // closed here when the second cannot be bound.
                if (d == 1) {
                    close(m_fd[0]);
                }
                throw;
            }
            // Gives each direction a generator seed of its own: with seed 1, component 0 uses 7919
            // and 7920, component 1 uses 7921 and 7922.
            m_direction[d].random.seed(owner.m_settings.seed * 7919u + index * 2u +
                                       static_cast<std::uint32_t>(d));
        }
        if (pipe2(m_wake, O_CLOEXEC) != 0 || pipe2(m_moved, O_CLOEXEC | O_NONBLOCK) != 0) {
            throw std::runtime_error("relay: pipe failed");
        }
        // Started only after sockets, peers, generators and pipes are set, since Run uses them
        // without a lock.
        m_thread = std::thread([this] { Run(); });
        zor::base::Clock::AddObserver(this);
    }

    ~Component() {
        // The order matters: leave the clock first, as OnClockAdvanced writes to a pipe closed
        // below, then stop and join the thread, and only then close the descriptors it polls.
        zor::base::Clock::RemoveObserver(this);
        const char stop = 0;
        (void)!write(m_wake[1], &stop, 1);
        m_thread.join();
        for (int fd : {m_fd[0], m_fd[1], m_wake[0], m_wake[1], m_moved[0], m_moved[1]}) {
            close(fd);
        }
    }

    zor::net::inet_address Toward(int side) const { return LocalAddress(m_fd[side]); }

private:
    // An RTP packet held back for reordering; `wait` is how many more packets must be sent
    // directly before it goes.
    struct Held {
        std::vector<std::uint8_t> bytes;
        unsigned wait;
    };
    struct Delayed {
        std::chrono::steady_clock::time_point due;
        int from;
        std::vector<std::uint8_t> bytes;
    };
    struct Flow {
        std::mt19937 random;
        std::deque<Held> held;
        std::unordered_set<std::uint64_t> seen;
        std::uint32_t rtp = 0;  // RTP packets that came so far
    };

    // A simulated clock moved: what it made due leaves now. A full pipe
    // has a wake pending already.
    void OnClockAdvanced() override {
        const char moved = 0;
        (void)!write(m_moved[1], &moved, 1);
    }

    // Maps a 32-bit draw to 0 up to but not including 1, so a probability of 0 never hits and 1
    // always does.
    double Draw(Flow& direction) { return static_cast<double>(direction.random()) / 4294967296.0; }

    void Send(int from, const std::uint8_t* data, std::size_t length) {
        if (m_owner.m_settings.delay.count() == 0) {
            Transmit(from, data, length);
            return;
        }
        // The bytes are copied because Run reuses its buffer. One fixed delay on a steady clock
        // keeps the queue sorted by due time, so ReleaseDue need only look at the front.
        m_delayed.push_back({zor::net::SteadyNow() + m_owner.m_settings.delay, from,
                             std::vector<std::uint8_t>(data, data + length)});
    }

    void Transmit(int from, const std::uint8_t* data, std::size_t length) {
        // Loopback send errors (a side gone) are of no interest here.
        (void)sendto(m_fd[1 - from], data, length, 0, &m_peer[1 - from].base_address(),
                     zor::net::inet_address::v4_length);
    }

    // Sends what is due; the poll timeout until the next (-1: none).
    int ReleaseDue() {
        const auto now = zor::net::SteadyNow();
        while (!m_delayed.empty() && m_delayed.front().due <= now) {
            const Delayed& d = m_delayed.front();
            Transmit(d.from, d.bytes.data(), d.bytes.size());
            m_delayed.pop_front();
        }
        if (m_delayed.empty()) {
            return -1;
        }
        // Rounds up, so 2.3 ms becomes 3: rounding down would wake poll before the packet is due.
        // The timeout runs in real time, which is why a simulated clock needs the m_moved pipe.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_delayed.front().due - now);
        return static_cast<int>(std::max<std::int64_t>(wait.count(), 1));
    }

    void Forward(int from, const std::uint8_t* data, std::size_t length) {
        if (m_rtcpOnly || !IsRtp(data, length)) {
            Send(from, data, length);
            return;
        }
        Flow& direction = m_direction[from];
        // Puts the SSRC above the 16-bit sequence number: SSRC 0x01020304 with sequence 0x0506
        // gives 0x010203040506.
        const std::uint64_t key = (std::uint64_t{data[8]} << 40) | (std::uint64_t{data[9]} << 32) |
                                  (std::uint64_t{data[10]} << 24) |
                                  (std::uint64_t{data[11]} << 16) | (std::uint64_t{data[2]} << 8) |
                                  data[3];
        const bool repeated = !direction.seen.insert(key).second;
        const LossyRelay::Settings& settings = m_owner.m_settings;
        // The number and order of draws decide the fate of later packets. A dropped packet skips
        // the reorder draw but still takes the one for `wait`, so adding or moving a draw changes
        // the outcome of every seed.
        const bool drawn = Draw(direction) < settings.loss;
        ++direction.rtp;
        const bool drop =
            drawn || (settings.dropEvery != 0 && direction.rtp % settings.dropEvery == 0);
        const bool hold = !drop && Draw(direction) < settings.reorder;
        const unsigned wait = 1 + direction.random() % std::max(1u, settings.maxHold);
        {
            std::lock_guard<std::mutex> lock(m_owner.m_mutex);
            Counts& counts = m_owner.m_counts[from];
            ++counts.received;
            counts.repeated += repeated ? 1 : 0;
            counts.dropped += drop ? 1 : 0;
            counts.reordered += hold ? 1 : 0;
            const int counted = m_owner.m_countedType.load();
            // Negative means no type was chosen and all packets count. The mask removes the marker
            // bit.
            if (counted < 0 || (data[1] & 0x7F) == counted) {
                ++counts.ofPayloadType;
                counts.droppedOfPayloadType += drop ? 1 : 0;
            }
        }
        if (drop) {
            return;
        }
        if (hold) {
            // Returns before the loop below, so neither held nor dropped packets bring earlier
            // held ones closer to release.
            direction.held.push_back({std::vector<std::uint8_t>(data, data + length), wait});
            return;
        }
        Send(from, data, length);
        // Held packets go once enough later ones went ahead of them.
        for (auto it = direction.held.begin(); it != direction.held.end();) {
            // A packet held with wait 2 stays when the next one is sent (2 to 1) and follows
            // directly after the one after that (1 to 0).
            if (--it->wait == 0) {
                Send(from, it->bytes.data(), it->bytes.size());
                it = direction.held.erase(it);
            } else {
                ++it;
            }
        }
    }

    void Run() {
        // The relay stands for the network, which takes no CPU from the
        // sides: it forwards ahead of every engine thread (and of other
        // load in their class), so a datagram waits the delay and no more.
        zor::base::Thread::ScheduleCallingThread(zor::base::Thread::TimeCritical);
        std::array<std::uint8_t, kMaxDatagram> buffer{};
        for (;;) {
            pollfd fds[4] = {{m_fd[0], POLLIN, 0},
                             {m_fd[1], POLLIN, 0},
                             {m_wake[0], POLLIN, 0},
                             {m_moved[0], POLLIN, 0}};
            if (poll(fds, 4, ReleaseDue()) < 0) {
                // After a failed poll, such as one interrupted by a signal, revents say nothing,
                // so the loop starts over.
                continue;
            }
            if (fds[2].revents != 0) {
                return;
            }
            if (fds[3].revents != 0) {
                char drained[64];
                // Empties the pipe, or poll would keep returning at once. The read end is
                // non-blocking, which ends this loop; the packets now due leave in ReleaseDue on
                // the next turn.
                while (read(m_moved[0], drained, sizeof drained) > 0) {
                }
            }
            for (int from = 0; from < 2; ++from) {
                if ((fds[from].revents & POLLIN) == 0) {
                    continue;
                }
                // Takes one datagram per side and turn, so a busy side cannot shut out the other.
                // MSG_DONTWAIT keeps the thread from blocking if nothing is there after all.
                const ssize_t n = recv(m_fd[from], buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n > 0) {
                    Forward(from, buffer.data(), static_cast<std::size_t>(n));
                }
            }
        }
    }

    LossyRelay& m_owner;
    const bool m_rtcpOnly;
    zor::net::inet_address m_peer[2];
    int m_fd[2] = {-1, -1};
    int m_wake[2] = {-1, -1};
    int m_moved[2] = {-1, -1};  // written when a simulated clock moves
    Flow m_direction[2];
    std::deque<Delayed> m_delayed;  // both directions, in arrival order
    std::thread m_thread;
};

LossyRelay::LossyRelay(const Settings& settings) : m_settings(settings) {}

// Defined here, where Component is complete. m_components is the last member and so is destroyed
// first, which joins the threads while the counters and mutexes they use still exist.
LossyRelay::~LossyRelay() = default;

LossyRelay::Ends LossyRelay::AddComponent(const zor::net::inet_address& side0,
                                          const zor::net::inet_address& side1, bool rtcpOnly,
                                          std::uint16_t port0, std::uint16_t port1) {
    std::lock_guard<std::mutex> lock(m_componentsMutex);
    const std::uint16_t ports[2] = {port0, port1};
    // The index is the number of components added before, so the order of AddComponent calls
    // decides which generators a component gets.
    m_components.push_back(std::make_unique<Component>(
        *this, static_cast<std::uint32_t>(m_components.size()), side0, side1, rtcpOnly, ports));
    Ends ends;
    ends.toward[0] = m_components.back()->Toward(0);
    ends.toward[1] = m_components.back()->Toward(1);
    return ends;
}

void LossyRelay::CountPayloadType(std::uint8_t payloadType) {
    // The mask keeps the value within 0..127, so it cannot become the negative "unset" mark.
    m_countedType.store(payloadType & 0x7F);
}

LossyRelay::Counts LossyRelay::Direction(int from) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counts[from];
}

}  // namespace FilterGraphs::test
