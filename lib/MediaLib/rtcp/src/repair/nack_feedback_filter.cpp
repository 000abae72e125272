#include "zor/medialib/nack_feedback_filter.h"

#include "zor/base/SettingsIO.h"
#include "zor/base/Timer.h"
#include "zor/log/Category.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/net/EngineClock.h"
#include "zor/net/IOChannelDispatcher.h"

#include <algorithm>
#include <string>
#include <utility>

const std::string zor::medialib::nack_feedback_filter::RTP_QUEUE_PIN_NAME = "rtp_queue";

namespace zor::medialib {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using time_point = nack_feedback_filter::time_point;
using duration = nack_feedback_filter::duration;

const std::string kNackSubkey = "NACK";

constexpr milliseconds kPassPeriod{15};
constexpr milliseconds kMinTimeout{15};
constexpr milliseconds kMaxTimeout{500};
constexpr milliseconds kReorderAllowance{15};
constexpr seconds kStatisticsPeriod{5};
constexpr seconds kInactivity{5};
constexpr seconds kRttStale{1};
constexpr seconds kProbeSpacing{2};
constexpr std::chrono::hours kProbeDue{24 * 365};
constexpr std::size_t kMaxGroups = 16;  // generic NACK items per request
constexpr int kGroupSpan = 16;          // PID plus a 16-bit mask
// Lost entries lie at most this far behind the newest packet, so that with
// a forward step of at most kMaxForwardJump they stay within half the
// sequence space of each other and their serial order is a true order.
constexpr std::uint16_t kMaxLostSpan = 29000;
constexpr time_point kNever = time_point::max();

bool Precedes(std::uint16_t a, std::uint16_t b) {
    return static_cast<std::int16_t>(a - b) < 0;
}

struct serial_less {
    bool operator()(std::uint16_t a, std::uint16_t b) const { return Precedes(a, b); }
};

unsigned ToMs(duration d) {
    return static_cast<unsigned>(std::chrono::duration_cast<milliseconds>(d).count());
}

std::uint16_t Read16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

std::uint32_t Read32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Calls the filter's request pass; guarded by the filter's liveness.
struct request_pass {
    nack_feedback_filter* filter;
    void operator()() const { filter->send_nack_request(); }
};

using request_timer = zor::base::function_timer<zor::base::SafeHandler<request_pass>>;

}  // namespace

bool rtp_packet_header::read(const void* data, std::size_t length, rtp_packet_header& out) {
    if (data == nullptr || length < 12) {
        return false;
    }
    const auto* p = static_cast<const std::uint8_t*>(data);
    out.payload_type = p[1] & 0x7F;
    out.sequence_number = Read16(p + 2);
    out.timestamp = Read32(p + 4);
    out.ssrc = Read32(p + 8);
    return true;
}

// What one SSRC has received and still wants.
class nack_feedback_filter::source_packet_handler {
public:
    source_packet_handler(std::uint32_t ssrc, duration rtt, int level, zor::log::Category& log,
                          time_point now);

    // True: drop (on plain RTP).
    bool on_packet(const rtp_packet_header& header, packet_ext_info& info, time_point now);
    void on_frame_processed(const processed_frame_info& info);
    // Emits what is due; the time until the next due request.
    duration send_nack_request(nack_feedback_filter& filter, time_point now);
    void set_rtt(duration rtt, time_point now);
    void get_lost_packets(std::vector<std::uint16_t>& out) const;
    time_point last_packet_time() const { return m_lastPacket; }

private:
    struct lost_entry {
        time_point due;
        unsigned requests = 0;
    };

    // The round-trip probe; emits at once.
    void update_rtt(nack_feedback_filter& filter, time_point now);
    // The probe's answer.
    void update_rtt(time_point now);
    void apply_rtt(duration rtt);
    void add_lost(std::uint16_t sequence, time_point due);
    // Moves the newest packet forward; numbers passed over lose stale marks
    // and entries left too far behind go.
    void advance(std::uint16_t sequence, std::uint32_t timestamp, time_point arrival);
    void restart(std::uint16_t sequence, std::uint32_t timestamp, time_point arrival);
    void trace_packet(const char* what, const rtp_packet_header& h) const;

    std::uint32_t m_ssrc;
    std::map<std::uint16_t, lost_entry, serial_less> m_lost;
    std::bitset<65536> m_restored;
    bool m_processed = false;
    bool m_started = false;
    std::uint32_t m_firstTimestamp = 0;
    std::uint16_t m_firstSequence = 0;
    std::uint16_t m_highestSequence = 0;
    std::uint32_t m_highestTimestamp = 0;
    time_point m_highestArrival{};
    int m_level;
    duration m_averageRtt{0};
    duration m_rttInUse{0};
    duration m_timeout{kMinTimeout};
    time_point m_lastRttUpdate;
    time_point m_probeTime{};  // epoch: never
    std::uint16_t m_probeSequence = 0;
    std::vector<std::uint16_t> m_requests;
    time_point m_lastPacket;
    // No entry is due before this (a lower bound), so most passes skip the
    // walk.
    time_point m_nextDue = kNever;
    zor::log::Category& m_category;
    bool m_trace;
    bool m_debug;
    time_point m_lastCounter;
    std::uint32_t m_tooLate = 0;
    std::uint32_t m_restoredCount = 0;
};

nack_feedback_filter::source_packet_handler::source_packet_handler(std::uint32_t ssrc, duration rtt,
                                                                   int level,
                                                                   zor::log::Category& log,
                                                                   time_point now)
    : m_ssrc(ssrc),
      m_level(level),
      m_lastRttUpdate(now),
      m_lastPacket(now),
      m_category(log),
      m_trace(log.IsEnabledFor(zor::log::Priority::Trace)),
      m_debug(log.IsEnabledFor(zor::log::Priority::Debug)),
      m_lastCounter(now) {
    if (rtt != duration::zero()) {
        apply_rtt(rtt);
    }
}

void nack_feedback_filter::source_packet_handler::trace_packet(const char* what,
                                                               const rtp_packet_header& h) const {
    if (m_trace) {
        m_category.Trace("%s: ptype:%hhu, ssrc:%u, stamp:%u, seq:%hu", what, h.payload_type, h.ssrc,
                         h.timestamp, h.sequence_number);
    }
}

void nack_feedback_filter::source_packet_handler::apply_rtt(duration rtt) {
    if (rtt == m_rttInUse) {
        return;
    }
    m_rttInUse = rtt;
    duration timeout = kMinTimeout;
    if (rtt > milliseconds(1)) {
        timeout = rtt / (m_level + 1);
        if (timeout <= kMinTimeout) {
            timeout = kMinTimeout;
        } else if (timeout >= kMaxTimeout) {
            timeout = kMaxTimeout;
        }
    }
    if (timeout != m_timeout) {
        m_timeout = timeout;
        if (m_trace) {
            m_category.Trace("send timeout %u ms, round-trip time: %u ms", ToMs(timeout),
                             ToMs(rtt));
        }
    }
}

void nack_feedback_filter::source_packet_handler::set_rtt(duration rtt, time_point now) {
    apply_rtt(rtt);
    m_lastRttUpdate = now;
}

void nack_feedback_filter::source_packet_handler::add_lost(std::uint16_t sequence, time_point due) {
    if (static_cast<std::uint16_t>(m_highestSequence - sequence) > kMaxLostSpan) {
        return;
    }
    if (!m_lost.emplace(sequence, lost_entry{due}).second) {
        return;
    }
    m_nextDue = std::min(m_nextDue, due);
    if (m_lost.size() > kMaxLostEntries) {
        m_lost.erase(m_lost.begin());
    }
}

void nack_feedback_filter::source_packet_handler::advance(std::uint16_t sequence,
                                                          std::uint32_t timestamp,
                                                          time_point arrival) {
    for (std::uint16_t m = m_highestSequence + 1; m != static_cast<std::uint16_t>(sequence + 1);
         ++m) {
        m_restored.reset(m);
    }
    m_highestSequence = sequence;
    m_highestTimestamp = timestamp;
    m_highestArrival = arrival;
    while (!m_lost.empty() &&
           static_cast<std::uint16_t>(sequence - m_lost.begin()->first) > kMaxLostSpan) {
        m_lost.erase(m_lost.begin());
    }
}

void nack_feedback_filter::source_packet_handler::restart(std::uint16_t sequence,
                                                          std::uint32_t timestamp,
                                                          time_point arrival) {
    m_lost.clear();
    m_restored.reset();
    m_nextDue = kNever;
    m_processed = false;
    m_firstSequence = m_highestSequence = sequence;
    m_firstTimestamp = m_highestTimestamp = timestamp;
    m_highestArrival = arrival;
}

bool nack_feedback_filter::source_packet_handler::on_packet(const rtp_packet_header& h,
                                                            packet_ext_info& info, time_point now) {
    const std::uint16_t s = h.sequence_number;
    const std::uint32_t t = h.timestamp;
    const time_point arrival = info.receive_time;

    if (m_debug && now - m_lastCounter >= kStatisticsPeriod) {
        if (m_restoredCount != 0 || m_tooLate != 0) {
            m_category.Debug("restored packets: %u, too late packets: %u", m_restoredCount,
                             m_tooLate);
        }
        m_restoredCount = 0;
        m_tooLate = 0;
        m_lastCounter = now;
    }

    bool restored = false;
    if (auto it = m_lost.find(s); it != m_lost.end()) {
        m_lost.erase(it);
        if (s == m_probeSequence && m_probeTime != time_point{}) {
            update_rtt(now);
            return true;
        }
        restored = true;
        ++m_restoredCount;
    }

    if (m_processed &&
        (Precedes(s, m_firstSequence) || static_cast<std::int32_t>(t - m_firstTimestamp) < 0)) {
        trace_packet("received too late", h);
        ++m_tooLate;
        return true;
    }
    m_lastPacket = now;

    if (restored) {
        trace_packet("packet restored", h);
        info.retransmitted = true;
        m_restored.set(s);
        return false;
    }

    if (!m_started) {
        m_started = true;
        if (m_debug) {
            m_category.Debug("first packet: ptype:%hhu, ssrc:%u, stamp:%u, seq:%hu", h.payload_type,
                             h.ssrc, t, s);
        }
        restart(s, t, arrival);
        return false;
    }

    // A gap inside the newest packet's frame is timed from that packet.
    const time_point deadline =
        (t == m_highestTimestamp ? m_highestArrival : arrival) + kReorderAllowance;
    const int d = static_cast<std::int16_t>(s - m_highestSequence);

    if (d > kMaxForwardJump) {
        if (m_debug) {
            m_category.Debug("sequence jump: ssrc:%u, seq:%hu -> %hu, restart", m_ssrc,
                             m_highestSequence, s);
        }
        restart(s, t, arrival);
        return false;
    }
    if (d >= 1) {
        const std::uint16_t previous = m_highestSequence;
        advance(s, t, arrival);
        for (std::uint16_t m = previous + 1; m != s; ++m) {
            if (m_trace) {
                m_category.Trace("missed packet: ssrc:%u, seq:%hu", m_ssrc, m);
            }
            add_lost(m, deadline);
        }
        trace_packet("packet received", h);
        return false;
    }
    if (d == 0) {
        trace_packet("ignore packet", h);  // a copy of the newest packet
        return true;
    }
    if (m_restored.test(s)) {
        info.retransmitted = true;
        trace_packet("retransmitted packet", h);  // second copy of a restored packet
        return true;
    }
    info.retransmitted = false;
    if (!m_processed && Precedes(s, m_firstSequence)) {
        // The stream extends backwards. Only the entries nearest the old
        // start can stay under the cap, so the walk goes down from there.
        for (std::uint16_t m = m_firstSequence - 1; m != s; --m) {
            if (m_lost.size() >= kMaxLostEntries && Precedes(m, m_lost.begin()->first)) {
                break;
            }
            if (m_trace) {
                m_category.Trace("missed packet: ptype:%hhu, ssrc:%u, seq:%hu", h.payload_type,
                                 m_ssrc, m);
            }
            add_lost(m, deadline);
        }
        if (m_debug) {
            m_category.Debug("new first packet: ptype:%hhu, ssrc:%u, stamp:%u, seq:%hu",
                             h.payload_type, h.ssrc, t, s);
        }
        m_firstTimestamp = t;
        m_firstSequence = s;
        return false;
    }
    trace_packet("ignore packet", h);  // older, never reported missing
    return false;
}

void nack_feedback_filter::source_packet_handler::on_frame_processed(
    const processed_frame_info& info) {
    if (m_trace) {
        m_category.Trace("frame was processed up to stamp:%u, seq:%hu ", info.timestamp,
                         info.sequence_number);
    }
    m_processed = true;
    m_firstTimestamp = info.timestamp + 1;
    const std::uint16_t first = info.sequence_number + 1;
    if (Precedes(m_firstSequence, first)) {
        for (std::uint16_t m = m_firstSequence; m != first; ++m) {
            m_restored.reset(m);
        }
    }
    m_firstSequence = first;
    std::erase_if(m_lost, [&](const auto& entry) {
        if (!Precedes(entry.first, first)) {
            return false;
        }
        if (m_trace) {
            m_category.Trace("packet dropped: seq:%hu", entry.first);
        }
        return true;
    });
}

void nack_feedback_filter::source_packet_handler::update_rtt(nack_feedback_filter& filter,
                                                             time_point now) {
    if (now - m_lastRttUpdate <= kRttStale ||
        (m_probeTime != time_point{} && now - m_probeTime <= kProbeSpacing)) {
        return;
    }
    m_probeSequence = m_highestSequence;
    m_probeTime = now;
    if (m_trace) {
        m_category.Trace("request packet for rtt calculation: ssrc:%u, seq:%hu", m_ssrc,
                         m_probeSequence);
    }
    m_restored.set(m_probeSequence);
    // Never due: the regular pass does not ask for it again.
    add_lost(m_probeSequence, now + kProbeDue);
    filter.emit(m_ssrc, {m_probeSequence});
}

void nack_feedback_filter::source_packet_handler::update_rtt(time_point now) {
    const duration sample = now - m_probeTime;
    if (m_averageRtt == duration::zero()) {
        m_averageRtt = sample;
    } else {
        m_averageRtt =
            duration(static_cast<std::int64_t>(0.1 * static_cast<double>(sample.count()) +
                                               0.9 * static_cast<double>(m_averageRtt.count())));
    }
    if (m_debug) {
        m_category.Debug("measured round-trip time: %u ms, average rtt: %u ms", ToMs(sample),
                         ToMs(m_averageRtt));
    }
    apply_rtt(std::max(sample, m_averageRtt));
    m_lastRttUpdate = now;
}

duration nack_feedback_filter::source_packet_handler::send_nack_request(
    nack_feedback_filter& filter, time_point now) {
    update_rtt(filter, now);
    if (m_lost.empty()) {
        return kPassPeriod;
    }
    if (now < m_nextDue) {
        return std::min<duration>(kPassPeriod, m_nextDue - now);
    }
    duration result = kPassPeriod;
    time_point nextDue = kNever;
    m_requests.clear();
    std::size_t groups = 0;
    std::uint16_t base = 0;
    bool full = false;
    for (auto& [q, entry] : m_lost) {
        if (entry.due > now) {
            result = std::min<duration>(result, entry.due - now);
            nextDue = std::min(nextDue, entry.due);
            continue;
        }
        if (m_requests.empty() || static_cast<std::int16_t>(q - base) > kGroupSpan) {
            if (groups == kMaxGroups) {
                result = duration::zero();
                full = true;
                break;
            }
            ++groups;
            base = q;
        }
        m_requests.push_back(q);
        ++entry.requests;
        entry.due = entry.requests >= kMaxRequests ? kNever : now + m_timeout;
        nextDue = std::min(nextDue, entry.due);
    }
    m_nextDue = full ? now : nextDue;
    if (m_requests.empty()) {
        return result;
    }
    if (m_trace) {
        std::string line = "SSRC:" + std::to_string(m_ssrc) +
                           " report lost packets: " + std::to_string(m_requests.size()) + ", [ ";
        for (std::uint16_t q : m_requests) {
            line += std::to_string(q) + " ";
        }
        line += "]";
        m_category.LogText(zor::log::Priority::Trace, std::move(line));
    }
    filter.emit(m_ssrc, m_requests);
    return result;
}

void nack_feedback_filter::source_packet_handler::get_lost_packets(
    std::vector<std::uint16_t>& out) const {
    for (const auto& entry : m_lost) {
        out.push_back(entry.first);
    }
}

// --- the filter ---

nack_feedback_filter::nack_feedback_filter(const std::string& name)
    : m_queuePin(this),
      m_category(zor::log::Category::GetInstance(
          zor::log::Category::concat("medialib.nack.feedback", name))) {
    this->name = name;
    AddPin(RTP_QUEUE_PIN_NAME, &m_queuePin);
}

nack_feedback_filter::~nack_feedback_filter() {
    m_safety.SetNotAlive();
    end_timer();
    m_retiredTimer.reset();
    free_processed_frames();
}

void nack_feedback_filter::set_dispatcher(
    std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher) {
    end_timer();
    m_dispatcher = std::move(dispatcher);
    m_sequence.Bind(m_dispatcher.get());
    if (m_dispatcher) {
        m_timer =
            std::make_unique<request_timer>(*m_dispatcher, m_safety.Guard(request_pass{this}));
    }
}

// The timer's destruction waits for a request pass running on the
// dispatcher, and that pass re-arms through m_timer: the member keeps
// pointing at the timer until no pass can run.
void nack_feedback_filter::end_timer() {
    if (m_timer) {
        delete m_timer.get();
        (void)m_timer.release();
    }
}

void nack_feedback_filter::enable(const std::set<std::uint8_t>& payload_types) {
    if (m_dispatcher) {
        m_dispatcher->SyncCall([&] { enable_sync(payload_types); });
    } else {
        enable_sync(payload_types);
    }
}

void nack_feedback_filter::enable_sync(const std::set<std::uint8_t>& payload_types) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (payload_types.empty()) {
        m_category.Info("Disable");
        m_enabled.store(false, std::memory_order_relaxed);
        m_payloadTypes.reset();
        return;
    }
    std::string line = "Enable for ptypes:";
    for (std::uint8_t pt : payload_types) {
        m_payloadTypes.set(pt & 0x7F);
        line += " " + std::to_string(pt);
    }
    m_enabled.store(true, std::memory_order_relaxed);
    m_category.LogText(zor::log::Priority::Info, std::move(line));
}

void nack_feedback_filter::load_knowledge(const zor::base::SettingsIO& io) {
    m_overheadLevel.store(
        io.CreateSubkeySettingsIO(kNackSubkey).ReadInt(settingkeys::NACK_OVERHEAD_LEVEL, 0, 3, 0),
        std::memory_order_relaxed);
}

void nack_feedback_filter::on_start_receiving() {
    m_receiving.store(true, std::memory_order_relaxed);
}

void nack_feedback_filter::on_stop_receiving() {
    m_receiving.store(false, std::memory_order_relaxed);
}

void nack_feedback_filter::on_roundtrip_time(duration rtt, duration average_rtt) {
    m_pendingRtt.store(std::max(rtt, average_rtt).count(), std::memory_order_relaxed);
}

void nack_feedback_filter::signal_connect(nack_slot slot, bool connect) {
    auto change = [&] {
        ZOR_DCHECK_SEQUENCE(m_sequence);
        if (connect) {
            m_slots.push_back(std::move(slot));
            return;
        }
        if (m_timer) {
            m_timer->stop();
            m_retiredTimer = std::move(m_timer);
        }
        m_slots.clear();
    };
    if (m_dispatcher) {
        m_dispatcher->SyncCall(change);
    } else {
        change();
    }
}

void nack_feedback_filter::emit(std::uint32_t ssrc, const std::vector<std::uint16_t>& numbers) {
    // By index: a slot may disconnect every slot.
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        nack_slot slot = m_slots[i];
        slot(ssrc, numbers);
    }
}

void nack_feedback_filter::apply_pending_rtt(time_point now) {
    const std::int64_t pending = m_pendingRtt.exchange(0, std::memory_order_relaxed);
    if (pending == 0) {
        return;
    }
    m_currentRtt = duration(pending);
    for (auto& [ssrc, handler] : m_handlers) {
        handler->set_rtt(m_currentRtt, now);
    }
}

Error nack_feedback_filter::OnData(IReceivedDataPin*, void* data, std::size_t length,
                                   const packet_ext_info& info,
                                   const zor::net::ConnectionDesc& connection) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    packet_ext_info ext = info;
    if (!m_enabled.load(std::memory_order_relaxed) ||
        !m_receiving.load(std::memory_order_relaxed)) {
        return out_pin.OnData(data, length, ext, connection);
    }
    drain_processed_frames();
    const time_point now = zor::net::SteadyNow();
    apply_pending_rtt(now);

    bool drop = false;
    rtp_packet_header header;
    // Only the RTP range of first bytes (RFC 7983: 128 to 191) is tracked.
    if (rtp_packet_header::read(data, length, header) &&
        (static_cast<const std::uint8_t*>(data)[0] & 0xC0) == 0x80) {
        auto it = m_handlers.find(header.ssrc);
        if (it == m_handlers.end() && m_payloadTypes.test(header.payload_type) &&
            m_handlers.size() < kMaxSources) {
            it = m_handlers
                     .emplace(header.ssrc,
                              std::make_unique<source_packet_handler>(
                                  header.ssrc, m_currentRtt,
                                  m_overheadLevel.load(std::memory_order_relaxed), m_category, now))
                     .first;
        }
        if (it != m_handlers.end()) {
            drop = it->second->on_packet(header, ext, now);
        }
    }
    send_nack_request();
    if (drop && !m_srtp.load(std::memory_order_relaxed)) {
        return Error::NotPassedOn;
    }
    return out_pin.OnData(data, length, ext, connection);
}

void nack_feedback_filter::on_frame_dequeued(IRtpInputQueuePin*, std::uint8_t, std::uint32_t ssrc,
                                             std::uint32_t timestamp, std::uint16_t,
                                             std::uint16_t last_sequence) {
    // Only a tracking filter takes the records in; without one they would
    // pile up for the whole call.
    if (!m_enabled.load(std::memory_order_relaxed) ||
        !m_receiving.load(std::memory_order_relaxed)) {
        return;
    }
    m_pendingProcessed.fetch_add(1, std::memory_order_relaxed);
    processed_frame_info* record = m_spare.exchange(nullptr, std::memory_order_acquire);
    if (record == nullptr) {
        record = new processed_frame_info;
    }
    record->ssrc = ssrc;
    record->timestamp = timestamp;
    record->sequence_number = last_sequence;
    record->next = m_processed.load(std::memory_order_relaxed);
    while (!m_processed.compare_exchange_weak(record->next, record, std::memory_order_release,
                                              std::memory_order_relaxed)) {
    }
}

void nack_feedback_filter::drain_processed_frames() {
    if (m_processed.load(std::memory_order_relaxed) == nullptr) {
        return;
    }
    // The stack holds the newest first; handle the oldest first.
    processed_frame_info* stack = m_processed.exchange(nullptr, std::memory_order_acquire);
    processed_frame_info* fifo = nullptr;
    while (stack != nullptr) {
        m_pendingProcessed.fetch_sub(1, std::memory_order_relaxed);
        processed_frame_info* next = stack->next;
        stack->next = fifo;
        fifo = stack;
        stack = next;
    }
    while (fifo != nullptr) {
        processed_frame_info* next = fifo->next;
        if (auto it = m_handlers.find(fifo->ssrc); it != m_handlers.end()) {
            it->second->on_frame_processed(*fifo);
        }
        processed_frame_info* empty = nullptr;
        if (!m_spare.compare_exchange_strong(empty, fifo, std::memory_order_release,
                                             std::memory_order_relaxed)) {
            delete fifo;
        }
        fifo = next;
    }
}

void nack_feedback_filter::free_processed_frames() {
    processed_frame_info* stack = m_processed.exchange(nullptr, std::memory_order_acquire);
    while (stack != nullptr) {
        m_pendingProcessed.fetch_sub(1, std::memory_order_relaxed);
        processed_frame_info* next = stack->next;
        delete stack;
        stack = next;
    }
    delete m_spare.exchange(nullptr, std::memory_order_acquire);
}

void nack_feedback_filter::send_nack_request() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!m_receiving.load(std::memory_order_relaxed)) {
        m_handlers.clear();
        free_processed_frames();
        return;
    }
    const time_point now = zor::net::SteadyNow();
    std::erase_if(m_handlers, [&](const auto& entry) {
        if (now - entry.second->last_packet_time() < kInactivity) {
            return false;
        }
        m_category.Debug("remove inactive ssrc handler: %u", entry.first);
        return true;
    });
    drain_processed_frames();
    duration next = kPassPeriod;
    for (auto& [ssrc, handler] : m_handlers) {
        next = std::min(next, handler->send_nack_request(*this, now));
    }
    if (m_timer) {
        // An earlier expiry already armed stays: the pass then re-arms.
        const zor::base::Timer::time_point when = zor::base::Timer::clock::now() + next;
        if (!m_timer->is_started() || when < m_timer->get_expiration_time()) {
            m_timer->expires_from_now(next);
        }
    }
}

void nack_feedback_filter::get_ssrc_info(std::vector<std::uint32_t>& out) const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    out.clear();
    for (const auto& entry : m_handlers) {
        out.push_back(entry.first);
    }
}

void nack_feedback_filter::get_ssrc_lost(std::uint32_t ssrc,
                                         std::vector<std::uint16_t>& out) const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (auto it = m_handlers.find(ssrc); it != m_handlers.end()) {
        it->second->get_lost_packets(out);
    }
}

}  // namespace zor::medialib
