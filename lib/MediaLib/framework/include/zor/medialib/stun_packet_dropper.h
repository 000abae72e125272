#pragma once

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/abstract_packet_dropper.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zor::medialib {

// What the STUN loss simulator needs to know of a datagram; the STUN codec
// implements it.
class stun_message_inspector {
public:
    struct message {
        std::uint16_t method = 0;        // Binding = 1
        std::uint8_t message_class = 0;  // Request = 0
        bool has_use_candidate = false;  // attribute 0x0025 present
        std::string type_name;           // method and class, for log lines
        std::string transaction_id;      // in hexadecimal
    };

    virtual ~stun_message_inspector() = default;
    // None when the datagram is not a valid STUN message.
    virtual std::optional<message> inspect(const void* data, std::size_t length) const = 0;
};

// The STUN loss simulator of an RTP receive chain: drops incoming STUN
// messages by their source address, as the white and black lists in
// settingkeys::STUN_DROP_LIST_PREFIX + the stream type's name say. The text is
// a comma-separated list of entries [!]address[/udp|/tcp][~milliseconds]: "!"
// puts the entry on the white list (only listed sources pass), else on the
// black list; no transport means both; a duration (0 or none: 365 days)
// starts with the first STUN message checked, and an entry that has run out
// is removed. With both lists empty the simulator is off. Without an
// inspector nothing counts as STUN.
class stun_packet_dropper
    : public filter_with_in_out_pins<ReceivedDataPin, IReceivedDataPinOwner, ReceivedDataOutputPin>,
      public abstract_packet_dropper {
public:
    explicit stun_packet_dropper(MediaStreamType type,
                                 std::shared_ptr<const stun_message_inspector> inspector = {});
    ~stun_packet_dropper() override;

    const char* GetFilterName() const override { return "medialib.packet.dropper.stun"; }
    void load_knowledge(const zor::base::SettingsIO& settings) override;

    // Set before datagrams flow.
    void set_inspector(std::shared_ptr<const stun_message_inspector> inspector) {
        m_inspector = std::move(inspector);
        set_active(is_active());
    }
    bool is_active() const { return m_active.load(std::memory_order_relaxed); }

    Error OnData(IReceivedDataPin* pin, void* data, std::size_t length, const packet_ext_info& info,
                 const zor::net::ConnectionDesc& connection) override;

    class impl;

private:
    // Everything passes through while off or without an inspector.
    void set_active(bool active);

    std::atomic<bool> m_active{false};
    std::shared_ptr<const stun_message_inspector> m_inspector;
    std::unique_ptr<impl> m_impl;
};

}  // namespace zor::medialib
