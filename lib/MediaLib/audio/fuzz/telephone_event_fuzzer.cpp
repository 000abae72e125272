// The RFC 4733 telephone-event receiver (dtmf_event_decoder_filter).
//
// Input: records, each starting with an operation byte:
//   0 packet: a 2-byte time-stamp step, a length byte (capped at what is
//     left) and that many payload bytes
//   1 the clock moves on by the next byte times 100 ms
//   2 stop, 3 start
// The process clock is a hand-moved one, so a digit goes stale only when the
// input says so. No dispatcher runs: the 1 s report timer is not made, and
// every report comes from a packet.
#include "FuzzClock.h"
#include "zor/base/Clock.h"
#include "zor/medialib/DTMFEventSyncCache.h"
#include "zor/medialib/dtmf_event_decoder_filter.h"
#include "zor/medialib/dtmf_events_listener.h"
#include "zor/medialib/mem_block.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace zor::medialib;

namespace {

constexpr std::size_t kMaxInput = 65536;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

class Listener final : public dtmf_events_listener {
public:
    void on_dtmf_event(const DTMFEvent& event) override {
        // A zero duration is invalid and never begins a digit.
        Check(event.duration() != 0);
        ++reports;
    }
    unsigned reports = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    zor::medialib::fuzz::FuzzClock& clock = zor::medialib::fuzz::TheClock();
    Listener listener;
    dtmf_event_decoder_filter filter;
    filter.set_listener(&listener);
    filter.set_sync_cache(std::make_shared<DTMFEventSyncCache>(200));
    auto& pin = *static_cast<IPutBufferPin*>(filter.find_pin(IN_PIN_NAME));
    const std::uint8_t* p = data;
    std::size_t left = size;
    std::uint32_t stamp = 0;
    std::vector<std::uint8_t> payload;
    while (left > 0) {
        const std::uint8_t op = *p++;
        --left;
        switch (op % 4) {
            case 0: {
                if (left < 3) {
                    return 0;
                }
                stamp += static_cast<std::uint32_t>(p[0] << 8 | p[1]);
                std::size_t length = p[2];
                p += 3;
                left -= 3;
                if (length > left) {
                    length = left;
                }
                // An exact-size copy: reads past the payload are caught.
                payload.assign(p, p + length);
                p += length;
                left -= length;
                mem_block block;
                block.data = payload.empty() ? nullptr : payload.data();
                block.length = static_cast<std::uint32_t>(payload.size());
                block.timestamp = stamp;
                const unsigned before = listener.reports;
                Check(pin.OnFrame(&block) == Error::Success);
                Check(listener.reports - before <= 2);
                break;
            }
            case 1:
                if (left < 1) {
                    return 0;
                }
                clock.now += std::chrono::milliseconds(100) * *p++;
                --left;
                break;
            case 2:
                pin.OnStop();
                break;
            default:
                pin.OnStart();
                break;
        }
    }
    pin.OnStop();
    return 0;
}
