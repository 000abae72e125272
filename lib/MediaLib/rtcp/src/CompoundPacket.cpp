/*
 * Holds the control packets of one RTCP datagram in a singly linked list threaded through each
 * packet's own next pointer. Append adds at the tail, and Length and Fill walk from the head, so
 * packets are written in the order they were appended. The list owns its packets and deletes them
 * when destroyed.
 */
#include "zor/medialib/CompoundPacket.h"

#include "zor/log/Category.h"

namespace zor::medialib {

CompoundPacket::CompoundPacket(unsigned datagramLength)
    : CompoundPacket(zor::log::Category::GetInstance("medialib.rtcp"), datagramLength) {}

CompoundPacket::CompoundPacket(zor::log::Category& category, unsigned datagramLength)
    : CompoundPacket(category, datagramLength, zor::base::NtpTime::HighResolutionNow()) {}

CompoundPacket::CompoundPacket(zor::log::Category& category, unsigned datagramLength,
                               const zor::base::NtpTime& arrival)
    : m_creationTime(arrival), m_datagramLength(datagramLength), m_category(category) {}

CompoundPacket::~CompoundPacket() {
    // Iteratively: a datagram may hold thousands of packets.
    for (ControlPacket* p = m_first; p != nullptr;) {
        ControlPacket* following = p->next;
        delete p;
        p = following;
    }
}

void CompoundPacket::Append(ControlPacket* packet) {
    if (packet == nullptr) {
        return;
    }
    // A leftover link would make the walks and the destructor run on into packets of another list.
    packet->next = nullptr;
    if (m_last != nullptr) {
        m_last->next = packet;
    } else {
        m_first = packet;
    }
    m_last = packet;
    ++m_packetCount;
}

std::uint32_t CompoundPacket::Length() const {
    std::uint32_t n = 0;
    for (const ControlPacket& p : *this) {
        n += p.Length();
    }
    return n;
}

std::uint32_t CompoundPacket::Fill(std::uint8_t* out) const {
    std::uint32_t n = 0;
    for (const ControlPacket& p : *this) {
        // Each packet starts right behind the previous one, so out needs room for the sum of their
        // sizes.
        n += p.Fill(out + n);
    }
    return n;
}

}  // namespace zor::medialib
