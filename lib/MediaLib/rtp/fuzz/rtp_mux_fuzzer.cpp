// Fuzzes what the RTP path does with datagrams it did not make: the
// RTP/RTCP classification of the demuxer, and the transmission-offset
// filter's walk over one-byte header-extension elements. The first input
// byte picks the element identifier; the rest is the datagram. The filter
// must forward every datagram whole and may change only the three data
// bytes of one element with that identifier.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zor/base/Clock.h"
#include "zor/medialib/RtpMuxer.h"
#include "zor/medialib/RtpOutput.h"

namespace {

using namespace zor::medialib;

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

class Sink : public Filter, public IDataPinOwner {
public:
    Sink() : in(this) {}
    const char* GetFilterName() const override { return "Sink"; }
    Error OnData(IDataPin*, void* data, std::size_t length,
                 const zor::net::ConnectionDesc&) override {
        const auto* b = static_cast<const std::uint8_t*>(data);
        got.assign(b, b + length);
        return Error::Success;
    }
    DataPin in;
    std::vector<std::uint8_t> got;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) {
        return 0;
    }
    const std::uint8_t id = data[0] & 0x0F;
    std::vector<std::uint8_t> datagram(data + 1, data + size);

    const bool rtcp = RtpDemuxer::is_rtcp_data(datagram.data(), datagram.size());
    Check(rtcp == (datagram.size() >= 2 && (datagram[0] >> 6) == 2 && datagram[1] >= 200 &&
                   datagram[1] <= 207));

    static RtpExtTimeOffset* filter = [] {
        auto* f = new RtpExtTimeOffset("fuzz");
        static Sink sink;
        f->get_pin(OUT_PIN_NAME)->connect(&sink.in);
        // A reference far enough back that every timestamp is due.
        zor::base::NtpTime past;
        past.set_time(zor::base::MonotonicNow());
        past -= zor::base::NtpTime(50400, 0);
        f->on_sync_data(0, past, 90000);
        return f;
    }();
    filter->enable(id);
    const std::vector<std::uint8_t> before = datagram;
    auto* in = static_cast<IDataPin*>(filter->get_pin(IN_PIN_NAME));
    in->OnData(datagram.empty() ? nullptr : datagram.data(), datagram.size(), {});
    Check(datagram.size() == before.size());
    std::size_t first = datagram.size(), last = 0, changed = 0;
    for (std::size_t i = 0; i < datagram.size(); ++i) {
        if (datagram[i] != before[i]) {
            first = i < first ? i : first;
            last = i;
            ++changed;
        }
    }
    if (changed != 0) {
        Check(id != 0);
        Check(last - first < 3);
        Check(first >= 17);
        // The bytes lie right after an element header of that identifier
        // with three data bytes.
        bool found = false;
        for (std::size_t h = first >= 3 ? first - 3 : 0; h < first; ++h) {
            found = found || (before[h] == ((id << 4) | 2) && h + 3 >= last && h + 1 <= first);
        }
        Check(found);
    }
    return 0;
}
