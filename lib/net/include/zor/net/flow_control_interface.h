#pragma once

namespace zor::base {
class SettingsIO;
}

namespace zor::net {

// What a media sender tells its flow controller about data it hands to a
// transport, and asks it before producing more. Implementations are called
// from the producing thread and from the transport's dispatcher at once, so
// every operation is thread-safe; none throws.
class flow_control_interface {
public:
    virtual ~flow_control_interface() = default;

    // False while the controller holds the flow back (too many packets queued
    // or the measured rate above the configured one).
    virtual bool is_flow_allowed() = 0;
    // `bytes` are about to be queued; they count towards the measured rate.
    virtual void on_data_penging(unsigned bytes) = 0;
    // The sender starts on a new frame.
    virtual void on_new_frame_processing() = 0;
    // `packets` more packets are queued.
    virtual void on_packet_pending(unsigned packets) = 0;
    // One queued packet has left the queue (sent, or dropped by a failed
    // transport). The count never goes below 0.
    virtual void on_packet_sent() = 0;
    // Reads the controller's configuration.
    virtual void use_settings_io(const base::SettingsIO* settings) = 0;
};

}  // namespace zor::net
