/*
 * Encrypts outgoing and decrypts incoming media packets in place between pins, with one base class
 * per direction and a flag that picks RTP or RTCP. The encrypter holds a single context, which
 * SetContext swaps under the mutex that OnData also takes. The decrypter keeps a list of contexts:
 * PushContext only queues them, and OnData drains that queue before it tries the keys, oldest
 * first. With no key at hand, protection_required() decides whether a packet is dropped or passed
 * on as it is. Dropped packets are counted and answered with Error::NotPassedOn.
 */
#include "zor/medialib/srtp/SRTPFilters.h"

#include "zor/encryption/SRTPContext.h"
#include "zor/log/Category.h"
#include "zor/net/ConnectionDesc.h"

namespace zor::medialib {

using zor::encryption::SRTPContext;

// --- encrypters ---

srtp_base_encrypter_filter::srtp_base_encrypter_filter(const char* category, bool rtcp)
    : m_rtcp(rtcp), m_log(&zor::log::Category::GetInstance(category)) {}

srtp_base_encrypter_filter::~srtp_base_encrypter_filter() = default;

// After the swap the local pointer holds the old context. A null context is valid and leaves the
// filter without a key, so OnData then goes by protection_required().
void srtp_base_encrypter_filter::SetContext(const std::shared_ptr<SRTPContext>& context) {
    std::shared_ptr<SRTPContext> previous = context;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_context.swap(previous);
    // The previous context goes with the lock held, as a packet still being
    // protected with it has finished.
    previous.reset();
}

void srtp_base_encrypter_filter::Reset() {
    SetContext(nullptr);
}

Error srtp_base_encrypter_filter::OnData(IDataPin*, void* data, std::size_t length,
                                         const zor::net::ConnectionDesc& connection) {
    {
        // The lock covers the choice of context and the cipher call but ends before out_pin is
        // called, so a slow receiver does not hold up SetContext.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_context) {
            // Goes in as the plain length and comes back as the protected one. SRTP appends its
            // tag behind the payload, so the caller's buffer needs spare room there.
            unsigned long size = length;
            const bool ok =
                m_rtcp ? m_context->encrypt_rtcp(data, size) : m_context->encrypt_rtp(data, size);
            if (!ok) {
                m_dropped.fetch_add(1, std::memory_order_relaxed);
                if (m_log->IsEnabledFor(zor::log::Priority::Debug)) {
                    m_log->Debug("Failed to encrypt packet: %d B", static_cast<int>(length));
                }
                return Error::NotPassedOn;
            }
            length = size;
        } else if (protection_required()) {
            // Keys are negotiated but not (or no longer) here: send nothing.
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            return Error::NotPassedOn;
        }
    }
    return out_pin.OnData(data, length, connection);
}

SRTPEncrypter::SRTPEncrypter() : srtp_base_encrypter_filter("medialib.rtp.encrypter", false) {}

SRTCPEncrypter::SRTCPEncrypter() : srtp_base_encrypter_filter("medialib.rtcp.encrypter", true) {}

// --- decrypters ---

srtp_base_decrypter_filter::srtp_base_decrypter_filter(const char* prefix, const std::string& name,
                                                       bool rtcp)
    : m_rtcp(rtcp), m_log(std::make_unique<zor::log::Category>(prefix + name)) {}

srtp_base_decrypter_filter::~srtp_base_decrypter_filter() = default;

// Leaves keylist alone, so a key takes effect with the next packet rather than at once. A null
// context is queued as well and stands for the removal of the keys before it.
void srtp_base_decrypter_filter::PushContext(std::shared_ptr<SRTPContext> context) {
    pending_contexts.push(std::move(context));
}

// Reached when there are keys but none opens the packet.
Error srtp_base_decrypter_filter::Drop(std::size_t length) {
    m_dropped.fetch_add(1, std::memory_order_relaxed);
    if (m_rtcp) {
        if (m_log->IsEnabledFor(zor::log::Priority::Debug)) {
            m_log->Debug("Unable to decrypt incoming %u byte SRTCP packet",
                         static_cast<unsigned>(length));
        }
    } else if (m_log->IsEnabledFor(zor::log::Priority::Warn)) {
        m_log->Warn("Unable to decrypt incoming %u byte SRTP packet",
                    static_cast<unsigned>(length));
    }
    stat_pin.OnDroppedEncryptedPackets(1);
    return Error::NotPassedOn;
}

Error srtp_base_decrypter_filter::OnData(IReceivedDataPin*, void* data, std::size_t length,
                                         const packet_ext_info& info,
                                         const zor::net::ConnectionDesc& connection) {
    // Queue order matters: A, null, B leaves just B in keylist, while null, A, B leaves both A and
    // B.
    while (std::shared_ptr<SRTPContext>* pending = pending_contexts.front()) {
        if (*pending) {
            keylist.push_back(std::move(*pending));
        } else {
            keylist.clear();
        }
        pending_contexts.pop();
    }
    if (keylist.empty()) {
        if (protection_required()) {
            // Media before the keys (or after their removal): dropped, and
            // not worth a warning each.
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            if (m_log->IsEnabledFor(zor::log::Priority::Debug)) {
                m_log->Debug("No key yet: dropped incoming %u byte packet",
                             static_cast<unsigned>(length));
            }
            stat_pin.OnDroppedEncryptedPackets(1);
            return Error::NotPassedOn;
        }
        return out_pin.OnData(data, length, info, connection);
    }
    for (std::size_t i = 0; i < keylist.size(); ++i) {
        // Set anew for each key, so a failed attempt cannot hand a changed length to the next one.
        unsigned long size = length;
        const SRTPContext& context = *keylist[i];
        if (!(m_rtcp ? context.decrypt_rtcp(data, size) : context.decrypt_rtp(data, size))) {
            continue;
        }
        if (i != 0) {
            if (m_rtcp) {
                m_log->Debug(
                    "The incoming SRTCP stream has a different key -- removing old keys from the "
                    "keylist");
            } else {
                m_log->Debug(
                    "The incoming SRTP stream has a different key -- removing old keys from the "
                    "keylist");
            }
            // With three keys and i = 2, entries 0 and 1 go and the third becomes entry 0, so
            // later packets open at the first try. The entries shift here, so `context` must not
            // be used after this.
            keylist.erase(keylist.begin(), keylist.begin() + static_cast<std::ptrdiff_t>(i));
        }
        OnDecrypted();
        if (SrtpSourceListener* listener = m_sourceListener.load(std::memory_order_acquire)) {
            listener->OnAuthenticatedSource(connection);
        }
        // The mark goes on a copy because `info` is const; packets passed on without a key keep
        // the flag they came with.
        packet_ext_info opened = info;
        opened.authenticated = true;
        return out_pin.OnData(data, size, opened, connection);
    }
    return Drop(length);
}

SRTPDecrypter::SRTPDecrypter(const std::string& name)
    : srtp_base_decrypter_filter("medialib.rtp.decrypter", name, false) {}

void SRTPDecrypter::OnDecrypted() {
    if (SrtpAckListener* listener = m_ackListener.load(std::memory_order_acquire)) {
        listener->OnIncomingSrtpPacket();
    }
}

SRTCPDecrypter::SRTCPDecrypter(const std::string& name)
    : srtp_base_decrypter_filter("medialib.rtcp.decrypter", name, true) {}

}  // namespace zor::medialib
