// The SRTP-acknowledgement check the RTP decrypter makes after each packet it
// opened: one atomic load of the listener, which the transmit gate sets
// while it waits for the peer's keys and clears at once. Timed alone, as the
// decrypter's OnData calls it (a virtual call), with nobody subscribed (the
// state of every packet of a call but the first) and with one listener.
// Next to it, in the same run: bare libsrtp2 unprotecting one RTP packet,
// and our decrypter filter opening the same packets (check included).
//
// Unprotect runs in place, so packets are protected ahead in batches, with
// the timer paused, each opened once with the sequence number moving on.

#include <benchmark/benchmark.h>
#include <srtp2/srtp.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "SrtpBench.h"
#include "zor/base/Base64.h"
#include "zor/encryption/SRTPContext.h"
#include "zor/medialib/srtp/SRTPFilters.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/sip/SRTPProfile.h"

namespace zor::medialib {

struct SrtpDecrypterProbe {
    static void Decrypted(srtp_base_decrypter_filter& filter) { filter.OnDecrypted(); }
};

}  // namespace zor::medialib

namespace {

using namespace zor::medialib;
using srtp_bench::Profile;
using srtp_bench::Sink;
using zor::encryption::SRTPContext;

constexpr std::uint32_t kSsrc = 0x05060708;
constexpr std::size_t kBatch = 4096;

srtp_t Session(srtp_ssrc_type_t type) {
    return srtp_bench::Session(type, 1024, false);
}

// Protects the next kBatch RTP packets of `size` bytes (header of the running
// sequence number, then a payload) with libsrtp, ready to be opened in place.
class ProtectedPackets {
public:
    explicit ProtectedPackets(std::size_t size)
        : m_size(size),
          m_sender(Session(ssrc_any_outbound)),
          m_buffers(kBatch, std::vector<unsigned char>(size + SRTP_MAX_TRAILER_LEN)),
          m_lengths(kBatch) {}
    ~ProtectedPackets() { srtp_dealloc(m_sender); }
    ProtectedPackets(const ProtectedPackets&) = delete;
    ProtectedPackets& operator=(const ProtectedPackets&) = delete;

    void Refill() {
        for (std::size_t n = 0; n < kBatch; ++n) {
            auto& p = m_buffers[n];
            srtp_bench::FillPacket(p.data(), m_size, m_seq, kSsrc, 0x00, n);
            int length = static_cast<int>(m_size);
            if (srtp_protect(m_sender, p.data(), &length) != srtp_err_status_ok) {
                std::abort();
            }
            m_lengths[n] = length;
            ++m_seq;
        }
        m_next = 0;
    }

    // The next protected packet, refilling (timer paused) when all are used.
    unsigned char* Next(benchmark::State& state, int& length) {
        if (m_next == kBatch) {
            state.PauseTiming();
            Refill();
            state.ResumeTiming();
        }
        length = m_lengths[m_next];
        return m_buffers[m_next++].data();
    }

private:
    const std::size_t m_size;
    srtp_t m_sender;
    std::vector<std::vector<unsigned char>> m_buffers;
    std::vector<int> m_lengths;
    std::size_t m_next = kBatch;
    std::uint16_t m_seq = 1;
};

class CountingListener final : public SrtpAckListener {
public:
    void OnIncomingSrtpPacket() override { count.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<std::uint64_t> count{0};
};

// state.range(0): 0 nobody subscribed, 1 one listener.
void BM_AckCheck(benchmark::State& state) {
    SRTPDecrypter rx(".bench");
    CountingListener listener;
    if (state.range(0) == 1) {
        rx.SubscribeToSrtpAcknowledgement(&listener);
    }
    // Reached through the base, as OnData reaches it; the compiler may not
    // assume which decrypter it is.
    srtp_base_decrypter_filter* filter = &rx;
    benchmark::DoNotOptimize(filter);
    for (auto _ : state) {
        SrtpDecrypterProbe::Decrypted(*filter);
    }
    const std::uint64_t expected = state.range(0) == 1 ? state.iterations() : 0;
    if (listener.count.load() != expected) {
        state.SkipWithError("listener calls do not match");
    }
}
BENCHMARK(BM_AckCheck)->Arg(0)->Arg(1)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_LibsrtpUnprotect(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    // Initialises libsrtp as the filters' side does.
    const auto handler = zor::encryption::SRTPHandler::GetInstance();
    ProtectedPackets packets(size);
    srtp_t receiver = Session(ssrc_any_inbound);
    std::size_t opened = 0;
    for (auto _ : state) {
        int length = 0;
        unsigned char* packet = packets.Next(state, length);
        if (srtp_unprotect(receiver, packet, &length) != srtp_err_status_ok) {
            state.SkipWithError("libsrtp refused a packet");
            break;
        }
        opened += static_cast<std::size_t>(length);
    }
    benchmark::DoNotOptimize(opened);
    if (!state.error_occurred() && opened != state.iterations() * size) {
        state.SkipWithError("lost bytes");
    }
    srtp_dealloc(receiver);
}
BENCHMARK(BM_LibsrtpUnprotect)->Arg(160)->Arg(1200)->Repetitions(9)->ReportAggregatesOnly(true);

// Our decrypter opening the same packets, nobody subscribed.
void BM_Decrypter(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    ProtectedPackets packets(size);
    SRTPDecrypter rx(".bench");
    Sink sink;
    if (rx.find_pin(OUT_PIN_NAME)->connect(&sink.input()) != Error::Success) {
        std::abort();
    }
    rx.set_protection_required(true);
    rx.PushContext(SRTPContext::Create(Profile(), SRTPContext::Inbound));
    auto* in = static_cast<IReceivedDataPin*>(rx.find_pin(IN_PIN_NAME));
    const zor::net::ConnectionDesc connection{};
    for (auto _ : state) {
        int length = 0;
        unsigned char* packet = packets.Next(state, length);
        if (in->OnData(packet, static_cast<std::size_t>(length), packet_ext_info{}, connection) !=
            Error::Success) {
            state.SkipWithError("dropped");
            break;
        }
    }
    if (!state.error_occurred() && sink.bytes != state.iterations() * size) {
        state.SkipWithError("lost bytes");
    }
}
BENCHMARK(BM_Decrypter)->Arg(160)->Arg(1200)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    zor::bench::RatioReporter reporter("velmora", "libsrtp2");
    if (!reporter.RunInterleaved(argc, argv)) {
        return 1;
    }
    const zor::bench::Items packet{1, "packet"};
    reporter.PrintRatio("acknowledgement check (nobody subscribed) vs unprotect, 160-byte RTP",
                        "BM_AckCheck/0", "BM_LibsrtpUnprotect/160", std::nullopt, packet);
    reporter.PrintRatio("acknowledgement check (one listener) vs unprotect, 160-byte RTP",
                        "BM_AckCheck/1", "BM_LibsrtpUnprotect/160", std::nullopt, packet);
    reporter.PrintRatio("decrypter filter vs unprotect, 160-byte RTP", "BM_Decrypter/160",
                        "BM_LibsrtpUnprotect/160", std::nullopt, packet);
    reporter.PrintRatio("decrypter filter vs unprotect, 1200-byte RTP", "BM_Decrypter/1200",
                        "BM_LibsrtpUnprotect/1200", std::nullopt, packet);
    const auto check = reporter.Nanoseconds("BM_AckCheck/0");
    const auto unprotect = reporter.Nanoseconds("BM_LibsrtpUnprotect/160");
    if (check && unprotect && *unprotect > 0) {
        reporter.PrintNote("the check costs %.3f%% of unprotecting a 160-byte RTP packet\n",
                           100 * *check / *unprotect);
    }
    if (check) {
        reporter.PrintNote(
            "acknowledgement check per received packet, nobody subscribed: %.2f ns (target < 5 "
            "ns) %s\n",
            *check, *check < 5 ? "met" : "MISSED");
    }
    return 0;
}
