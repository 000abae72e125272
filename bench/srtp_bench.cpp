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
#include "zor/base/Base64.h"
#include "zor/encryption/SRTPContext.h"
#include "zor/medialib/srtp/SRTPFilters.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/sip/SRTPProfile.h"

namespace {

using namespace zor::medialib;
using zor::encryption::SRTPContext;

constexpr std::uint32_t kSsrc = 0x01020304;

std::vector<unsigned char> KeyAndSalt() {
    std::vector<unsigned char> key(30);
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<unsigned char>(i * 11 + 3);
    }
    return key;
}

std::shared_ptr<const zor::sip::SRTPProfile> Profile() {
    auto p = std::make_shared<zor::sip::SRTPProfile>();
    p->suite = "AES_CM_128_HMAC_SHA1_80";
    const auto key = KeyAndSalt();
    p->key = std::make_shared<zor::sip::SRTPKey>(zor::base::b64_encode(key.data(), key.size()));
    return p;
}

// RTP header of `seq`, then a payload of `size` - 12 bytes.
void FillPacket(std::vector<unsigned char>& packet, std::size_t size, std::uint16_t seq) {
    packet[0] = 0x80;
    packet[1] = 0x60;
    packet[2] = static_cast<unsigned char>(seq >> 8);
    packet[3] = static_cast<unsigned char>(seq);
    std::memset(packet.data() + 4, 0, 4);
    packet[8] = kSsrc >> 24;
    packet[9] = (kSsrc >> 16) & 0xFF;
    packet[10] = (kSsrc >> 8) & 0xFF;
    packet[11] = kSsrc & 0xFF;
    for (std::size_t i = 12; i < size; ++i) {
        packet[i] = static_cast<unsigned char>(i);
    }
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

class Sink : public filter_with_in_pin<ReceivedDataPin, IReceivedDataPinOwner> {
public:
    const char* GetFilterName() const override { return "Sink"; }
    Error OnData(IReceivedDataPin*, void*, std::size_t length, const packet_ext_info&,
                 const zor::net::ConnectionDesc&) override {
        bytes += length;
        return Error::Success;
    }
    ReceivedDataPin& input() { return in_pin; }
    std::size_t bytes = 0;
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
    srtp_policy_t policy;
    std::memset(&policy, 0, sizeof policy);
    policy.ssrc.type = type;
    srtp_crypto_policy_set_rtp_default(&policy.rtp);
    srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
    auto key = KeyAndSalt();
    policy.key = key.data();
    policy.window_size = 16384;
    policy.allow_repeat_tx = 1;
    srtp_t session = nullptr;
    if (srtp_create(&session, &policy) != srtp_err_status_ok) {
        std::abort();
    }
    return session;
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
