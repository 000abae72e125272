// SRTP protect + unprotect of one packet through our filters (encrypter ->
// decrypter, each with its context) against bare libsrtp2 doing the same
// two calls on two sessions of the same policy. Each iteration copies the
// plain packet into the send buffer, protects it and opens it again; the
// sequence number moves on by one, so the receiver's replay check passes.
//
// The ratios (filters / libsrtp median time) are printed after the runs.

#include <benchmark/benchmark.h>
#include <srtp2/srtp.h>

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

namespace {

using namespace zor::medialib;
using srtp_bench::Profile;
using srtp_bench::Sink;
using zor::encryption::SRTPContext;

constexpr std::uint32_t kSsrc = 0x01020304;

// RTP header of `seq`, then a payload of `size` - 12 bytes.
void FillPacket(std::vector<unsigned char>& packet, std::size_t size, std::uint16_t seq) {
    srtp_bench::FillPacket(packet.data(), size, seq, kSsrc, 0x60);
}

// Hands what the encrypter sends to the decrypter, as the network would.
class Wire : public filter_with_in_pin<DataPin, IDataPinOwner> {
public:
    explicit Wire(IReceivedDataPin* receiver) : m_receiver(receiver) {}
    const char* GetFilterName() const override { return "Wire"; }
    Error OnData(IDataPin*, void* data, std::size_t length,
                 const zor::net::ConnectionDesc& connection) override {
        return m_receiver->OnData(data, length, packet_ext_info{}, connection);
    }
    DataPin& input() { return in_pin; }

private:
    IReceivedDataPin* m_receiver;
};

void BM_Filters(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    SRTPEncrypter tx;
    SRTPDecrypter rx(".bench");
    Sink sink;
    Wire wire(static_cast<IReceivedDataPin*>(rx.find_pin(IN_PIN_NAME)));
    if (tx.find_pin(OUT_PIN_NAME)->connect(&wire.input()) != Error::Success ||
        rx.find_pin(OUT_PIN_NAME)->connect(&sink.input()) != Error::Success) {
        std::abort();
    }
    tx.set_protection_required(true);
    rx.set_protection_required(true);
    tx.SetContext(SRTPContext::Create(Profile(), SRTPContext::Outbound));
    rx.PushContext(SRTPContext::Create(Profile(), SRTPContext::Inbound));
    auto* in = static_cast<IDataPin*>(tx.find_pin(IN_PIN_NAME));
    std::vector<unsigned char> plain(size);
    std::vector<unsigned char> buffer(size + SRTPContext::kRtpPadding);
    const zor::net::ConnectionDesc connection{};
    std::uint16_t seq = 0;
    for (auto _ : state) {
        FillPacket(plain, size, seq++);
        std::memcpy(buffer.data(), plain.data(), size);
        if (in->OnData(buffer.data(), size, connection) != Error::Success) {
            state.SkipWithError("dropped");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    if (sink.bytes != state.iterations() * size) {
        state.SkipWithError("lost packets");
    }
}
BENCHMARK(BM_Filters)->Arg(1200)->Arg(160)->Repetitions(9)->ReportAggregatesOnly(true);

srtp_t Session(srtp_ssrc_type_t type) {
    return srtp_bench::Session(type, 16384, true);
}

void BM_Libsrtp(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    // Initialises libsrtp as the filters' side does.
    const auto handler = zor::encryption::SRTPHandler::GetInstance();
    srtp_t out = Session(ssrc_any_outbound);
    srtp_t in = Session(ssrc_any_inbound);
    std::vector<unsigned char> plain(size);
    std::vector<unsigned char> buffer(size + SRTP_MAX_TRAILER_LEN);
    std::uint16_t seq = 0;
    std::size_t opened = 0;
    for (auto _ : state) {
        FillPacket(plain, size, seq++);
        std::memcpy(buffer.data(), plain.data(), size);
        int length = static_cast<int>(size);
        if (srtp_protect(out, buffer.data(), &length) != srtp_err_status_ok ||
            srtp_unprotect(in, buffer.data(), &length) != srtp_err_status_ok) {
            state.SkipWithError("libsrtp failed");
            break;
        }
        opened += static_cast<std::size_t>(length);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    benchmark::DoNotOptimize(opened);
    srtp_dealloc(out);
    srtp_dealloc(in);
}
BENCHMARK(BM_Libsrtp)->Arg(1200)->Arg(160)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    zor::bench::RatioReporter reporter("SRTP filters", "libsrtp2");
    if (!reporter.RunInterleaved(argc, argv)) {
        return 1;
    }
    const zor::bench::Items packet1200{1, "packet", 1200};
    const zor::bench::Items packet160{1, "packet", 160};
    reporter.PrintRatio("protect + unprotect, 1200-byte RTP", "BM_Filters/1200", "BM_Libsrtp/1200",
                        1.15, packet1200);
    reporter.PrintRatio("protect + unprotect, 160-byte RTP", "BM_Filters/160", "BM_Libsrtp/160",
                        std::nullopt, packet160);
    return 0;
}
