#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Pins.h"

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// Counting state of the rate loggers: at most one report per period,
// claimed by a compare-and-swap on the last report time, so several threads
// may pass blocks at once. Whether a logger counts at all is decided once,
// when it is built: debug or finer on its category.
class logging_filter_base {
public:
    static constexpr std::int64_t kPeriodNs = 5'000'000'000;

    virtual ~logging_filter_base() = default;

protected:
    logging_filter_base(const std::string& categoryName, bool timestampMode);

    // Counts one block; true when this call reports. `seconds` gets the
    // whole seconds since the previous report and `count` the blocks since.
    bool count_and_claim(std::uint32_t& count, std::int64_t& seconds);

    zor::log::Category& category;
    const bool enabled;
    std::atomic<std::int64_t> last_report{0};  // steady-clock ns; 0 = none
    std::atomic<std::uint32_t> frame_counter{0};
    const bool timestamp_mode;
};

// Put-buffer pass-through that logs, at debug and at most every 5 s, how
// many frames passed, at what rate and where the last one stood.
class logging_source_filter
    : public filter_with_in_out_pins<PutBufferPin, IPutBufferPinOwner, PutBufferOutputPin>,
      private logging_filter_base {
public:
    logging_source_filter(const std::string& name, bool timestampMode);

    const char* GetFilterName() const override { return "logging_source_filter"; }
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    bool is_enabled() const { return enabled; }

private:
    void report(const mem_block& block, std::uint32_t count, std::int64_t seconds) const;
};

// The same for RTP packets: logs the packet rate of a receive or transmit
// path; packets pass unchanged.
class logging_packet_filter
    : public filter_with_in_out_pins<packet_filter_pin, packet_pin_owner, packet_output_pin>,
      private logging_filter_base {
public:
    explicit logging_packet_filter(const std::string& name);

    const char* GetFilterName() const override { return "logging_source_filter"; }
    Error on_packet(packet_pin* pin, const std::shared_ptr<Packet>& packet,
                    const zor::net::ConnectionDesc& connection,
                    const std::shared_ptr<const CompressedMedia>& media) override;

    bool is_enabled() const { return enabled; }
};

}  // namespace zor::medialib
