/*
 * Runs a DTLS handshake on a media connection's own datagram path and derives SRTP keys from it.
 * The receive filter lets media through, queues the peer's DTLS records and posts steps; a step
 * calls SSL_connect or SSL_accept, whose custom BIO reads that queue and writes through the
 * transmit twin. A session from enable must exist before handshake, which builds the connection
 * and takes the first step; records and a timer drive the rest. The attempt's handler lives in the
 * connection's context until its result is delivered. _ssl_mutex is not held during a step, since
 * callbacks lock it themselves.
 */
#include "zor/dtls/DTLSFilter.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/srtp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "zor/base/Ascii.h"
#include "zor/base/Random.h"
#include "zor/base/SecureWipe.h"
#include "zor/base/Timer.h"
#include "zor/dtls/DtlsHandshakingHandlers.h"
#include "zor/dtls/DtlsStream.h"
#include "zor/endpoint/Stream.h"
#include "zor/log/Category.h"
#include "zor/net/Certificate.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SRTPKey.h"

namespace zor::dtls {

using zor::medialib::Error;

// The BIO's data and the connection's application data at index 0: how every
// OpenSSL callback finds the filter and the attempt. Owned by its connection
// object.
struct DTLSFilterRx::ChannelContext {
    DTLSFilterRx* filter;
    // Tells whether the filter still exists. It must be checked before the raw filter pointer is
    // used, because a posted step can keep the connection alive longer than the filter.
    zor::base::SafetyFlag::Token alive;
    // Null once the result has been delivered. Steps, writes and cookie callbacks take that as the
    // end of the attempt.
    std::unique_ptr<DtlsHandshakingHandler> handler;
    // A plain back pointer: the connection owns this context, so an owning pointer here would be a
    // cycle.
    SSL* ssl = nullptr;
};

namespace {

constexpr int kMtu = 1400;
constexpr int kMtuOverhead = 28;
constexpr const char kCipherList[] =
    "DEFAULT:!NULL:!aNULL:!SHA256:!SHA384:!aECDH:!AESGCM+AES256:!aPSK";
constexpr const char kSrtpProfiles[] = "SRTP_AES128_CM_SHA1_32:SRTP_AES128_CM_SHA1_80";
constexpr const char kExporterLabel[] = "EXTRACTOR-dtls_srtp";

DTLSFilterRx::ChannelContext* ContextOf(BIO* bio) {
    return bio ? static_cast<DTLSFilterRx::ChannelContext*>(BIO_get_data(bio)) : nullptr;
}
DTLSFilterRx::ChannelContext* ContextOf(const SSL* ssl) {
    return ssl ? static_cast<DTLSFilterRx::ChannelContext*>(SSL_get_ex_data(ssl, 0)) : nullptr;
}
// A context whose filter still exists.
DTLSFilterRx::ChannelContext* LiveContext(DTLSFilterRx::ChannelContext* context) {
    // The callbacks look contexts up through this check, so a late call from OpenSSL fails instead
    // of reaching a destroyed filter.
    return context && context->alive.IsAlive() ? context : nullptr;
}

// Removes the context from its connection object and frees it.
void DetachContext(SSL* ssl) {
    // Both links are cut before the delete, so a later lookup through the connection or its BIO
    // finds null. Clearing the read BIO is enough because InitOpenSSL installs one BIO for both
    // directions. A second call finds no context and deletes null, which is harmless.
    auto* context = ContextOf(ssl);
    SSL_set_ex_data(ssl, 0, nullptr);
    if (BIO* rbio = SSL_get_rbio(ssl)) {
        BIO_set_data(rbio, nullptr);
    }
    delete context;
}

void FreeSsl(SSL* ssl) {
    // The context goes first: SSL_free also releases the BIO, whose callbacks must not find a
    // context that is about to vanish.
    DetachContext(ssl);
    SSL_free(ssl);
}

int channel_bio_create(BIO* bio) {
    // BIO_read and BIO_write refuse a BIO that is not marked initialised. The context is set
    // later, by InitOpenSSL.
    BIO_set_init(bio, 1);
    BIO_set_data(bio, nullptr);
    BIO_clear_flags(bio, ~0);
    return 1;
}

int channel_bio_destroy(BIO* bio) {
    if (bio == nullptr || BIO_get_data(bio) == nullptr) {
        return 0;
    }
    BIO_set_init(bio, 0);
    BIO_set_data(bio, nullptr);
    BIO_clear_flags(bio, ~0);
    return 1;
}

// Like the other callbacks here, this one catches every exception, because none may unwind through
// OpenSSL's C frames. The length test also lets BioRead cast the length to an unsigned type.
int channel_bio_read(BIO* bio, char* buffer, int length) {
    try {
        auto* context = LiveContext(ContextOf(bio));
        if (buffer == nullptr || length <= 0 || context == nullptr) {
            return -1;
        }
        BIO_clear_retry_flags(bio);
        return context->filter->BioRead(*context, buffer, length);
    } catch (...) {
        return -1;
    }
}

int channel_bio_write(BIO* bio, const char* buffer, int length) {
    try {
        auto* context = LiveContext(ContextOf(bio));
        if (buffer == nullptr || length <= 0 || context == nullptr) {
            return -1;
        }
        return context->filter->BioWrite(*context, buffer, length);
    } catch (...) {
        return -1;
    }
}

int channel_bio_puts(BIO* bio, const char* text) {
    // An empty text has length 0 and therefore fails with -1 in channel_bio_write.
    return text ? channel_bio_write(bio, text, static_cast<int>(std::strlen(text))) : -1;
}

long channel_bio_ctrl(BIO* bio, int command, long number, void* pointer) {
    try {
        auto* context = LiveContext(ContextOf(bio));
        if (context == nullptr) {
            return -1;
        }
        if (command == BIO_CTRL_FLUSH) {
            BIO_clear_retry_flags(bio);
        }
        return context->filter->BioCtrl(*context, command, number, pointer);
    } catch (...) {
        return -1;
    }
}

BIO_METHOD* ChannelBioMethod() {
    // Built once, on first use, with thread-safe static initialisation, and shared by the
    // connections of all filters. A failure is remembered as null, and InitOpenSSL then fails on
    // each attempt.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_TYPE_DGRAM, "datagram socket");
        if (m == nullptr) {
            return m;
        }
        if (BIO_meth_set_write(m, channel_bio_write) != 1 ||
            BIO_meth_set_read(m, channel_bio_read) != 1 ||
            BIO_meth_set_puts(m, channel_bio_puts) != 1 ||
            BIO_meth_set_ctrl(m, channel_bio_ctrl) != 1 ||
            BIO_meth_set_create(m, channel_bio_create) != 1 ||
            BIO_meth_set_destroy(m, channel_bio_destroy) != 1) {
            BIO_meth_free(m);
            return static_cast<BIO_METHOD*>(nullptr);
        }
        return m;
    }();
    return method;
}

// OpenSSL passes its own verdict as the first argument. It is ignored, because the signalled
// fingerprint decides and not a chain to a known authority.
int verify_cert(int, X509_STORE_CTX* store) {
    try {
        const int index = SSL_get_ex_data_X509_STORE_CTX_idx();
        if (index < 0) {
            return 0;
        }
        // The store context carries the connection in a slot of its own; the connection leads on
        // to the filter and the attempt.
        auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, index));
        auto* context = LiveContext(ContextOf(ssl));
        if (context == nullptr) {
            return 0;
        }
        return context->filter->VerifyCertificate(*context, store);
    } catch (...) {
        return 0;
    }
}

int generate_cookie(SSL* ssl, unsigned char* cookie, unsigned int* length) {
    try {
        // The context is taken from the read BIO here; InitOpenSSL gives the BIO and the
        // connection the same one.
        auto* context = LiveContext(ContextOf(ssl ? SSL_get_rbio(ssl) : nullptr));
        if (context == nullptr) {
            return 0;
        }
        return context->filter->GenerateCookie(*context, cookie, length);
    } catch (...) {
        return 0;
    }
}

int verify_cookie(SSL* ssl, const unsigned char* cookie, unsigned int length) {
    try {
        auto* context = LiveContext(ContextOf(ssl ? SSL_get_rbio(ssl) : nullptr));
        if (context == nullptr) {
            return 0;
        }
        return context->filter->VerifyCookie(*context, cookie, length);
    } catch (...) {
        return 0;
    }
}

const EVP_MD* DigestOf(zor::encryption::HashFuncTag hash) {
    switch (hash) {
        case zor::encryption::HASH_FUNC_SHA1:
            return EVP_sha1();
        case zor::encryption::HASH_FUNC_SHA224:
            return EVP_sha224();
        case zor::encryption::HASH_FUNC_SHA256:
            return EVP_sha256();
        case zor::encryption::HASH_FUNC_SHA384:
            return EVP_sha384();
        case zor::encryption::HASH_FUNC_SHA512:
            return EVP_sha512();
        case zor::encryption::HASH_FUNC_MD5:
            return EVP_md5();
        default:
            // An unknown or absent hash yields null, and VerifyCertificate then rejects the
            // certificate.
            return nullptr;
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = zor::base::ascii::ToLower(c);
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// RFC 4572 text ("AB:CD:...", either case) to bytes; false when malformed.
bool FingerprintBytes(const std::string& text, std::vector<unsigned char>& out) {
    // For "AB:CD" the pair AB gives 10 * 16 + 11 = 171, the colon is skipped, and CD gives 12 * 16
    // + 13 = 205.
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        if (i + 2 > text.size()) {
            return false;
        }
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        out.push_back(static_cast<unsigned char>(high * 16 + low));
        i += 2;
        if (i < text.size()) {
            // Pairs must be parted by a colon, and a colon must be followed by more text: "ABCD"
            // and "AB:" both fail here.
            if (text[i] != ':' || i + 1 == text.size()) {
                return false;
            }
            ++i;
        }
    }
    // An empty text is malformed too, so it cannot match as a digest of length zero.
    return !out.empty();
}

}  // namespace

// --- transmit twin ---

DTLSFilterTx::DTLSFilterTx(const std::string& filterName) {
    name = zor::log::Category::concat("medialib.dtls", filterName);
    AddPin(IN_PIN_NAME, &in_pin);
    AddPin(OUT_PIN_NAME, &out_pin);
    // Media needs no work on the way out and goes straight on. Handshake records enter through
    // OnData, called by the receive filter's BioWrite, and leave by the same out_pin.
    in_pin.pass_through(&out_pin);
}

DTLSFilterTx::~DTLSFilterTx() = default;

Error DTLSFilterTx::OnData(void* data, std::size_t size,
                           const zor::net::ConnectionDesc& connection) {
    return out_pin.OnData(data, size, connection);
}

Error DTLSFilterTx::OnData(zor::medialib::IDataPin*, void* data, std::size_t size,
                           const zor::net::ConnectionDesc& connection) {
    return OnData(data, size, connection);
}

// --- receive filter ---

DTLSFilterRx::DTLSFilterRx(const std::string& filterName, DTLSFilterTx* tx,
                           DtlsComponentType component)
    : _tx(tx),
      _component(component),
      _log(std::make_unique<zor::log::Category>(
          zor::log::Category::concat("medialib.dtls", filterName))) {
    name = _log->GetFullName();
    AddPin(IN_PIN_NAME, &in_pin);
    AddPin(OUT_PIN_NAME, &out_pin);
    // Without a session every datagram goes on.
    in_pin.pass_through(&out_pin);
}

DTLSFilterRx::~DTLSFilterRx() {
    // First of all, so that guarded tasks and LiveContext refuse this filter while its members are
    // being taken down.
    m_safety.SetNotAlive();
    _staging_timer.reset();
    {
        std::lock_guard lock(_ssl_mutex);
        // A posted step may still share the connection. In that case it is freed with the last
        // reference, and the dead flag keeps its callbacks out of here.
        _ssl = {};
        _ssl_ctx.reset();
    }
    std::vector<std::uint8_t> discard;
    while (Pop(discard)) {
    }
    // Pop has already taken over the shared stack; this loop frees nodes pushed since then.
    for (Node* n = _incoming.exchange(nullptr); n != nullptr;) {
        Node* next = n->next;
        delete n;
        n = next;
    }
}

void DTLSFilterRx::SetDispatcher(std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher) {
    _dispatcher = std::move(dispatcher);
}

bool DTLSFilterRx::IsDtlsRecord(const std::uint8_t* data, std::size_t size) {
    // A DTLS record header is 13 bytes long. The accepted first bytes, 20 to 63, leave out RTP and
    // RTCP, whose version 2 makes the first byte at least 128. A handshake record starts with 22.
    return size >= 13 && data[0] >= 20 && data[0] <= 63;
}

bool DTLSFilterRx::IsFirstClientHello(const std::uint8_t* d, std::size_t size) {
    const auto dtls = [](std::uint8_t minor) { return minor == 0xFD || minor == 0xFF; };
    // The offsets add up as 13 bytes of record header, 12 of handshake header, 2 of version, 32 of
    // random and 1 of session id length, which is 60. With an empty session id, byte 60 is the
    // cookie length, and 0 marks a hello sent before any cookie was received.
    return size > 60 && d[0] == 22 && d[1] == 0xFE && dtls(d[2]) && d[13] == 1 && d[25] == 0xFE &&
           dtls(d[26]) && d[60] == 0;
}

// --- the queue: many producers, one consumer ---

void DTLSFilterRx::Push(const std::uint8_t* data, std::size_t size) {
    // The slot is claimed before the test, so concurrent producers cannot pass the limit together.
    // fetch_add returns the old count: if that already equals the limit, the claim is undone and
    // the datagram is dropped and counted.
    if (_queued.fetch_add(1, std::memory_order_acq_rel) >= kMaxQueuedDatagrams) {
        _queued.fetch_sub(1, std::memory_order_acq_rel);
        _overflow.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    auto* node = new Node{std::vector<std::uint8_t>(data, data + size), nullptr};
    node->next = _incoming.load(std::memory_order_relaxed);
    // A failed exchange writes the current head into node->next, so the loop only has to try
    // again. The release order pairs with the acquire in Pop and makes the node's contents visible
    // there.
    while (!_incoming.compare_exchange_weak(node->next, node, std::memory_order_release,
                                            std::memory_order_relaxed)) {
    }
}

// Must not run in two threads at once, because _private has no lock.
bool DTLSFilterRx::Pop(std::vector<std::uint8_t>& out) {
    if (_private.empty()) {
        // Taking the whole stack in one exchange avoids unlinking single nodes while producers
        // push. After pushes A, B, C the stack reads C, B, A, and push_front turns it back into A,
        // B, C.
        Node* list = _incoming.exchange(nullptr, std::memory_order_acquire);
        // The stack holds the newest first; the private list is in arrival order.
        while (list != nullptr) {
            Node* next = list->next;
            _private.push_front(std::move(list->data));
            delete list;
            list = next;
        }
    }
    if (_private.empty()) {
        return false;
    }
    out = std::move(_private.front());
    _private.pop_front();
    // The slot is freed when a datagram leaves the private list, so _queued covers both lists.
    _queued.fetch_sub(1, std::memory_order_acq_rel);
    return true;
}

// Drops what is queued, except for the newest first ClientHello if asked to keep it. From hello 1,
// another record and hello 2, just hello 2 remains.
void DTLSFilterRx::EmptyQueue(bool keepLatestHello) {
    std::vector<std::uint8_t> datagram;
    std::vector<std::uint8_t> hello;
    while (Pop(datagram)) {
        if (keepLatestHello && IsFirstClientHello(datagram.data(), datagram.size())) {
            hello = std::move(datagram);
        }
    }
    if (!hello.empty()) {
        // Pop has already given back this datagram's slot, so it is claimed again to keep the
        // count right.
        _queued.fetch_add(1, std::memory_order_acq_rel);
        _private.push_back(std::move(hello));
    }
}

// --- receive path ---

Error DTLSFilterRx::OnData(zor::medialib::IReceivedDataPin*, void* data, std::size_t size,
                           const zor::medialib::packet_ext_info& info,
                           const zor::net::ConnectionDesc& connection) {
    return OnData(data, size, info, connection);
}

Error DTLSFilterRx::OnData(void* data, std::size_t size, const zor::medialib::packet_ext_info& info,
                           const zor::net::ConnectionDesc& connection) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Media is told apart by its first byte before the session is loaded.
    if (bytes == nullptr || !IsDtlsRecord(bytes, size)) {
        return out_pin.OnData(data, size, info, connection);
    }
    // One load serves the whole call: the shared pointer keeps this session valid even if disable
    // replaces it meanwhile.
    auto session = _session.load(std::memory_order_acquire);
    if (!session) {
        return out_pin.OnData(data, size, info, connection);
    }
    // A session without handlers swallows DTLS records, while media still passes.
    if (!session->handlers) {
        return Error::Success;
    }
    // Only the component's signalled peer may feed the handshake.
    if (!(connection.remote == session->remote)) {
        _foreign.fetch_add(1, std::memory_order_relaxed);
        return Error::Success;
    }
    // Queued before anything is posted, so that the step or the handshake started below finds the
    // record.
    Push(bytes, size);
    _log->Trace("%s: stored %u bytes to _data_sink", "OnData", static_cast<unsigned>(size));
    // On the waiting side the first ClientHello is what announces the peer. handshake later keeps
    // this datagram in the queue, and the first SSL_accept reads it.
    if (!session->client && IsFirstClientHello(bytes, size)) {
        notifyOnHandshaked(connection);
        // A repeated first ClientHello (our answer was lost) must also reach
        // an attempt already waiting; without one the staged step does
        // nothing.
    }
    if (auto* dispatcher = session->handlers->dispatcher()) {
        // The step runs on the handlers' dispatcher, not in the receiving thread. The guard ties
        // the task to the filter's alive flag.
        dispatcher->Post(m_safety.Guard([this] { StageCurrent(); }));
    }
    return Error::Success;
}

void DTLSFilterRx::notifyOnHandshaked(const zor::net::ConnectionDesc& connection) {
    _log->Trace("notifyOnHandshaked");
    auto session = _session.load(std::memory_order_acquire);
    if (!session || !session->handlers || session->handlers->dispatcher() == nullptr) {
        return;
    }
    DtlsPacketIOState probe(_component, connection);
    // The task captures the handlers and a copy of the probe but not the filter, so it does not
    // depend on the filter's lifetime. active is asked when the task runs, since the handlers may
    // have been switched off by then.
    session->handlers->dispatcher()->Post([handlers = session->handlers, probe] {
        if (handlers->active()) {
            handlers->OnHandshaked(probe);
        }
    });
}

void DTLSFilterRx::StageCurrent() {
    DtlsSslRef ref;
    {
        std::lock_guard lock(_ssl_mutex);
        // Copied under the lock and used outside it. The copy keeps the connection from being
        // freed during the step, and the step's callbacks can take _ssl_mutex themselves.
        ref = _ssl;
    }
    if (ref.ssl) {
        RunStagedStep(ref);
    }
}

void DTLSFilterRx::notifyOnStaged() {
    auto session = _session.load(std::memory_order_acquire);
    DtlsSslRef ref;
    {
        std::lock_guard lock(_ssl_mutex);
        ref = _ssl;
    }
    if (!session || !session->handlers || session->handlers->dispatcher() == nullptr || !ref.ssl) {
        return;
    }
    // The task holds the connection and its SSL_CTX but no filter pointer; RunStagedStep finds the
    // filter through the context, if it still exists.
    session->handlers->dispatcher()->Post([ref] { RunStagedStep(ref); });
}

// Resumes the handshake where the last step left it: OpenSSL keeps the state in the connection, so
// the same call is repeated until it stops asking for more.
void DTLSFilterRx::RunStagedStep(const DtlsSslRef& ref) {
    auto* context = LiveContext(ContextOf(ref.ssl.get()));
    if (context == nullptr) {
        return;
    }
    DTLSFilterRx& filter = *context->filter;
    // The normal end for a step posted before the result was delivered: DeliverFrom has moved the
    // handler out, so nothing is left to do.
    if (!context->handler || !context->handler->handlers) {
        filter._log->Trace("%s: !dtls_handlers", "operator()");
        return;
    }
    if (!context->handler->handlers->active()) {
        filter._log->Trace("%s: handshaking is not enabled", "operator()");
        return;
    }
    const bool client = context->handler->handlers->client();
    const int ret = client ? SSL_connect(context->ssl) : SSL_accept(context->ssl);
    if (client) {
        filter._log->Trace("%s: SSL_connect returned %d", "operator()", ret);
    } else {
        filter._log->Trace("%s: SSL_accept returned %d", "operator()", ret);
    }
    filter.ProcessHandshakingResults(*context, ret);
}

void DTLSFilterRx::OnStagingTimerExpired() {
    DtlsSslRef ref;
    {
        std::lock_guard lock(_ssl_mutex);
        ref = _ssl;
    }
    auto* context = ContextOf(ref.ssl.get());
    if (context && context->handler && context->handler->handlers &&
        context->handler->handlers->active()) {
        // The timer does not step by itself but posts the step, so that it runs on the same
        // dispatcher as the steps caused by records.
        notifyOnStaged();
    }
}

// --- enable, disable, handshake ---

void DTLSFilterRx::enable(const std::shared_ptr<DtlsHandshakingHandlers>& handlers) {
    _log->Debug("Enable");
    auto session = std::make_shared<Session>();
    session->handlers = handlers;
    // Without a DTLS stream record the any address stays, and OnData compares incoming records
    // with that.
    session->remote = zor::net::inet_address::default_any();
    if (handlers) {
        session->client = handlers->client();
        if (const auto& ours = handlers->our_credentials()) {
            _credentials = *ours;
        }
        if (const auto& stream = handlers->stream()) {
            if (const auto& record = stream->GetDtlsStream()) {
                // RTP and RTCP have separate addresses, and each component accepts handshake
                // records from its own one.
                session->remote = _component == DTLS_COMPONENT_RTCP ? record->remoteRtcpAddress
                                                                    : record->remoteRtpAddress;
            }
        }
    }
    // Records queued under an earlier session must not reach the new one. The finished session is
    // stored last, so OnData sees either none or a complete one; until then DTLS records still go
    // to out_pin.
    EmptyQueue(false);
    in_pin.pass_through(nullptr);
    _session.store(std::move(session), std::memory_order_release);
}

void DTLSFilterRx::disable() {
    _log->Debug("STOP");
    auto session = _session.exchange(nullptr, std::memory_order_acq_rel);
    in_pin.pass_through(&out_pin);
    DtlsSslRef ref;
    {
        std::lock_guard lock(_ssl_mutex);
        // Taken out under the lock, but the local reference puts off the actual freeing until the
        // lock is released.
        ref = std::move(_ssl);
        _ssl = {};
        _ssl_ctx.reset();
        _cookies.clear();
    }
    if (session && session->handlers && session->handlers->dispatcher() && ref.ssl) {
        // The context is removed on the dispatcher where posted steps run, so it does not
        // disappear under one of them. A step queued behind this task finds no context and
        // returns.
        session->handlers->dispatcher()->Post([ref] { DetachContext(ref.ssl.get()); });
    }
}

void DTLSFilterRx::Deliver(std::unique_ptr<DtlsHandshakingHandler> handler) {
    // Without a session or handlers, PostDelivery gets a null dispatcher and has to accept it.
    auto session = _session.load(std::memory_order_acquire);
    DtlsHandshakingHandlers::PostDelivery(std::move(handler), session && session->handlers
                                                                  ? session->handlers->dispatcher()
                                                                  : nullptr);
}

void DTLSFilterRx::DeliverFrom(ChannelContext& context) {
    if (context.handler) {
        std::lock_guard lock(_ssl_mutex);
        // Cookies are keyed by the handler's address. The entry must go before the handler is
        // given away, or a later handler at the same address would inherit it.
        _cookies.erase(context.handler.get());
    }
    Deliver(std::move(context.handler));
}

// Starts an attempt and takes its first step on the calling thread. It needs an attached
// dispatcher, credentials of both sides and an enabled session; if one is lacking, the handler is
// delivered at once with the matching result.
void DTLSFilterRx::handshake(std::unique_ptr<DtlsHandshakingHandler> handler) {
    _log->Trace("handshake");
    if (!handler) {
        return;
    }
    if (!_dispatcher) {
        _log->Error("%s: DTLS_IOCHAN_NOT_ATTACHED", "handshake");
        handler->result = DTLS_IOCHAN_NOT_ATTACHED;
        Deliver(std::move(handler));
        return;
    }
    const auto& handlers = handler->handlers;
    const auto& peer = handlers ? handlers->peer_credentials() : nullptr;
    const auto& ours = handlers ? handlers->our_credentials() : nullptr;
    if (!peer || peer->hashFunction == zor::encryption::HASH_FUNC_NONE ||
        peer->fingerprint.empty() || !ours ||
        ours->hashFunction == zor::encryption::HASH_FUNC_NONE || ours->fingerprint.empty() ||
        ours->certificate.empty() || ours->privateKey.empty()) {
        _log->Error("%s: DTLS_NO_CREDENTIALS", "handshake");
        // This one result code covers missing credentials on either side.
        handler->result = DTLS_NO_REMOTE_FINGERPRINT;
        Deliver(std::move(handler));
        return;
    }
    auto session = _session.load(std::memory_order_acquire);
    if (!session || !session->handlers) {
        _log->Debug("** trying to send probe while DTLS is disabled");
        handler->result = DTLS_HANDSHAKING_DISABLED;
        Deliver(std::move(handler));
        return;
    }
    // Made at the first handshake that runs on a dispatcher and kept for later attempts. Without a
    // timer, steps come from arriving records alone.
    if (!_staging_timer) {
        if (auto* current = zor::net::IOChannelDispatcher::GetCurrentDispatcher()) {
            _staging_timer = std::make_shared<
                zor::base::MemberFunctionTimer<DTLSFilterRx, &DTLSFilterRx::OnStagingTimerExpired>>(
                *current, this);
        }
    }
    // Records of an earlier attempt are stale; the waiting side keeps the
    // ClientHello that started this one.
    EmptyQueue(!session->client);
    if (!InitOpenSSL(handler)) {
        // On failure InitOpenSSL leaves the handler here or gives it back, so it can still be
        // delivered with the error.
        if (handler) {
            handler->result = DTLS_HANDSHAKING_ERROR;
            Deliver(std::move(handler));
        }
        return;
    }
    DtlsSslRef ref;
    {
        std::lock_guard lock(_ssl_mutex);
        // The local copy keeps the connection from being freed during the first step, even if
        // disable drops the filter's own reference meanwhile.
        ref = _ssl;
    }
    auto* context = ContextOf(ref.ssl.get());
    if (context == nullptr) {
        return;
    }
    const int ret = HandshakingStage(*context);
    ProcessHandshakingResults(*context, ret);
}

int DTLSFilterRx::HandshakingStage(ChannelContext& context) {
    const bool client =
        context.handler && context.handler->handlers && context.handler->handlers->client();
    // The client's first step sends its ClientHello; the server's first step reads the one kept in
    // the queue.
    const int ret = client ? SSL_connect(context.ssl) : SSL_accept(context.ssl);
    if (client) {
        _log->Trace("%s: SSL_connect returned %d", "HandshakingStage", ret);
    } else {
        _log->Trace("%s: SSL_accept returned %d", "HandshakingStage", ret);
    }
    return ret;
}

// Builds a fresh SSL_CTX and connection for one attempt. The handler moves into the connection's
// context, so success leaves the caller's pointer null.
bool DTLSFilterRx::InitOpenSSL(std::unique_ptr<DtlsHandshakingHandler>& handler) {
    _log->Trace("InitOpenSSL");
    const bool client = handler->handlers->client();
    std::shared_ptr<SSL_CTX> ctx(SSL_CTX_new(client ? DTLS_client_method() : DTLS_server_method()),
                                 SSL_CTX_free);
    if (!ctx) {
        _log->Error("SSL_CTX_new failed");
        DumpErrors();
        return false;
    }
    // DTLS 1.2 only.
    if (SSL_CTX_set_min_proto_version(ctx.get(), DTLS1_2_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(ctx.get(), DTLS1_2_VERSION) != 1) {
        _log->Error("cannot pin DTLS 1.2");
        DumpErrors();
        return false;
    }
    {
        const zor::net::Certificate certificate(_credentials.certificate, _credentials.privateKey);
        if (!certificate.IsInitialized() || certificate.GetPrivateKey() == nullptr ||
            SSL_CTX_use_certificate(ctx.get(), certificate.GetX509()) != 1 ||
            SSL_CTX_use_PrivateKey(ctx.get(), certificate.GetPrivateKey()) != 1) {
            _log->Error("cannot configure certificate");
            DumpErrors();
        }
        if (SSL_CTX_check_private_key(ctx.get()) != 1) {
            _log->Error("SSL_CTX_check_private_key failed");
            DumpErrors();
        }
    }
    // The second flag matters on the server side: it turns a client without a certificate away, so
    // both ends have to prove their fingerprint.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, verify_cert);
    SSL_CTX_set_verify_depth(ctx.get(), 4);
    if (SSL_CTX_set_cipher_list(ctx.get(), kCipherList) != 1) {
        _log->Error("SSL_CTX_set_cipher_list failed");
        DumpErrors();
        return false;
    }
    // Returns 0 on success.
    if (SSL_CTX_set_tlsext_use_srtp(ctx.get(), kSrtpProfiles) != 0) {
        _log->Error("SSL_CTX_set_tlsext_use_srtp failed");
        DumpErrors();
        return false;
    }
    // Used in the server role, where SSL_OP_COOKIE_EXCHANGE below makes OpenSSL ask for a cookie
    // before it goes on with a ClientHello.
    SSL_CTX_set_cookie_generate_cb(ctx.get(), generate_cookie);
    SSL_CTX_set_cookie_verify_cb(ctx.get(), verify_cookie);
    // Automatic ECDH curve selection is always on in OpenSSL 3.

    BIO_METHOD* method = ChannelBioMethod();
    BIO* bio = method ? BIO_new(method) : nullptr;
    if (bio == nullptr) {
        _log->Error("BIO_new failed");
        DumpErrors();
        return false;
    }
    SSL* raw = SSL_new(ctx.get());
    if (raw == nullptr) {
        // Until SSL_set_bio the BIO belongs to this function, so the early exits have to free it.
        BIO_free(bio);
        _log->Error("SSL_new failed");
        DumpErrors();
        return false;
    }
    auto* context = new ChannelContext{this, m_safety.GetToken(), std::move(handler), raw};
    if (SSL_set_ex_data(raw, 0, context) != 1) {
        // The handler is rescued before the context is deleted, since the caller still has to
        // deliver it. The connection carries no context yet, so plain SSL_free is enough.
        handler = std::move(context->handler);
        delete context;
        BIO_free(bio);
        SSL_free(raw);
        _log->Error("SSL_set_ex_data failed");
        return false;
    }
    // From here on the deleter frees the context together with the connection.
    std::shared_ptr<SSL> ssl(raw, FreeSsl);
    BIO_set_data(bio, context);
    BIO_clear_flags(bio, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
    // With the same BIO for both directions, SSL_set_bio takes over a single reference, so no
    // extra one is needed.
    SSL_set_bio(raw, bio, bio);  // the connection owns the BIO now
    SSL_set_read_ahead(raw, 1);
    SSL_set_options(raw, SSL_OP_COOKIE_EXCHANGE);
    SSL_set_mode(raw, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);

    // Declared outside the locked block, so the previous connection, with its context and handler,
    // is destroyed after the mutex is released.
    DtlsSslRef previous;
    std::shared_ptr<SSL_CTX> previousCtx;
    {
        std::lock_guard lock(_ssl_mutex);
        previous = std::exchange(_ssl, DtlsSslRef{ssl, ctx});
        previousCtx = std::exchange(_ssl_ctx, ctx);
    }
    return true;
}

// Sets the timer to what is left of OpenSSL's retransmission time. DTLSv1_get_timeout gives 0 when
// no such time is running, and the timer is then left alone.
long DTLSFilterRx::ArmStagingTimer(ChannelContext& context) {
    struct timeval left = {};
    const long result = context.ssl ? DTLSv1_get_timeout(context.ssl, &left) : 0;
    if (result > 0 && _staging_timer) {
        // Rounded up, so the timer never wakes before OpenSSL's time.
        const auto us = static_cast<unsigned long long>(left.tv_sec) * 1000000ULL +
                        static_cast<unsigned long long>(left.tv_usec);
        // With 1 s and 200 us left, (1000200 + 999) / 1000 gives 1001 ms. A time already run out
        // gives 0, which is raised to 1 ms.
        _staging_timer->expires_from_now(std::max(1ULL, (us + 999ULL) / 1000ULL));
    }
    return result;
}

void DTLSFilterRx::DumpErrors() {
    const char* file = nullptr;
    int line = 0;
    // Reads until the thread's error queue is empty. Entries left there would mislead a later
    // SSL_get_error, which looks at the same queue.
    while (const unsigned long code = ERR_get_error_all(&file, &line, nullptr, nullptr, nullptr)) {
        char text[1024];
        ERR_error_string_n(code, text, sizeof text);
        _log->Error("Error string: %s", text);
        _log->Error("Error code = %x, file = %s, line = %d", static_cast<unsigned>(code),
                    file ? file : "", line);
    }
}

void DTLSFilterRx::ProcessHandshakingResults(ChannelContext& context, int ret) {
    _log->Trace("ProcessHandshakingResults");
    // Has to follow the step on the same thread with no other OpenSSL call between, because the
    // answer also depends on that thread's error queue.
    const int code = SSL_get_error(context.ssl, ret);
    switch (code) {
        case SSL_ERROR_NONE:
            if (context.handler) {
                // Keys are exported first: they are written into the handler, which DeliverFrom
                // then moves away.
                ExportKeyingMaterial(*context.handler);
            }
            DeliverFrom(context);
            return;
        case SSL_ERROR_SSL:
            _log->Error("Handshaking error: SSL_ERROR_SSL");
            DumpErrors();
            break;
        // An empty queue does not lead here, because the channel BIO never sets a retry flag; it
        // shows up as SSL_ERROR_SYSCALL. This case ends the attempt with the timeout result.
        case SSL_ERROR_WANT_READ:
            _log->Error("Handshaking error: SSL_ERROR_WANT_READ");
            if (context.handler) {
                context.handler->result = DTLS_HANDSHAKING_TIMEOUT;
            }
            DeliverFrom(context);
            return;
        case SSL_ERROR_WANT_WRITE:
            _log->Error("Handshaking error: SSL_ERROR_WANT_WRITE");
            if (context.handler) {
                context.handler->result = DTLS_HANDSHAKING_TIMEOUT;
            }
            DeliverFrom(context);
            return;
        case SSL_ERROR_WANT_X509_LOOKUP:
            _log->Error("Handshaking error: SSL_ERROR_WANT_X509_LOOKUP");
            break;
        case SSL_ERROR_SYSCALL:
            // The step model: the BIO had nothing more; wait for the next
            // record or OpenSSL's retransmission time.
            _log->Error("Handshaking error: SSL_ERROR_SYSCALL");
            DumpErrors();
            // A step before OpenSSL's retransmission time sets no new timeout:
            // without waking for the rest of it the handshake would stall.
            ArmStagingTimer(context);
            // The one outcome that delivers nothing: the handler stays in the context for the next
            // step.
            return;
        case SSL_ERROR_ZERO_RETURN:
            _log->Error("Handshaking error: SSL_ERROR_ZERO_RETURN");
            DumpErrors();
            break;
        case SSL_ERROR_WANT_CONNECT:
            _log->Error("Handshaking error: SSL_ERROR_WANT_CONNECT");
            break;
        case SSL_ERROR_WANT_ACCEPT:
            _log->Error("Handshaking error: SSL_ERROR_WANT_ACCEPT");
            break;
        default:
            _log->Error("Handshaking error: %d", code);
            DumpErrors();
            break;
    }
    // The cases that break out of the switch end the attempt here with the general error.
    if (context.handler) {
        context.handler->result = DTLS_HANDSHAKING_ERROR;
    }
    DeliverFrom(context);
}

int DTLSFilterRx::ExportKeyingMaterial(DtlsHandshakingHandler& handler) {
    _log->Trace("ExportKeyingMaterial");
    constexpr unsigned long kLength = 2 * zor::sip::SRTPKey::kDefaultKeyLength;
    unsigned char material[kLength] = {};
    DtlsSslRef ref;
    {
        std::lock_guard lock(_ssl_mutex);
        ref = _ssl;
    }
    auto* context = ContextOf(ref.ssl.get());
    // Keys are taken just from the connection that carries this very handler. If a newer attempt
    // has replaced it, nothing is exported.
    SSL* ssl = context && context->handler.get() == &handler ? context->ssl : nullptr;
    if (ssl == nullptr) {
        return -1;
    }
    const SRTP_PROTECTION_PROFILE* selected = SSL_get_selected_srtp_profile(ssl);
    if (selected == nullptr || selected->name == nullptr) {
        return -1;
    }
    // sizeof counts the closing zero, which is not part of the label: 20 - 1 = 19 characters. Zero
    // and negative returns are both failures.
    if (SSL_export_keying_material(ssl, material, kLength, kExporterLabel,
                                   sizeof kExporterLabel - 1, nullptr, 0, 0) <= 0) {
        zor::base::SecureWipe(material);
        return 1;
    }
    // RFC 5764 section 4.2: client key, server key, client salt, server salt.
    // Ours protects what this side sends.
    const bool client = handler.handlers && handler.handlers->client();
    // The client's write key protects what the client sends. A client therefore takes it as its
    // own key and the server's as the peer's; a server does the reverse.
    const auto ours =
        client ? zor::sip::SRTPKey::CLIENT_WRITE_KEY : zor::sip::SRTPKey::SERVER_WRITE_KEY;
    const auto theirs =
        client ? zor::sip::SRTPKey::SERVER_WRITE_KEY : zor::sip::SRTPKey::CLIENT_WRITE_KEY;
    const bool keyed = handler.our_key.assignRfc5764KeyingMaterial(material, kLength, ours) &&
                       handler.peer_key.assignRfc5764KeyingMaterial(material, kLength, theirs);
    // Wiped before the test, so the raw material leaves the stack whether or not the keys were
    // accepted.
    zor::base::SecureWipe(material);
    if (!keyed) {
        return 1;
    }
    handler.profile = selected->name;
    // Set last, when both keys and the profile are in place.
    handler.result = DTLS_SUCCEEDED;
    return 1;
}

// --- callbacks ---

int DTLSFilterRx::BioRead(ChannelContext&, char* buffer, int length) {
    std::vector<std::uint8_t> datagram;
    if (!Pop(datagram)) {
        // Returned without a retry flag, which OpenSSL reports as SSL_ERROR_SYSCALL. That is how a
        // step ends when the queue is empty.
        return -1;
    }
    // One read takes one datagram, as on a UDP socket: bytes beyond the buffer are lost and do not
    // show up in the next read.
    const std::size_t count = std::min(datagram.size(), static_cast<std::size_t>(length));
    std::memcpy(buffer, datagram.data(), count);
    return static_cast<int>(count);
}

int DTLSFilterRx::BioWrite(ChannelContext& context, const char* buffer, int length) {
    // Once the handler has been delivered there is no connection description left, so nothing more
    // is sent for this attempt.
    if (!context.handler || !context.handler->io_state || _tx == nullptr) {
        return -1;
    }
    const auto state = context.handler->io_state;
    (void)_tx->OnData(const_cast<char*>(buffer), static_cast<std::size_t>(length),
                      state->connection);
    // The whole length is reported even if the twin could not send. A lost flight is left to DTLS
    // retransmission, as it would be on the network.
    return length;
}

long DTLSFilterRx::BioCtrl(ChannelContext& context, int command, long, void* pointer) {
    switch (command) {
        case BIO_CTRL_FLUSH:
            // Every record already left through the transmit twin. OpenSSL 3
            // does not move on after a failed flush (it retries the same flush
            // at the next step), so a flush that failed until the handshake is
            // finished would park the handshake after its first flight; the
            // step ends at the read that finds no datagram instead.
            (void)context;
            return 1;
        case BIO_CTRL_DGRAM_QUERY_MTU:
            return kMtu;
        case BIO_CTRL_DGRAM_SET_MTU:
            return 1;
        case BIO_CTRL_DGRAM_SET_NEXT_TIMEOUT: {
            if (!_staging_timer) {
                return -1;
            }
            // The old deadline is dropped first. A null or zero time means that OpenSSL has
            // stopped its timer, and then none is set again.
            _staging_timer->stop();
            const auto* when = static_cast<const struct timeval*>(pointer);
            if (when == nullptr || (when->tv_sec == 0 && when->tv_usec == 0)) {
                return 1;
            }
            // The time passed in is an absolute one, so the remaining time is asked from OpenSSL
            // instead of being computed here.
            return ArmStagingTimer(context);
        }
        case BIO_CTRL_DGRAM_GET_MTU_OVERHEAD:
            return kMtuOverhead;
        default:
            return 0;
    }
}

int DTLSFilterRx::VerifyCertificate(ChannelContext& context, X509_STORE_CTX* store) {
    _log->Trace("verify_cert");
    // Certificates above the peer's own are let through, because the signalled fingerprint belongs
    // to the one at depth 0, which decides.
    if (X509_STORE_CTX_get_error_depth(store) > 0) {
        return 1;
    }
    X509* certificate = X509_STORE_CTX_get_current_cert(store);
    const auto& handlers = context.handler ? context.handler->handlers : nullptr;
    const auto& peer = handlers ? handlers->peer_credentials() : nullptr;
    const EVP_MD* md = peer ? DigestOf(peer->hashFunction) : nullptr;
    std::vector<unsigned char> signalled;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // The digest of the hash the peer signalled, compared as bytes.
    if (certificate && md && FingerprintBytes(peer->fingerprint, signalled) &&
        X509_digest(certificate, md, digest, &size) == 1 && size == signalled.size() &&
        CRYPTO_memcmp(digest, signalled.data(), size) == 0) {
        _log->Trace("accepted peer certificate");
        return 1;
    }
    _log->Error("rejected peer certificate due to mismatched digest");
    return 0;
}

int DTLSFilterRx::GenerateCookie(ChannelContext& context, unsigned char* cookie, unsigned* length) {
    _log->Trace("generate_cookie");
    // OpenSSL's cookie buffer holds DTLS1_COOKIE_LENGTH (255) bytes; the
    // length is an output only.
    if (cookie == nullptr || length == nullptr || !context.handler) {
        return 0;
    }
    std::vector<std::uint8_t> value(SSL3_COOKIE_LENGTH);
    zor::base::Random::strong(value.data(), SSL3_COOKIE_LENGTH);
    try {
        std::lock_guard lock(_ssl_mutex);
        // Stored per attempt under the handler's address. A repeated ClientHello without a cookie
        // gets a new value that replaces the old one, so just the latest cookie verifies.
        _cookies[context.handler.get()] = value;
    } catch (const std::bad_alloc&) {
        _log->Error("memory overload in generate_cookie!");
        return 0;
    }
    std::memcpy(cookie, value.data(), SSL3_COOKIE_LENGTH);
    *length = SSL3_COOKIE_LENGTH;
    return 1;
}

int DTLSFilterRx::VerifyCookie(ChannelContext& context, const unsigned char* cookie,
                               unsigned length) {
    _log->Trace("verify_cookie");
    if (cookie == nullptr || length != SSL3_COOKIE_LENGTH) {
        _log->Debug("Unsupported cookies length!");
        return 0;
    }
    std::vector<std::uint8_t> stored;
    {
        std::lock_guard lock(_ssl_mutex);
        auto it = context.handler ? _cookies.find(context.handler.get()) : _cookies.end();
        if (it != _cookies.end()) {
            // Copied so that the comparison runs outside the lock. If no cookie was made for this
            // handler, the copy stays empty and fails the size test below.
            stored = it->second;
        }
    }
    if (stored.size() != SSL3_COOKIE_LENGTH) {
        _log->Debug("Invalid DTLS handler used for handshaking!");
        return 0;
    }
    // CRYPTO_memcmp takes the same time wherever the bytes differ, so the timing does not show how
    // much of a guessed cookie was right.
    return CRYPTO_memcmp(stored.data(), cookie, SSL3_COOKIE_LENGTH) == 0 ? 1 : 0;
}

}  // namespace zor::dtls
