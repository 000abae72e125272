#pragma once

#include "zor/medialib/Filter.h"
#include "zor/medialib/Pins.h"

#include <atomic>
#include <memory>

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// Packet switch: passes packets from "in" to "out", or to "nego_out" while
// a negotiation runs (Enable(true)). Each packet goes wholly to one output.
class NegoFilter : public Filter, public packet_pin_owner {
public:
    NegoFilter();
    ~NegoFilter() override;

    const char* GetFilterName() const override { return "NegoFilter"; }

    // Any thread; logs "enabled"/"disabled" at debug when the state changes.
    void Enable(bool negotiate);
    bool is_negotiating() const { return negotiating.load(std::memory_order_acquire); }

    Error on_packet(packet_pin* pin, const std::shared_ptr<Packet>& packet,
                    const zor::net::ConnectionDesc& connection,
                    const std::shared_ptr<const CompressedMedia>& media) override;

private:
    zor::log::Category& category;
    // Destroyed in reverse order: negotiation output, output, input.
    packet_filter_pin input;
    packet_output_pin output;
    packet_output_pin nego_output;
    std::atomic<bool> negotiating{false};
};

}  // namespace zor::medialib
