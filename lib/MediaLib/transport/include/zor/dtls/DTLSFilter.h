#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zor/base/SafetyFlag.h"
#include "zor/dtls/DtlsTypes.h"
#include "zor/medialib/Filter.h"
#include "zor/medialib/Pins.h"
#include "zor/net/inet_address.h"
#include "zor/sip/TLSProfile.h"

struct ssl_st;
struct ssl_ctx_st;
struct bio_st;
struct x509_store_ctx_st;

namespace zor::log {
class Category;
}
namespace zor::net {
class IOChannelDispatcher;
}
namespace zor::base {
class Timer;
}

namespace zor::dtls {

struct DtlsHandshakingHandler;
class DtlsHandshakingHandlers;
class DTLSFilterRx;

// The transmit twin: the way out for the records the receive filter makes;
// forwards everything unchanged.
class DTLSFilterTx : public zor::medialib::Filter, public zor::medialib::IDataPinOwner {
public:
    explicit DTLSFilterTx(const std::string& name);
    ~DTLSFilterTx() override;

    const char* GetFilterName() const override { return "DTLSFilterTx"; }

    zor::medialib::Error OnData(void* data, std::size_t size,
                                const zor::net::ConnectionDesc& connection);
    zor::medialib::Error OnData(zor::medialib::IDataPin* pin, void* data, std::size_t size,
                                const zor::net::ConnectionDesc& connection) override;

    zor::medialib::DataPin in_pin{this};
    zor::medialib::DataOutputPin out_pin{this};
};

// The OpenSSL connection object of one attempt with the context it was made
// from; posted work holds copies so the filter may drop its own.
struct DtlsSslRef {
    std::shared_ptr<ssl_st> ssl;
    std::shared_ptr<ssl_ctx_st> ctx;
};

// The receive filter of one component of a UDP media path: takes the DTLS
// records of that component's remote address out of the datagram stream
// (RFC 5764 section 5.1.2), runs the DTLS 1.2 handshake over a datagram BIO
// of its own, checks the peer certificate against the signalled fingerprint
// and exports the SRTP keys (RFC 5764 section 4.2).
//
// Threads: OnData runs on the receive threads; it queues records without a
// lock and posts work. All OpenSSL work (handshake, staged steps, the BIO,
// the callbacks, the export) runs on the handlers' dispatcher, where enable
// and handshake are called too.
class DTLSFilterRx : public zor::medialib::Filter, public zor::medialib::IReceivedDataPinOwner {
public:
    static constexpr unsigned SSL3_COOKIE_LENGTH = 32;
    // Records queued for the handshake; further ones are dropped and counted.
    static constexpr std::uint32_t kMaxQueuedDatagrams = 64;

    DTLSFilterRx(const std::string& name, DTLSFilterTx* tx, DtlsComponentType component);
    ~DTLSFilterRx() override;

    const char* GetFilterName() const override { return "DTLSFilterRx"; }

    // Set by the graph; without it every attempt ends DTLS_IOCHAN_NOT_ATTACHED.
    void SetDispatcher(std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher);

    // Takes the handlers, a copy of our credentials and the component's
    // remote address from the stream's DTLS record; empties the queue.
    void enable(const std::shared_ptr<DtlsHandshakingHandlers>& handlers);
    void disable();
    // Runs one attempt; the handler comes back through a delivery.
    void handshake(std::unique_ptr<DtlsHandshakingHandler> handler);

    zor::medialib::Error OnData(void* data, std::size_t size,
                                const zor::medialib::packet_ext_info& info,
                                const zor::net::ConnectionDesc& connection);
    zor::medialib::Error OnData(zor::medialib::IReceivedDataPin* pin, void* data, std::size_t size,
                                const zor::medialib::packet_ext_info& info,
                                const zor::net::ConnectionDesc& connection) override;

    bool enabled() const { return _session.load(std::memory_order_acquire) != nullptr; }
    DtlsComponentType component() const { return _component; }
    // Records dropped because the queue was full.
    std::uint64_t overflow_drops() const { return _overflow.load(std::memory_order_relaxed); }
    // DTLS-range datagrams dropped for coming from another address.
    std::uint64_t foreign_drops() const { return _foreign.load(std::memory_order_relaxed); }
    std::uint32_t queued() const { return _queued.load(std::memory_order_acquire); }

    // The first ClientHello of a handshake (no cookie yet), RFC 6347
    // section 4.2.1: what the waiting side takes as the peer's probe.
    static bool IsFirstClientHello(const std::uint8_t* data, std::size_t size);
    // The RFC 5764 demultiplexing rule: 20..63 is DTLS; 13 bytes at least.
    static bool IsDtlsRecord(const std::uint8_t* data, std::size_t size);

    zor::medialib::ReceivedDataPin in_pin{this};
    zor::medialib::ReceivedDataOutputPin out_pin{this};

    // --- reached from the OpenSSL callbacks ---
    struct ChannelContext;
    int BioRead(ChannelContext& context, char* buffer, int length);
    int BioWrite(ChannelContext& context, const char* buffer, int length);
    long BioCtrl(ChannelContext& context, int command, long number, void* pointer);
    int VerifyCertificate(ChannelContext& context, x509_store_ctx_st* store);
    int GenerateCookie(ChannelContext& context, unsigned char* cookie, unsigned* length);
    int VerifyCookie(ChannelContext& context, const unsigned char* cookie, unsigned length);

private:
    // What enable set; swapped atomically, read by the receive threads.
    struct Session {
        std::shared_ptr<DtlsHandshakingHandlers> handlers;
        zor::net::inet_address remote;
        bool client = false;
    };
    struct Node {
        std::vector<std::uint8_t> data;
        Node* next = nullptr;
    };

    void OnStagingTimerExpired();
    void notifyOnHandshaked(const zor::net::ConnectionDesc& connection);
    void notifyOnStaged();
    // A staged step for the current connection object, if there is one.
    void StageCurrent();
    static void RunStagedStep(const DtlsSslRef& ref);
    bool InitOpenSSL(std::unique_ptr<DtlsHandshakingHandler>& handler);
    int HandshakingStage(ChannelContext& context);
    void ProcessHandshakingResults(ChannelContext& context, int ret);
    // Wakes the staged steps when OpenSSL's retransmission time is due; the
    // result of DTLSv1_get_timeout.
    long ArmStagingTimer(ChannelContext& context);
    int ExportKeyingMaterial(DtlsHandshakingHandler& handler);
    void DeliverFrom(ChannelContext& context);
    void Deliver(std::unique_ptr<DtlsHandshakingHandler> handler);
    void DumpErrors();

    void Push(const std::uint8_t* data, std::size_t size);
    bool Pop(std::vector<std::uint8_t>& out);
    // Empties the queue; keeps the latest first ClientHello when asked.
    void EmptyQueue(bool keepLatestHello);

    std::shared_ptr<zor::net::IOChannelDispatcher> _dispatcher;
    DTLSFilterTx* _tx;
    const DtlsComponentType _component;
    std::atomic<std::shared_ptr<const Session>> _session;
    // The OpenSSL objects and cookies, used on the handlers' dispatcher; the
    // mutex only covers disable from the graph's thread.
    mutable std::mutex _ssl_mutex;
    std::shared_ptr<ssl_ctx_st> _ssl_ctx;
    DtlsSslRef _ssl;
    zor::sip::TLSProfile _credentials;
    std::map<const DtlsHandshakingHandler*, std::vector<std::uint8_t>> _cookies;
    std::shared_ptr<zor::base::Timer> _staging_timer;

    std::atomic<Node*> _incoming{nullptr};
    std::deque<std::vector<std::uint8_t>> _private;  // the consumer's side
    std::atomic<std::uint32_t> _queued{0};
    std::atomic<std::uint64_t> _overflow{0};
    std::atomic<std::uint64_t> _foreign{0};

    std::unique_ptr<zor::log::Category> _log;
    zor::base::SafetyFlag m_safety;
};

}  // namespace zor::dtls
