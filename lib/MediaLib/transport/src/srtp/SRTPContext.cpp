/*
 * Encrypts and decrypts RTP and RTCP packets in place with libsrtp, using one session per context.
 * A process-wide handler initialises the library for its first user, shuts it down after the last,
 * and routes library events to the context that owns the session. Create builds a context and
 * returns null if any part of the setup fails; Protect and Unprotect then work under the context's
 * lock. For outgoing RTP the context also remembers recent packet indexes and payload hashes per
 * SSRC, so that a remembered index is used again only for the same payload.
 */
#include "zor/encryption/SRTPContext.h"

#include <srtp2/srtp.h>

#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <string_view>

#include "SrtpOpenSslTypes.h"
#include "zor/base/Ascii.h"
#include "zor/base/SecureWipe.h"
#include "zor/encryption/SRTPSuites.h"
#include "zor/log/Category.h"
#include "zor/sip/SRTPProfile.h"

namespace zor::encryption {

namespace {

// An SRTP packet index has 48 bits: a 32-bit rollover counter above the 16-bit sequence number.
constexpr std::uint64_t kIndexMask = (std::uint64_t{1} << 48) - 1;

// The RTP policy of a supported suite; false for any other name.
bool SetRtpPolicy(const std::string& suite, srtp_crypto_policy_t& policy) {
    using zor::base::ascii::EqualsIgnoreCase;
    // The two spellings of a suite lead to the same policy. This one has an 80-bit authentication
    // tag and the next a 32-bit tag.
    if (EqualsIgnoreCase(suite, AES128_SHA1_80) || EqualsIgnoreCase(suite, DTLS_AES128_SHA1_80)) {
        srtp_crypto_policy_set_rtp_default(&policy);
        return true;
    }
    if (EqualsIgnoreCase(suite, AES128_SHA1_32) || EqualsIgnoreCase(suite, DTLS_AES128_SHA1_32)) {
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&policy);
        return true;
    }
    return false;
}

struct RtpHeader {
    std::uint32_t ssrc = 0;
    std::uint16_t seq = 0;
    std::size_t size = 0;  // fixed header, CSRCs and extension
};

// Bounds-checked; false when the bytes hold no whole RTP header.
bool ReadRtpHeader(const unsigned char* p, unsigned long length, RtpHeader& header) {
    // An RTP header has at least 12 bytes and carries version 2 in its top two bits.
    if (length < 12 || (p[0] >> 6) != 2) {
        return false;
    }
    // The low four bits count CSRCs of 4 bytes each, and bit 0x10 announces an extension. With a
    // first byte of 0x92 the size is 12 + 8 = 20; an extension length of 3 words then gives 20 + 4
    // + 12 = 36.
    std::size_t size = 12 + 4 * static_cast<std::size_t>(p[0] & 0x0F);
    if ((p[0] & 0x10) != 0) {
        // The extension's own 4-byte header must be present before its length field is read.
        if (length < size + 4) {
            return false;
        }
        size += 4 + 4 * ((static_cast<std::size_t>(p[size + 2]) << 8) | p[size + 3]);
    }
    // Guarantees size <= length, so the payload size that Protect gets by subtraction cannot wrap
    // around.
    if (size > length) {
        return false;
    }
    header.seq = static_cast<std::uint16_t>((p[2] << 8) | p[3]);
    header.ssrc = (std::uint32_t{p[8]} << 24) | (std::uint32_t{p[9]} << 16) |
                  (std::uint32_t{p[10]} << 8) | p[11];
    header.size = size;
    return true;
}

// The 48-bit index of `seq` nearest to the highest one (RFC 3711 section
// 3.3.1).
std::uint64_t EstimateIndex(std::uint64_t highest, std::uint16_t seq) {
    const std::uint64_t roc = highest >> 16;
    const std::uint16_t top = static_cast<std::uint16_t>(highest & 0xFFFF);
    std::uint64_t guess = (roc << 16) | seq;
    // Handles a sequence number that crosses the 16-bit wrap. With a highest index of 0x1FFFE, seq
    // 1 belongs to the next round and gives 0x20001; with a highest of 0x20001, seq 0xFFFE is a
    // late packet of the previous round and gives 0x1FFFE. The roc > 0 test keeps the counter from
    // dropping below zero.
    if (top < 0x8000) {
        if (seq > top && seq - top > 0x8000 && roc > 0) {
            guess = ((roc - 1) << 16) | seq;
        }
    } else if (top - 0x8000 > seq) {
        guess = ((roc + 1) << 16) | seq;
    }
    return guess & kIndexMask;
}

// Identifies a payload within this process. std::hash may give other values in another run or
// build, so the result must not be stored or sent.
std::uint64_t PayloadHash(const unsigned char* p, std::size_t size) {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(p), size));
}

// Gives null for an unknown event, which OnSRTPStreamEvent takes as a sign to log nothing.
const char* EventText(SRTPStreamEvent event) {
    switch (event) {
        case SRTPStreamEvent::SSRCCollision:
            return "An SSRC collision occurred.";
        case SRTPStreamEvent::KeySoftLimit:
            return "An SRTP stream reached the soft key usage limit and will expire soon.";
        case SRTPStreamEvent::KeyHardLimit:
            return "An SRTP stream reached the hard key usage limit and has expired.";
        case SRTPStreamEvent::PacketIndexLimit:
            return "An SRTP stream reached the hard packet limit (2^48 packets).";
    }
    return nullptr;
}

// --- the process-wide handler ---

// Handlers alive with libsrtp initialised for them. Defined before the
// instance, so they are still there when it goes at exit.
std::mutex g_libraryLock;
int g_libraryUsers = 0;  // under g_libraryLock
std::mutex g_instanceLock;
std::shared_ptr<SRTPHandler> g_instance;  // under g_instanceLock

void OnLibsrtpEvent(srtp_event_data_t* data) noexcept;

class ConcreteSRTPHandler final : public SRTPHandler {
public:
    ConcreteSRTPHandler() : m_log(&zor::log::Category::GetInstance("EncryptionLib.SRTPContext")) {
        std::lock_guard<std::mutex> lock(g_libraryLock);
        if (g_libraryUsers == 0) {
            const srtp_err_status_t status = srtp_init();
            if (status != srtp_err_status_ok) {
                m_log->Error("srtp_init failed: code=%d", static_cast<int>(status));
                // Returns with the count untouched and m_initialised false, so the destructor
                // undoes nothing and the next handler constructed tries srtp_init again.
                return;
            }
            // Without them libsrtp keeps its own, slower types.
            const srtp_err_status_t replaced = InstallOpenSslSrtpTypes();
            if (replaced != srtp_err_status_ok) {
                m_log->Warn("SRTP keeps libsrtp's own AES-CM and HMAC-SHA1: code=%d",
                            static_cast<int>(replaced));
            }
            const srtp_err_status_t installed = srtp_install_event_handler(&OnLibsrtpEvent);
            // Not fatal: packets can still be protected, and only the event reports are lost.
            if (installed != srtp_err_status_ok) {
                m_log->Error("srtp_install_event_handler failed: code=%d",
                             static_cast<int>(installed));
            }
        }
        // The count and the flag change together, so the destructor takes back exactly what was
        // added here.
        ++g_libraryUsers;
        m_initialised = true;
    }

    // A released handler may still be held by contexts when the next one is
    // made; libsrtp is shut down only when the last of them goes.
    ~ConcreteSRTPHandler() override {
        if (!m_initialised) {
            return;
        }
        std::lock_guard<std::mutex> lock(g_libraryLock);
        // The library lock is held through the shutdown, so a handler being constructed on another
        // thread cannot initialise libsrtp halfway through it.
        if (--g_libraryUsers == 0) {
            srtp_install_event_handler(nullptr);
            srtp_shutdown();
        }
    }

    // Sessions are the registry keys, so a handler without one is ignored. Registering a session
    // again replaces its earlier entry.
    void RegisterEventHandler(SRTPStreamEventHandler* handler) override {
        if (handler == nullptr || handler->GetSRTPSession() == nullptr) {
            return;
        }
        std::lock_guard<std::recursive_mutex> lock(m_registryLock);
        m_registry[handler->GetSRTPSession()] = handler;
    }

    void UnregisterEventHandler(SRTPStreamEventHandler* handler) override {
        if (handler == nullptr) {
            return;
        }
        std::lock_guard<std::recursive_mutex> lock(m_registryLock);
        auto it = m_registry.find(handler->GetSRTPSession());
        // Erases the entry only if it still belongs to this handler, not when another has replaced
        // it.
        if (it != m_registry.end() && it->second == handler) {
            m_registry.erase(it);
        }
    }

    bool IsInitialised() const override { return m_initialised; }

    void Dispatch(srtp_t session, int event) {
        // Held during the callback as well, so UnregisterEventHandler on another thread waits
        // until it has returned. A context therefore cannot be destroyed while its event is being
        // handled.
        std::lock_guard<std::recursive_mutex> lock(m_registryLock);
        auto it = m_registry.find(session);
        // The range test makes the cast below valid. It relies on SRTPStreamEvent using the same
        // numbers as libsrtp's events, with PacketIndexLimit as the highest.
        if (it != m_registry.end() && event >= 0 &&
            event <= static_cast<int>(SRTPStreamEvent::PacketIndexLimit)) {
            it->second->OnSRTPStreamEvent(static_cast<SRTPStreamEvent>(event));
        }
    }

private:
    zor::log::Category* m_log;
    bool m_initialised = false;
    // Re-entrant: an event handler may register or unregister from its call.
    std::recursive_mutex m_registryLock;
    // Does not own the handlers; each must unregister before it is destroyed.
    std::map<srtp_t, SRTPStreamEventHandler*> m_registry;
};

// Runs inside libsrtp on a media thread; nothing may escape into C.
void OnLibsrtpEvent(srtp_event_data_t* data) noexcept {
    try {
        if (data == nullptr) {
            return;
        }
        // The reference is copied under the lock and used after its release. The handler stays
        // alive even if ReleaseInstance runs meanwhile, and the callback may call GetInstance
        // without a deadlock.
        std::shared_ptr<SRTPHandler> instance;
        {
            std::lock_guard<std::mutex> lock(g_instanceLock);
            instance = g_instance;
        }
        // Without a current instance the event is dropped.
        if (auto* handler = dynamic_cast<ConcreteSRTPHandler*>(instance.get())) {
            handler->Dispatch(data->session, static_cast<int>(data->event));
        }
    } catch (...) {
    }
}

}  // namespace

std::shared_ptr<SRTPHandler> SRTPHandler::GetInstance() {
    std::lock_guard<std::mutex> lock(g_instanceLock);
    if (!g_instance) {
        // An instance whose srtp_init failed is kept too, so contexts created with it stay invalid
        // until ReleaseInstance drops it.
        g_instance = std::make_shared<ConcreteSRTPHandler>();
    }
    return g_instance;
}

// Contexts created earlier hold their own reference to the old handler and go on working. If
// GetInstance makes a new handler meanwhile, that one finds the user count above zero and skips
// srtp_init.
void SRTPHandler::ReleaseInstance() {
    std::shared_ptr<SRTPHandler> released;
    {
        std::lock_guard<std::mutex> lock(g_instanceLock);
        released.swap(g_instance);
    }
    // The last holder shuts libsrtp down, outside the instance lock.
}

// --- the context ---

SRTPContext::SRTPContext(std::shared_ptr<const zor::sip::SRTPProfile> profile, Direction direction)
    : m_profile(std::move(profile)),
      m_direction(direction),
      m_log(&zor::log::Category::GetInstance("EncryptionLib.SRTPContext")),
      m_handler(SRTPHandler::GetInstance()) {
    // Each early return in this constructor leaves the context without a session, which Create
    // turns into a null result.
    if (!m_handler->IsInitialised()) {
        m_log->Error("SRTP context not created: the SRTP library is not initialised");
        return;
    }
    if (!m_profile || !m_profile->key) {
        m_log->Error("SRTP context not created: the profile has no key");
        return;
    }
    srtp_policy_t policy;
    // Zeroed so that the policy fields not set below, such as the link to a next policy, are null
    // when srtp_create reads them.
    std::memset(&policy, 0, sizeof policy);
    // A wildcard policy: libsrtp sets up a stream for each SSRC as it first appears, so the value
    // field is not used.
    policy.ssrc.type = direction == Inbound ? ssrc_any_inbound : ssrc_any_outbound;
    policy.ssrc.value = 0;
    // RTCP keeps the default 80-bit tag even when the suite gives RTP a 32-bit one.
    srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
    if (!SetRtpPolicy(m_profile->suite, policy.rtp)) {
        m_log->Error("SRTP context not created: unsupported suite \"%s\"",
                     m_profile->suite.c_str());
        return;
    }
    policy.window_size = kWindowSize;
    // Lets libsrtp accept an index it has already sent, as a retransmission needs. Protect narrows
    // this to identical payloads, because the cipher would use the same key stream for both
    // packets.
    policy.allow_repeat_tx = 1;

    unsigned long length = 0;
    // The profile returns a new array that this context owns, and writes its size to length.
    std::unique_ptr<unsigned char[]> key(m_profile->key->getKey(length));
    if (key == nullptr || length != kSRTPKeyAndSaltLength) {
        zor::base::SecureWipe(key.get(), length);
        m_log->Error("SRTP context not created: the key is not %u bytes of key and salt",
                     kSRTPKeyAndSaltLength);
        return;
    }
    policy.key = key.get();
    srtp_t session = nullptr;
    const srtp_err_status_t status = srtp_create(&session, &policy);
    // Wiped whether or not srtp_create succeeded. libsrtp has derived its session keys by now and
    // does not need the master key again.
    zor::base::SecureWipe(key.get(), length);
    if (status != srtp_err_status_ok || session == nullptr) {
        m_log->Error("srtp_create failed: code=%d", static_cast<int>(status));
        if (session != nullptr) {
            srtp_dealloc(session);
        }
        return;
    }
    m_session = session;
    // Comes after m_session is set, because the registry files the handler under its session.
    m_handler->RegisterEventHandler(this);
}

SRTPContext::~SRTPContext() {
    if (m_session != nullptr) {
        // Unregistered while the session still exists, so no event can reach a dying context and
        // the address cannot be reused while the registry still lists it.
        m_handler->UnregisterEventHandler(this);
        srtp_dealloc(m_session);
    }
}

std::shared_ptr<SRTPContext> SRTPContext::Create(
    std::shared_ptr<const zor::sip::SRTPProfile> profile, Direction direction) {
    auto context = std::make_shared<SRTPContext>(std::move(profile), direction);
    if (!context->IsValid()) {
        return nullptr;
    }
    return context;
}

// Finds the record of an SSRC or adds an empty one. The caller must hold m_lock, since this const
// method can change m_sent.
SRTPContext::SentIndexes& SRTPContext::IndexesOf(std::uint32_t ssrc) const {
    for (SentIndexes& s : m_sent) {
        if (s.ssrc == ssrc) {
            return s;
        }
    }
    SentIndexes& s = m_sent.emplace_back();
    s.ssrc = ssrc;
    // Slots store the index plus one, so zero means unused and a real index 0 can be told from an
    // empty slot.
    s.slots.assign(kWindowSize, {0, 0});
    return s;
}

bool SRTPContext::Protect(bool rtcp, void* data, unsigned long& length) const {
    // Leaves headroom so that the size still fits an int after libsrtp has added its trailer. The
    // caller's buffer must also have room for that trailer beyond length.
    if (m_session == nullptr || data == nullptr || length > INT_MAX - kRtcpPadding) {
        return false;
    }
    auto* bytes = static_cast<unsigned char*>(data);
    std::lock_guard<std::mutex> lock(m_lock);
    // The index the sender is about to use again, and what it carried.
    SentIndexes* sent = nullptr;
    std::uint64_t index = 0;
    std::uint64_t hash = 0;
    RtpHeader header;
    // RTCP, and bytes that are no complete RTP header, skip the repeat check and go straight to
    // libsrtp.
    if (!rtcp && ReadRtpHeader(bytes, length, header)) {
        sent = &IndexesOf(header.ssrc);
        // The first packet of an SSRC takes its sequence number as the index, with a rollover
        // count of zero.
        index = sent->started ? EstimateIndex(sent->highest, header.seq) : header.seq;
        // Must be computed before srtp_protect, which overwrites the payload with its encrypted
        // form.
        hash = PayloadHash(bytes + header.size, length - header.size);
        const auto& slot = sent->slots[index % kWindowSize];
        // Different indexes can share a slot, so the stored value must match exactly: index 5 is
        // stored as 6. The same index with an equal hash is a plain retransmission and passes.
        if (slot.first == index + 1 && slot.second != hash) {
            // Counts every refusal but logs only the first, so a repeating sender does not flood
            // the log.
            if (m_repeatRefusals.fetch_add(1, std::memory_order_relaxed) == 0) {
                m_log->Warn(
                    "Refused to protect again packet index %llu of SSRC %08X with another payload",
                    static_cast<unsigned long long>(index), header.ssrc);
            }
            return false;
        }
    }
    int size = static_cast<int>(length);
    const srtp_err_status_t status =
        rtcp ? srtp_protect_rtcp(m_session, bytes, &size) : srtp_protect(m_session, bytes, &size);
    if (status != srtp_err_status_ok) {
        if (m_log->IsEnabledFor(zor::log::Priority::Debug)) {
            if (rtcp) {
                m_log->Debug("RTCP encryption failed: code=%d (data size=%u)",
                             static_cast<int>(status), static_cast<unsigned>(length));
            } else {
                m_log->Debug("RTP encryption failed: code=%d (data size=%u)",
                             static_cast<int>(status), static_cast<unsigned>(length));
            }
        }
        return false;
    }
    // Recorded only once libsrtp has accepted the packet, so a failed attempt does not claim the
    // index. The highest index moves forward only; a late retransmission leaves the estimate for
    // following packets unchanged.
    if (sent != nullptr) {
        sent->slots[index % kWindowSize] = {index + 1, hash};
        if (!sent->started || index > sent->highest) {
            sent->highest = index;
            sent->started = true;
        }
    }
    length = static_cast<unsigned long>(size);
    return true;
}

bool SRTPContext::Unprotect(bool rtcp, void* data, unsigned long& length) const {
    if (m_session == nullptr || data == nullptr || length > INT_MAX) {
        return false;
    }
    int size = static_cast<int>(length);
    srtp_err_status_t status;
    {
        // The session is shared by the threads that use this context, so the lock covers the
        // libsrtp call; the checks and logging below need no lock.
        std::lock_guard<std::mutex> lock(m_lock);
        status = rtcp ? srtp_unprotect_rtcp(m_session, data, &size)
                      : srtp_unprotect(m_session, data, &size);
    }
    // Decryption strips the trailer, so a result longer than the input is treated as a failure. On
    // failure length keeps its old value.
    if (status != srtp_err_status_ok || size < 0 || static_cast<unsigned long>(size) > length) {
        if (m_log->IsEnabledFor(zor::log::Priority::Debug)) {
            if (rtcp) {
                m_log->Debug("RTCP decryption failed: code=%d (data size=%u)",
                             static_cast<int>(status), static_cast<unsigned>(length));
            } else {
                m_log->Debug("RTP decryption failed: code=%d (data size=%u)",
                             static_cast<int>(status), static_cast<unsigned>(length));
            }
        }
        return false;
    }
    length = static_cast<unsigned long>(size);
    return true;
}

// Works in place: on success length grows by the trailer, and on failure it is unchanged.
bool SRTPContext::encrypt_rtp(void* data, unsigned long& length) const {
    return Protect(false, data, length);
}

bool SRTPContext::encrypt_rtcp(void* data, unsigned long& length) const {
    return Protect(true, data, length);
}

bool SRTPContext::decrypt_rtp(void* data, unsigned long& length) const {
    return Unprotect(false, data, length);
}

bool SRTPContext::decrypt_rtcp(void* data, unsigned long& length) const {
    return Unprotect(true, data, length);
}

// libsrtp raises events from within its own calls, while Protect or Unprotect holds m_lock. That
// mutex is not recursive, so this method must not take it or call back into either of them.
void SRTPContext::OnSRTPStreamEvent(SRTPStreamEvent event) {
    if (const char* text = EventText(event)) {
        m_log->Error("%s", text);
    }
}

}  // namespace zor::encryption
