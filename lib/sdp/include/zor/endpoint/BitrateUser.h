#pragma once

// Division of a call's transmit budget: the session among its streams, each
// stream among its payloads. Bitrates in bit/s.

#include <cstdint>
#include <vector>

namespace endpoint {

class BitrateUser {
public:
    enum BitrateType : int {
        UNDEFINED = 0,
        STATIC = 1,      // a fixed bitrate of its own
        ALLOCATED = 2,   // set by an allocator
        CONFIGURED = 3,  // fixed from outside
    };

    // Lower priority values are served first; share 100, UNDEFINED, 0 bit/s.
    explicit BitrateUser(unsigned int priorityValue) : m_priorityValue(priorityValue) {}
    BitrateUser(const BitrateUser&) = default;
    BitrateUser& operator=(const BitrateUser&) = default;
    virtual ~BitrateUser() = default;

    // ALLOCATED and CONFIGURED users become UNDEFINED with 0; others stay.
    virtual void Reset();
    // What the user takes when offered `offered` bit/s.
    virtual unsigned int RequestBitrate(unsigned int offered) = 0;
    // The bitrate is 0 when the type is UNDEFINED.
    virtual void SetBitrate(BitrateType type, unsigned int bitrate);
    virtual void SetPreferredBitrate(unsigned int bitrate) { m_preferredBitrate = bitrate; }
    virtual unsigned int GetPreferredBitrate() const { return m_preferredBitrate; }

    // The current bitrate, or the offer for an UNDEFINED user.
    unsigned int DefaultRequestBitrate(unsigned int offered) const;

    unsigned int GetPriorityValue() const { return m_priorityValue; }
    unsigned int GetShare() const { return m_share; }
    void SetShare(unsigned int share) { m_share = share; }
    BitrateType GetBitrateType() const { return m_bitrateType; }
    unsigned int GetBitrate() const { return m_bitrate; }
    // "STATIC", "ALLOCATED", "CONFIGURED", else "UNDEFINED".
    const char* GetBitrateTypeStr() const;

protected:
    void SetPriorityValue(unsigned int priorityValue) { m_priorityValue = priorityValue; }

private:
    std::uint32_t m_priorityValue;
    std::uint32_t m_share = 100;
    BitrateType m_bitrateType = UNDEFINED;
    std::uint32_t m_bitrate = 0;
    std::uint32_t m_preferredBitrate = 0;
};

// Divides a budget among users it does not own; the owner fills the list
// before each allocation.
class BitrateAllocator {
public:
    std::vector<BitrateUser*>& Users() { return m_users; }
    const std::vector<BitrateUser*>& Users() const { return m_users; }
    void AddUser(BitrateUser* user) { m_users.push_back(user); }
    void Clear() { m_users.clear(); }

    // Serves groups of equal priority value, lowest first: fixed users take
    // their own bitrate, the others split what is left by share. Returns the
    // sum of all requests, granted or not.
    unsigned int AllocateBitrate(unsigned int available);
    // Offers the whole budget to each user as an alternative (one sends at a
    // time); returns the largest request.
    unsigned int AllocateSharedBitrate(unsigned int available);

private:
    std::vector<BitrateUser*> m_users;
};

}  // namespace endpoint
