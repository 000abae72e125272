#pragma once

#include "zor/medialib/MediaStreamType.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/knowledge_consumer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace zor::log {
class Category;
}

namespace zor::medialib {

// The media stream type's name in the loss simulators' keys and log lines:
// "audio", "video", "secondary video", "FECC", "multistream video",
// "multistream outgoing video", "BFCP", "text"; empty for any other value.
const char* packet_dropper_media_name(MediaStreamType type);

// Base of the loss simulators: pass-through filters that drop datagrams as
// their settings say, for testing a call under loss.
class abstract_packet_dropper : public knowledge_consumer {
public:
    abstract_packet_dropper(MediaStreamType type, const std::string& category_name);

protected:
    const MediaStreamType m_type;
    zor::log::Category& m_log;
};

// A simulator dropping at random at a rate in hundredths of a percent
// (0..10000; 0 is off).
class abstract_rtp_packet_dropper : public abstract_packet_dropper {
public:
    abstract_rtp_packet_dropper(MediaStreamType type, const std::string& category_name);

    virtual void set_loss_rate(unsigned rate);
    unsigned get_loss_rate() const { return m_rate.load(std::memory_order_relaxed); }

    // Replaces the source of uniform 32-bit values the drops are drawn from;
    // set before datagrams flow.
    void SetRandomForTest(std::function<std::uint32_t()> random) { m_random = std::move(random); }

protected:
    // One draw at the current rate: true drops.
    bool draw_drop();

    // The filter's pins, which pass everything through while the rate is 0.
    void pass_while_off(IInputPin& in, IOutputPin& out);
    void store_rate(unsigned rate);

    std::atomic<unsigned> m_rate{0};

private:
    std::function<std::uint32_t()> m_random;
    IInputPin* m_in = nullptr;
    IOutputPin* m_out = nullptr;
};

}  // namespace zor::medialib
