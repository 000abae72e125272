// The DTLS receive filter's demultiplexing (RFC 5764 section 5.1.2) and its
// record queue.
//
// Input: byte 0 picks the role (bit 0: we are the DTLS client), then entries
// of one flag byte, a 2-byte big-endian length and the datagram. Flag bit 0
// sends the datagram from a stranger's address, bit 1 enables the filter
// again first (which empties the queue), bit 2 disables it first. Every
// datagram must end in exactly one place: passed on, queued, dropped for a
// full queue or dropped as foreign; the queue never holds more than 64.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "zor/dtls/DTLSFilter.h"
#include "zor/dtls/DtlsHandshakingHandlers.h"
#include "zor/medialib/Pins.h"
#include "zor/net/ConnectionDesc.h"

namespace {

using zor::dtls::DTLSFilterRx;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

class Handlers : public zor::dtls::DtlsHandshakingHandlers {
public:
    using DtlsHandshakingHandlers::DtlsHandshakingHandlers;
    void OnHandshaked(const zor::dtls::DtlsPacketIOState&) override {}
    void OnHandshakeSucceded(std::shared_ptr<zor::dtls::DtlsPacketIOState>, const std::string&,
                             const zor::sip::SRTPKey&, const zor::sip::SRTPKey&) override {}
    void OnHandshakingFailed(std::shared_ptr<zor::dtls::DtlsPacketIOState>,
                             zor::dtls::DtlsError) override {}
};

class Sink : public zor::medialib::Filter, public zor::medialib::IReceivedDataPinOwner {
public:
    const char* GetFilterName() const override { return "Sink"; }
    zor::medialib::Error OnData(zor::medialib::IReceivedDataPin*, void*, std::size_t,
                                const zor::medialib::packet_ext_info&,
                                const zor::net::ConnectionDesc&) override {
        ++passed;
        return zor::medialib::Error::Success;
    }
    zor::medialib::ReceivedDataPin in{this};
    std::uint64_t passed = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 65536) {
        return 0;
    }
    // Without a stream the component's peer is the any address.
    auto handlers = std::make_shared<Handlers>(std::weak_ptr<zor::dtls::DtlsMediaChannel>(),
                                               nullptr, (data[0] & 1) != 0);
    zor::dtls::DTLSFilterTx tx("rtp");
    DTLSFilterRx rx("rtp", &tx, zor::dtls::DTLS_COMPONENT_RTP);
    Sink sink;
    rx.out_pin.connect(&sink.in);
    rx.enable(handlers);
    const auto peer =
        zor::net::make_connection_desc(zor::net::ITT_UDP, zor::net::inet_address::v4_any(4000),
                                       zor::net::inet_address::default_any());
    auto stranger = peer;
    stranger.remote = zor::net::inet_address::host_addr_to_ipv4(0x7F000001, 5000);

    std::size_t at = 1;
    while (at + 3 <= size) {
        const std::uint8_t flags = data[at];
        std::size_t length = (std::size_t(data[at + 1]) << 8) | data[at + 2];
        at += 3;
        if (length > size - at) {
            length = size - at;
        }
        if (flags & 2) {
            rx.enable(handlers);
            Check(rx.queued() == 0);
        }
        if (flags & 4) {
            rx.disable();
        }
        std::string datagram(reinterpret_cast<const char*>(data + at), length);
        at += length;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(datagram.data());
        const bool dtls = DTLSFilterRx::IsDtlsRecord(bytes, length);
        Check(!DTLSFilterRx::IsFirstClientHello(bytes, length) || dtls);
        const auto passed = sink.passed;
        const auto queued = rx.queued();
        const auto overflow = rx.overflow_drops();
        const auto foreign = rx.foreign_drops();
        const bool enabled = rx.enabled();
        zor::medialib::packet_ext_info info;
        rx.OnData(datagram.data(), datagram.size(), info, (flags & 1) ? stranger : peer);
        const auto moved = (sink.passed - passed) + (rx.queued() - queued) +
                           (rx.overflow_drops() - overflow) + (rx.foreign_drops() - foreign);
        Check(moved == 1);
        Check((sink.passed - passed == 1) == (!enabled || !dtls));
        Check(rx.queued() <= DTLSFilterRx::kMaxQueuedDatagrams);
    }
    rx.disable();
    return 0;
}
