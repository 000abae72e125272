#pragma once

#include "zor/base/NtpTime.h"
#include "zor/medialib/RtcpPacket.h"

#include <cstdint>
#include <iterator>
#include <memory>

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// The ordered, owning list of the packets of one RTCP datagram.
class CompoundPacket : public RtcpPacket {
public:
    // Category "medialib.rtcp".
    explicit CompoundPacket(unsigned datagramLength = 0);
    CompoundPacket(zor::log::Category& category, unsigned datagramLength);
    // Of a datagram that arrived at `arrival` (HighResolutionNow's scale).
    CompoundPacket(zor::log::Category& category, unsigned datagramLength,
                   const zor::base::NtpTime& arrival);
    CompoundPacket(const CompoundPacket&) = delete;
    CompoundPacket& operator=(const CompoundPacket&) = delete;
    ~CompoundPacket() override;

    // Links the packet at the end and takes ownership; the arrival time is
    // left as it is.
    void Append(ControlPacket* packet);
    void Append(std::unique_ptr<ControlPacket> packet) { Append(packet.release()); }

    // Sum of the members' lengths.
    std::uint32_t Length() const override;
    // Each member directly after the previous one's octets.
    std::uint32_t Fill(std::uint8_t* out) const override;

    const zor::base::NtpTime& CreationTime() const { return m_creationTime; }
    std::uint32_t DatagramLength() const { return m_datagramLength; }
    std::uint32_t PacketCount() const { return m_packetCount; }
    ControlPacket* First() const { return m_first; }
    zor::log::Category& LogCategory() const { return m_category; }

    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ControlPacket;
        using difference_type = std::ptrdiff_t;
        using pointer = ControlPacket*;
        using reference = ControlPacket&;

        iterator() = default;
        explicit iterator(ControlPacket* p) : m_p(p) {}
        reference operator*() const { return *m_p; }
        pointer operator->() const { return m_p; }
        iterator& operator++() {
            m_p = m_p->next;
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            m_p = m_p->next;
            return old;
        }
        friend bool operator==(const iterator&, const iterator&) = default;

    private:
        ControlPacket* m_p = nullptr;
    };
    iterator begin() const { return iterator(m_first); }
    iterator end() const { return iterator(); }

private:
    zor::base::NtpTime m_creationTime;
    std::uint32_t m_datagramLength;
    std::uint32_t m_packetCount = 0;
    ControlPacket* m_first = nullptr;
    ControlPacket* m_last = nullptr;
    zor::log::Category& m_category;
};

}  // namespace zor::medialib
