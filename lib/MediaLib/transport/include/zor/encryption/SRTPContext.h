#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "zor/base/NonCopyable.h"

// libsrtp's session handle (srtp_t) without its header.
struct srtp_ctx_t_;

namespace zor::sip {
struct SRTPProfile;
}

namespace zor::log {
class Category;
}

namespace zor::encryption {

class SRTPHandler;

// libsrtp's event numbers.
enum class SRTPStreamEvent : int {
    SSRCCollision = 0,
    KeySoftLimit = 1,     // the soft key-usage limit is reached
    KeyHardLimit = 2,     // the hard limit is reached; the stream has expired
    PacketIndexLimit = 3  // 2^48 packets
};

// Receives the events libsrtp raises for the session it owns.
class SRTPStreamEventHandler {
public:
    virtual void OnSRTPStreamEvent(SRTPStreamEvent event) = 0;
    virtual srtp_ctx_t_* GetSRTPSession() const = 0;
    virtual ~SRTPStreamEventHandler() = default;
};

// One libsrtp session for one direction of one SRTP profile; every SSRC of
// that direction is served from it. A context never changes its key or
// suite: re-keying means a new context. Calls may come from several threads
// (the SRTP and SRTCP filters of a direction share a context); one lock per
// context keeps them from overlapping inside libsrtp.
class SRTPContext final : public SRTPStreamEventHandler, private zor::base::NonCopyable {
public:
    enum Direction : int { Inbound = 0, Outbound = 1 };

    // Room a protect call needs after the packet, whatever the suite.
    static constexpr unsigned kRtpPadding = 16;
    static constexpr unsigned kRtcpPadding = 20;
    // Width of the replay window, and of the sender's record of what each
    // packet index carried.
    static constexpr unsigned kWindowSize = 16384;

    // Builds the session. A profile that cannot be run (no key of 30 bytes,
    // a suite other than the four supported ones) or that libsrtp refuses
    // leaves the context without a session: it is logged at error and every
    // protect and unprotect call fails. The key bytes are wiped once libsrtp
    // has taken them.
    SRTPContext(std::shared_ptr<const zor::sip::SRTPProfile> profile, Direction direction);
    ~SRTPContext() override;

    // The context, or null when it has no session (see the constructor).
    static std::shared_ptr<SRTPContext> Create(std::shared_ptr<const zor::sip::SRTPProfile> profile,
                                               Direction direction);

    bool IsValid() const { return m_session != nullptr; }
    Direction direction() const { return m_direction; }

    // In place on `length` bytes at `data`. True with the new length on
    // success; false with `length` and (for unprotecting) the bytes
    // unchanged. Protecting needs rtp_padding() / rtcp_padding() bytes of
    // room after the packet. A sender protects an RTP packet index again
    // only with the payload it carried the first time; a repeat with another
    // payload is refused (counted, logged once).
    bool encrypt_rtp(void* data, unsigned long& length) const;
    bool encrypt_rtcp(void* data, unsigned long& length) const;
    bool decrypt_rtp(void* data, unsigned long& length) const;
    bool decrypt_rtcp(void* data, unsigned long& length) const;

    unsigned rtp_padding() const { return kRtpPadding; }
    unsigned rtcp_padding() const { return kRtcpPadding; }

    // Logs the event at error; nothing else.
    void OnSRTPStreamEvent(SRTPStreamEvent event) override;
    srtp_ctx_t_* GetSRTPSession() const override { return m_session; }

    const std::shared_ptr<const zor::sip::SRTPProfile>& profile() const { return m_profile; }

    // Repeats of a sent packet index with a different payload, refused.
    std::uint64_t repeated_index_refusals() const {
        return m_repeatRefusals.load(std::memory_order_relaxed);
    }

private:
    // What the sender protected at each packet index of one SSRC's window.
    struct SentIndexes {
        std::uint32_t ssrc = 0;
        std::uint64_t highest = 0;  // highest 48-bit index protected
        bool started = false;
        // Slot index % kWindowSize: the index (plus one; 0 = empty) and the
        // payload's hash.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> slots;
    };

    bool Protect(bool rtcp, void* data, unsigned long& length) const;
    bool Unprotect(bool rtcp, void* data, unsigned long& length) const;
    SentIndexes& IndexesOf(std::uint32_t ssrc) const;

    std::shared_ptr<const zor::sip::SRTPProfile> m_profile;
    Direction m_direction;
    zor::log::Category* m_log;
    // Held for the session's life, so libsrtp stays initialised under it.
    std::shared_ptr<SRTPHandler> m_handler;
    srtp_ctx_t_* m_session = nullptr;
    mutable std::mutex m_lock;                // every libsrtp call on m_session
    mutable std::vector<SentIndexes> m_sent;  // under m_lock; Outbound only
    mutable std::atomic<std::uint64_t> m_repeatRefusals{0};
};

// The process-wide owner of libsrtp: initialises it with the first
// GetInstance, shuts it down when the released instance's last holder goes,
// and routes libsrtp's stream events to the context whose session raised
// them. Every context holds the instance for its whole life.
class SRTPHandler {
public:
    // The current instance, created (and libsrtp initialised) on first use.
    static std::shared_ptr<SRTPHandler> GetInstance();
    // Drops the process-wide reference; the instance lives on in its holders.
    static void ReleaseInstance();

    // One entry per session; a later one for the same session replaces it.
    virtual void RegisterEventHandler(SRTPStreamEventHandler* handler) = 0;
    virtual void UnregisterEventHandler(SRTPStreamEventHandler* handler) = 0;
    virtual ~SRTPHandler() = default;

    // False when srtp_init failed: no session can be made under it.
    virtual bool IsInitialised() const = 0;
};

}  // namespace zor::encryption
