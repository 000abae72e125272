/*
 * Runs c-ares on a thread of its own and returns the answers on the dispatcher of the creating
 * thread. Start hands a request to c-ares under m_mutex and wakes the thread through an eventfd.
 * The thread polls, lets c-ares process sockets and time-outs, and posts notify_ready once a
 * request is marked completed. notify_ready takes the finished requests out under the mutex and
 * calls their listeners without it. The channel, the pending list and the socket map are shared by
 * both sides, so they are touched under m_mutex once the thread runs.
 */
#include "dns/AsyncDNSLookupImpl.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <cerrno>
#include <climits>

#include "zor/base/Thread.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zor::net::dns::AresWrapper {

namespace {

constexpr int kTryTimeoutMs = 1500;
constexpr int kTries = 3;

std::string JoinComma(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) {
        if (!text.empty()) {
            text += ",";
        }
        text += item;
    }
    return text;
}

// "192.0.2.53", "192.0.2.53:5353", "2001:db8::53", "[2001:db8::53]:5353".
std::string ServerText(const ares_addr_port_node& server) {
    char address[INET6_ADDRSTRLEN] = {};
    if (!inet_ntop(server.family, &server.addr, address, sizeof address)) {
        return "?";
    }
    // Port 0 means that no port was set for this server, so the bare address is shown and IPv6
    // needs no brackets.
    if (server.udp_port == 0) {
        return address;
    }
    // Appended piece by piece: g++ 12 warns (-Wrestrict) about "[" + text.
    std::string text;
    if (server.family == AF_INET6) {
        text += '[';
        text += address;
        text += ']';
    } else {
        text += address;
    }
    text += ':';
    text += std::to_string(server.udp_port);
    return text;
}

// Poll time-out from c-ares's next deadline; -1 (none) when no query waits.
int PollTimeout(ares_channel channel) {
    timeval tv{};
    if (!ares_timeout(channel, nullptr, &tv)) {
        return -1;
    }
    // Microseconds are rounded up, so that poll does not return just before the deadline and spin
    // with a time-out of 0. For example, 1 s and 200 us gives 1000 + 1199 / 1000 = 1001 ms.
    long long ms = static_cast<long long>(tv.tv_sec) * 1000 + (tv.tv_usec + 999) / 1000;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

// Only forwards to the owner's Run. The owner must outlive the thread, which holds because its
// destructor joins before any member goes away.
class AsyncDNSLookupImpl::LookupThread final : public base::Thread {
public:
    explicit LookupThread(AsyncDNSLookupImpl& owner)
        : base::Thread("DNSLookup", base::Thread::Normal), m_owner(owner) {}

protected:
    int Run() override {
        m_owner.Run();
        return 0;
    }

private:
    AsyncDNSLookupImpl& m_owner;
};

AsyncDNSLookupImpl::AsyncDNSLookupImpl(const std::vector<std::string>& systemServers,
                                       const std::vector<std::string>& groupServers)
    : m_log(log::Category::GetInstance("net.dnslookup")),
      m_dispatcher(IOChannelDispatcher::GetCurrentDispatcher()),
      m_systemServers(systemServers) {
    m_log.Debug("initializing async DNS client");

    ares_options options{};
    options.timeout = kTryTimeoutMs;
    options.tries = kTries;
    char lookups[] = "fb";  // hosts file, then DNS
    options.lookups = lookups;
    // An empty server list keeps c-ares from taking resolv.conf's servers;
    // ours are set explicitly below. No rotation, so the system's servers
    // are asked first.
    options.servers = nullptr;
    options.nservers = 0;
    // c-ares reports through this callback which sockets it wants polled and for what. It gets
    // this as its data pointer, so the object must stay at one address while the channel exists;
    // copying is deleted for the class.
    options.sock_state_cb = &AsyncDNSLookupImpl::OnSocketState;
    options.sock_state_cb_data = this;
    int mask = ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_LOOKUPS | ARES_OPT_SERVERS |
               ARES_OPT_NOROTATE | ARES_OPT_SOCK_STATE_CB;
    if (ares_init_options(&m_channel, &options, mask) != ARES_SUCCESS) {
        m_channel = nullptr;
        throw DNSConfigFailure();
    }

    // Non-blocking, so neither a Wake nor the read in Run can hang while the mutex is held.
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        ares_destroy(m_channel);
        throw DNSConfigFailure();
    }

    // Done before the thread starts, so the channel and m_serverCount can be used here without the
    // mutex.
    SetServers(systemServers, groupServers);

    if (!m_dispatcher) {
        m_log.Error(
            "DNS lookup object made on a thread without a dispatcher; no answer will be "
            "delivered");
    }
    m_thread = std::make_unique<LookupThread>(*this);
    try {
        m_thread->Start();
    } catch (...) {
        // The destructor does not run when a constructor throws, so the channel and the descriptor
        // are released by hand.
        ares_destroy(m_channel);
        ::close(m_wakeFd);
        throw;
    }
}

// The order matters. The thread is stopped and joined first, so nobody else drives the channel.
// Then the channel is destroyed, then posted deliveries are disabled, and the wake descriptor is
// closed last, when nothing can poll or write it any more.
AsyncDNSLookupImpl::~AsyncDNSLookupImpl() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    Wake();
    m_thread->Join();
    {
        // c-ares answers every open query with ARES_EDESTRUCTION; that only
        // marks the requests.
        std::lock_guard lock(m_mutex);
        // This calls OnAnswer for each open query with a raw request pointer, so m_pending must
        // still hold the requests here and is cleared only afterwards. Their listeners are not
        // told.
        ares_destroy(m_channel);
        m_channel = nullptr;
    }
    m_log.Debug("terminated async DNS client");
    m_safety.SetNotAlive();
    m_pending.clear();
    ::close(m_wakeFd);
}

// Gives the channel the system's servers followed by the group's, in that order, and counts what
// c-ares finally holds. Entries are tried on the real channel and each try replaces its list, so
// the full list has to be set again at the end, even when nothing was accepted.
void AsyncDNSLookupImpl::SetServers(const std::vector<std::string>& systemServers,
                                    const std::vector<std::string>& groupServers) {
    std::string systemText = JoinComma(systemServers);
    std::string groupText = JoinComma(groupServers);
    if (m_log.IsEnabledFor(log::Priority::Debug)) {
        m_log.Debug("Try to use system DNS '%s' and default DNS '%s'", systemText.c_str(),
                    groupText.c_str());
    }

    // c-ares refuses a whole list for one entry it cannot read (a scoped
    // IPv6 address, a name): try each entry alone and leave out the refused
    // ones, so that one bad entry does not cost every server.
    std::vector<std::string> accepted;
    for (const auto* list : {&systemServers, &groupServers}) {
        for (const auto& entry : *list) {
            // An entry with a comma would be read as several servers, so it is refused like an
            // empty one, without asking c-ares.
            int status = entry.empty() || entry.find(',') != std::string::npos
                             ? ARES_EBADSTR
                             : ares_set_servers_ports_csv(m_channel, entry.c_str());
            if (status == ARES_SUCCESS) {
                accepted.push_back(entry);
            } else {
                m_log.Warn("Ignoring DNS server '%s', c-ares error: %d", entry.c_str(), status);
            }
        }
    }
    // The ports form: "192.0.2.53:5353" keeps its port.
    int status = accepted.empty()
                     ? ares_set_servers_ports(m_channel, nullptr)
                     : ares_set_servers_ports_csv(m_channel, JoinComma(accepted).c_str());
    if (status != ARES_SUCCESS) {
        m_log.Warn("Cannot set DNS servers '%s', c-ares error: %d", JoinComma(accepted).c_str(),
                   status);
        ares_set_servers_ports(m_channel, nullptr);
    }

    ares_addr_port_node* servers = nullptr;
    if (ares_get_servers_ports(m_channel, &servers) == ARES_SUCCESS) {
        std::string used;
        for (auto* server = servers; server; server = server->next) {
            // Counted from what c-ares reports, not from the entries given. If it stays 0, Start
            // uses local lookups only.
            ++m_serverCount;
            if (!used.empty()) {
                used += ", ";
            }
            used += ServerText(*server);
        }
        m_log.Debug("Using DNS servers: %s", used.c_str());
    }
    if (servers) {
        ares_free_data(servers);
    }
}

// Takes ownership of the request. c-ares keeps a raw pointer to it, which stays valid when the
// unique_ptr moves into m_pending, because only the pointer moves and not the object.
void AsyncDNSLookupImpl::Start(std::unique_ptr<AsyncDNSLookupRequest> request, int family) {
    {
        std::lock_guard lock(m_mutex);
        // c-ares may answer at once (hosts file, bad name): that only marks
        // the request; the lookup thread posts its delivery.
        if (m_serverCount > 0) {
            request->PerformLookup(m_channel, family);
        } else {
            request->PerformLocalLookup(m_channel, family);
        }
        m_pending.push_back(std::move(request));
    }
    // The thread may be in poll with an old socket set and time-out. Waking it makes it pick up
    // the new query's sockets and deadline, or post a delivery for an answer that came at once.
    Wake();
}

// Adds 1 to the eventfd counter, which makes poll return. Several wakes before the next read merge
// into one, which is enough since Run looks at the whole state anyway. Errors other than EINTR are
// ignored: a full counter is still readable.
void AsyncDNSLookupImpl::Wake() {
    std::uint64_t one = 1;
    while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void AsyncDNSLookupImpl::OnSocketState(void* data, ares_socket_t socket, int readable,
                                       int writable) {
    // Called by c-ares, so under m_mutex.
    auto* self = static_cast<AsyncDNSLookupImpl*>(data);
    short events = static_cast<short>((readable ? POLLIN : 0) | (writable ? POLLOUT : 0));
    // Neither direction wanted means that c-ares is done with the socket. It must leave the map,
    // or Run would go on polling a descriptor that may be closed or reused.
    if (events == 0) {
        self->m_sockets.erase(socket);
    } else {
        self->m_sockets[socket] = events;
    }
}

// Holds m_mutex except while in poll. Each round first posts a due delivery, then rebuilds the
// poll set, because c-ares may open or close sockets in any call.
void AsyncDNSLookupImpl::Run() {
    std::vector<pollfd> fds;
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        PostDeliveryIfDue();

        fds.clear();
        // The wake descriptor always has index 0, which is why the socket loop below starts at 1.
        fds.push_back({m_wakeFd, POLLIN, 0});
        for (const auto& [socket, events] : m_sockets) {
            fds.push_back({socket, events, 0});
        }
        int timeout = PollTimeout(m_channel);

        // Without this release, Start, notify_ready and the destructor would block for as long as
        // poll waits.
        lock.unlock();
        int ready = ::poll(fds.data(), fds.size(), timeout);
        lock.lock();
        if (m_stop) {
            break;
        }
        if (ready < 0) {
            continue;  // EINTR; nothing else is expected for valid descriptors
        }
        // Reading resets the counter to 0; otherwise the next poll would return at once, again and
        // again.
        if (fds[0].revents) {
            std::uint64_t count;
            while (::read(m_wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
            }
        }
        bool processed = false;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            short revents = fds[i].revents;
            if (!revents) {
                continue;
            }
            // Errors and hang-ups are read so that c-ares sees them and
            // drops the connection.
            bool readable = revents & (POLLIN | POLLERR | POLLHUP);
            bool writable = revents & POLLOUT;
            ares_process_fd(m_channel, readable ? fds[i].fd : ARES_SOCKET_BAD,
                            writable ? fds[i].fd : ARES_SOCKET_BAD);
            processed = true;
        }
        if (!processed) {
            ares_process_fd(m_channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // time-outs only
        }
    }
}

// Posts at most one delivery at a time; notify_ready clears the flag when it has collected the
// requests. Without a dispatcher, completed requests stay in m_pending until the object is
// destroyed.
void AsyncDNSLookupImpl::PostDeliveryIfDue() {
    if (m_deliveryPending || !m_dispatcher) {
        return;
    }
    for (const auto& request : m_pending) {
        if (request->IsCompleted()) {
            m_deliveryPending = true;
            boost::asio::post(*m_dispatcher, m_safety.Guard([this] { notify_ready(); }));
            return;
        }
    }
}

// Runs on the dispatcher. With A done, B open and C done in m_pending, it takes A and C in that
// order and leaves B. The listeners are called without the mutex, so they may start new lookups,
// which lock it.
void AsyncDNSLookupImpl::notify_ready() {
    std::list<std::unique_ptr<AsyncDNSLookupRequest>> completed;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            // Taken before the splice, which moves the node into the other list; stepping on from
            // it afterwards would walk through completed.
            auto next = std::next(it);
            if ((*it)->IsCompleted()) {
                completed.splice(completed.end(), m_pending, it);
            }
            it = next;
        }
        m_deliveryPending = false;
    }
    Wake();  // more may have completed meanwhile

    // A listener may destroy this object: stop telling the others then.
    const base::SafetyFlag::Token alive = m_safety.GetToken();
    while (!completed.empty()) {
        auto request = std::move(completed.front());
        completed.pop_front();
        request->OnLookupComplete();
        // The request is destroyed before the liveness check, and the check comes before anything
        // else of this object is used. On return, the local list destroys the requests whose
        // listeners were not told.
        request.reset();
        if (!alive.IsAlive()) {
            return;
        }
    }
}

}  // namespace zor::net::dns::AresWrapper
