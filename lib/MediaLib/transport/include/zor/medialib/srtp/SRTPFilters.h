#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zor/base/non_blocking/queue.h"
#include "zor/medialib/FilterTemplates.h"

namespace zor::encryption {
class SRTPContext;
}

namespace zor::log {
class Category;
}

namespace zor::medialib {

// Told each time the SRTP decrypter has unprotected a packet, while
// subscribed. Not owned; it must outlive its subscription.
class SrtpAckListener {
public:
    virtual void OnIncomingSrtpPacket() = 0;

protected:
    ~SrtpAckListener() = default;
};

// Told the descriptor of each packet a decrypter has authenticated, while
// subscribed: a source known to hold the key (symmetric RTP learns only
// such sources). Called on the receive thread; not owned.
class SrtpSourceListener {
public:
    virtual void OnAuthenticatedSource(const zor::net::ConnectionDesc& connection) = 0;

protected:
    ~SrtpSourceListener() = default;
};

// Each direction of a protection filter is in one of three states:
//   plain    no key and protection not required: packets pass unchanged;
//   pending  no key (never given, or removed) while protection is required:
//            nothing passes (encrypters send nothing, decrypters drop and
//            count);
//   keyed    packets are protected or must authenticate; failures drop.
// set_protection_required picks between plain and pending; it is false at
// construction, as for a session without SRTP.
template <class InPin, class Owner, class OutPin>
class srtp_base_filter : public filter_with_in_out_pins<InPin, Owner, OutPin> {
public:
    srtp_base_filter() : stat_pin(this) { this->AddPin(STAT_PIN_NAME, &stat_pin); }

    // Any thread; takes effect with the next packet.
    void set_protection_required(bool required) {
        m_required.store(required, std::memory_order_release);
    }
    bool protection_required() const { return m_required.load(std::memory_order_acquire); }

    // Packets this filter did not pass on because of protection (no key
    // while required, a failed protect or unprotect).
    std::uint64_t dropped_packets() const { return m_dropped.load(std::memory_order_relaxed); }

protected:
    StatisticsOutputPin stat_pin;
    std::atomic<bool> m_required{false};
    std::atomic<std::uint64_t> m_dropped{0};
};

// The transmit side: protects each packet in place with the context set.
// The packet builders before it leave rtp_padding() / rtcp_padding() bytes
// of room after each packet.
class srtp_base_encrypter_filter : public srtp_base_filter<DataPin, IDataPinOwner, DataOutputPin> {
public:
    ~srtp_base_encrypter_filter() override;

    // Any thread. Replaces the context (empty removes the key); the packet
    // being protected finishes with the key it started with.
    void SetContext(const std::shared_ptr<zor::encryption::SRTPContext>& context);
    // Removes the key.
    void Reset();

    // Sending thread. Success or the output's result; NotPassedOn when the
    // packet was dropped (never sent unprotected).
    Error OnData(IDataPin* pin, void* data, std::size_t length,
                 const zor::net::ConnectionDesc& connection) override;

protected:
    srtp_base_encrypter_filter(const char* category, bool rtcp);

private:
    const bool m_rtcp;
    zor::log::Category* m_log;
    std::mutex m_mutex;  // m_context and the whole protect call
    std::shared_ptr<zor::encryption::SRTPContext> m_context;
};

class SRTPEncrypter final : public srtp_base_encrypter_filter {
public:
    SRTPEncrypter();
    const char* GetFilterName() const override { return "SRTPEncrypter"; }
};

class SRTCPEncrypter final : public srtp_base_encrypter_filter {
public:
    SRTCPEncrypter();
    const char* GetFilterName() const override { return "SRTCPEncrypter"; }
};

// The receive side: opens each packet with the newest key that works. Keys
// arrive through a lock-free queue from any thread; the receive thread alone
// uses the key list.
class srtp_base_decrypter_filter
    : public srtp_base_filter<ReceivedDataPin, IReceivedDataPinOwner, ReceivedDataOutputPin> {
public:
    ~srtp_base_decrypter_filter() override;

    // Any thread, never blocks; takes effect before the next packet. A
    // context is appended to the key list (older keys stay until a packet
    // only the new one opens); an empty pointer drops every key.
    void PushContext(std::shared_ptr<zor::encryption::SRTPContext> context);

    // Any thread; null unsubscribes. Also allowed from inside the call.
    void SubscribeToAuthenticatedSources(SrtpSourceListener* listener) {
        m_sourceListener.exchange(listener, std::memory_order_acq_rel);
    }

    // Receive thread. Success or the output's result; NotPassedOn for a
    // packet dropped (no key while required, or no key opens it), which is
    // also reported on the statistics pin. A passed-on packet that a key
    // opened carries info.authenticated.
    Error OnData(IReceivedDataPin* pin, void* data, std::size_t length, const packet_ext_info& info,
                 const zor::net::ConnectionDesc& connection) override;

    // Keys in the list as of the last packet (receive thread, or tests).
    std::size_t key_count() const { return keylist.size(); }

protected:
    srtp_base_decrypter_filter(const char* prefix, const std::string& name, bool rtcp);

    // Called after each unprotected packet, on the receive thread.
    virtual void OnDecrypted() {}
    // Benches time OnDecrypted alone, as OnData calls it.
    friend struct SrtpDecrypterProbe;

    // Oldest first; receive thread only.
    std::vector<std::shared_ptr<zor::encryption::SRTPContext>> keylist;
    zor::base::non_blocking::queue<std::shared_ptr<zor::encryption::SRTPContext>> pending_contexts;

private:
    Error Drop(std::size_t length);

    const bool m_rtcp;
    std::unique_ptr<zor::log::Category> m_log;
    std::atomic<SrtpSourceListener*> m_sourceListener{nullptr};
};

class SRTPDecrypter final : public srtp_base_decrypter_filter {
public:
    explicit SRTPDecrypter(const std::string& name);
    const char* GetFilterName() const override { return "SRTPDecrypter"; }

    // Any thread; null unsubscribes, a later call replaces the listener.
    // Also allowed from inside the listener's call. Returns 0.
    int SubscribeToSrtpAcknowledgement(SrtpAckListener* listener) {
        m_ackListener.exchange(listener, std::memory_order_acq_rel);
        return 0;
    }

private:
    void OnDecrypted() override;

    std::atomic<SrtpAckListener*> m_ackListener{nullptr};
};

class SRTCPDecrypter final : public srtp_base_decrypter_filter {
public:
    explicit SRTCPDecrypter(const std::string& name);
    const char* GetFilterName() const override { return "SRTCPDecrypter"; }
};

}  // namespace zor::medialib
