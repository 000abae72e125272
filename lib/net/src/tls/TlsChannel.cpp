#include "zor/net/TlsChannel.h"

#include <errno.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <climits>
#include <cstring>
#include <exception>

#include "zor/base/Exception.h"
#include "zor/net/Certificate.h"
#include "zor/net/CertificateAcceptor.h"

namespace zor::net {
namespace {

// No suites without encryption or authentication, no export, RC4, DES,
// 3DES, RC2 or MD5 suites; finite-field Diffie-Hellman after the rest. The
// TLS 1.3 suites are OpenSSL's defaults (all AEAD).
constexpr const char* kCipherList =
    "ALL:!eNULL:!aNULL:!EXPORT:!RC4:!DES:!3DES:!RC2:!MD5:!PSK:!SRP:+kDHE";

int channel_bio_write(BIO* bio, const char* data, int length);
int channel_bio_read(BIO* bio, char* buffer, int size);
int channel_bio_puts(BIO* bio, const char* text);
int channel_bio_gets(BIO* bio, char* buffer, int size);
long channel_bio_ctrl(BIO* bio, int command, long number, void* pointer);
int channel_bio_create(BIO* bio);
int channel_bio_destroy(BIO* bio);

BIO_METHOD* channel_bio_method() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(42 | BIO_TYPE_SOURCE_SINK, "TCP Channel BIO");
        if (m != nullptr) {
            BIO_meth_set_write(m, &channel_bio_write);
            BIO_meth_set_read(m, &channel_bio_read);
            BIO_meth_set_puts(m, &channel_bio_puts);
            BIO_meth_set_gets(m, &channel_bio_gets);
            BIO_meth_set_ctrl(m, &channel_bio_ctrl);
            BIO_meth_set_create(m, &channel_bio_create);
            BIO_meth_set_destroy(m, &channel_bio_destroy);
        }
        return m;
    }();
    return method;
}

TlsChannel* ChannelOf(BIO* bio) {
    return bio ? static_cast<TlsChannel*>(BIO_get_data(bio)) : nullptr;
}

int channel_bio_write(BIO* bio, const char* data, int length) {
    TlsChannel* channel = ChannelOf(bio);
    if (data == nullptr || length <= 0 || channel == nullptr) {
        return 0;
    }
    BIO_clear_retry_flags(bio);
    channel->category().Trace("%s: writing %d bytes", "channel_bio_write", length);
    channel->BIOWrite(data, static_cast<std::size_t>(length));
    return length;
}

int channel_bio_puts(BIO* bio, const char* text) {
    if (text == nullptr || *text == '\0') {
        return 0;
    }
    const std::size_t length = std::strlen(text);
    return channel_bio_write(bio, text, length > INT_MAX ? INT_MAX : static_cast<int>(length));
}

int channel_bio_gets(BIO*, char*, int) {
    return -1;
}

long channel_bio_ctrl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int channel_bio_create(BIO* bio) {
    BIO_set_init(bio, 1);
    BIO_set_data(bio, nullptr);
    BIO_clear_flags(bio, INT_MAX);
    return 1;
}

int channel_bio_destroy(BIO* bio) {
    if (bio == nullptr) {
        return 0;
    }
    BIO_set_init(bio, 0);
    BIO_set_data(bio, nullptr);
    BIO_clear_flags(bio, INT_MAX);
    return 1;
}

const char* ErrorKindText(int kind) {
    switch (kind) {
        case SSL_ERROR_WANT_READ:
            return "SSL_ERROR_WANT_READ";
        case SSL_ERROR_WANT_WRITE:
            return "SSL_ERROR_WANT_WRITE";
        case SSL_ERROR_SSL:
            return "SSL_ERROR_SSL";
        case SSL_ERROR_SYSCALL:
            return "SSL_ERROR_SYSCALL";
        default:
            return "SSL_ERROR_NONE";
    }
}

std::string Join(const std::vector<std::string>& names, const char* separator) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) {
            text += separator;
        }
        text += names[i];
    }
    return text;
}

}  // namespace

// --- the inner channel ---

TlsChannel::Channel::Channel(TlsChannel* owner, socket_type&& socket, const std::string& name)
    : TcpChannel(std::move(socket), name), m_owner(owner) {}

void TlsChannel::Channel::OnHangup() {
    m_owner->OnHangup(this);
}

void TlsChannel::Channel::OnException(const base::Exception& exception) {
    m_owner->OnException(this, exception);
}

void TlsChannel::Channel::OnReadyToRead() {
    // Readable with nothing to read: the peer ended the stream, the socket
    // failed, or an earlier event already took the bytes (the handshake reads
    // through the BIO from other events too). A peek tells them apart.
    bool ended = false;
    try {
        if (TcpChannel::GetReadyToReadSize() == 0) {
            char byte;
            const ssize_t n =
                ::recv(get_socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                return;  // nothing new
            }
            ended = n <= 0;
        }
    } catch (const TcpException&) {
        ended = true;
    }
    if (ended) {
        m_owner->OnEndOfStream(this);
    } else {
        m_owner->OnReadyToRead(this);
    }
}

void TlsChannel::Channel::on_output_queue_empty() {
    m_owner->OnOutputQueueEmpty(this);
}

void TlsChannel::Channel::OnPacketSent() {
    m_owner->OnPacketSent(this);
}

void TlsChannel::Channel::OnConnectionCompletion(CCResult result, int) {
    if (result == Success) {
        m_owner->OnConnected(this);
    } else if (result == LocalError) {
        m_owner->OnFatalError(this);
    } else {
        m_owner->OnConnectionFailed(this);
    }
}

// --- construction ---

void TlsChannel::SslDeleter::operator()(SSL* ssl) const {
    SSL_free(ssl);
}

void TlsChannel::ContextDeleter::operator()(SSL_CTX* context) const {
    SSL_CTX_free(context);
}

TlsChannel::TlsChannel(socket_type&& socket, const std::string& name, ZBuffer initialData,
                       const std::string& remoteDomain, SecurityProtocol protocol,
                       std::shared_ptr<CertificateAcceptor> acceptor,
                       std::shared_ptr<Certificate> certificate)
    : m_category("net.tls", name),
      m_serverRole(socket.is_open()),
      m_readBuffer(std::move(initialData)),
      m_protocol(protocol),
      m_acceptor(std::move(acceptor)),
      m_localCertificate(std::move(certificate)),
      m_remoteDomain(remoteDomain),
      m_pool(base::data_pool::kDefaultBlockSize, base::data_pool::kDefaultMaxFree),
      m_recordPool(kRecordBufferSize, base::data_pool::kDefaultMaxFree) {
    m_category.Debug("%s(%p): incoming TLS connection", "TlsChannel",
                     static_cast<const void*>(this));
    m_channel = std::make_unique<Channel>(this, std::move(socket), name);
    if (m_serverRole) {
        // A client that never completes its handshake does not hold the
        // connection for ever.
        ArmHandshakeTimer(kIncomingHandshakeTime);
        CreateSsl();
        // A quick client can let the handshake finish at its first step; its
        // callbacks reach the derived object only once that exists.
        boost::asio::post(m_channel->get_executor(),
                          m_safety.Guard([this] { ProcessChannelState(); }));
    } else {
        m_state = TCS_CONNECTING;
    }
}

TlsChannel::TlsChannel(SecurityProtocol protocol, std::shared_ptr<CertificateAcceptor> acceptor,
                       std::shared_ptr<Certificate> certificate, const std::string& remoteDomain)
    : m_category("net.tlsdsk"),
      m_socketless(true),
      m_protocol(protocol),
      m_acceptor(std::move(acceptor)),
      m_localCertificate(std::move(certificate)),
      m_remoteDomain(remoteDomain),
      m_pool(base::data_pool::kDefaultBlockSize, base::data_pool::kDefaultMaxFree),
      m_recordPool(kRecordBufferSize, base::data_pool::kDefaultMaxFree) {
    m_category.Debug("%s(%p): TLSDSK connection", "TlsChannel", static_cast<const void*>(this));
}

TlsChannel::~TlsChannel() {
    m_category.Trace("%s(%p): TLS connection destroyed", "~TlsChannel",
                     static_cast<const void*>(this));
    m_safety.SetNotAlive();
    m_handshakeTimer.reset();
    if (m_ssl) {
        if (SSL_is_init_finished(m_ssl.get()) && !m_fatalError) {
            SSL_shutdown(m_ssl.get());  // the close notification joins the inner queue
        }
        ERR_clear_error();
        m_ssl.reset();
    }
    m_context.reset();
    m_output.clear();
    m_channel.reset();
}

// --- context and handshake ---

void TlsChannel::ConstructSslContext() {
    CreateSsl();
    ProcessChannelState();
}

void TlsChannel::CreateSsl() {
    int minimum = TLS1_2_VERSION;
    int maximum = 0;  // the highest the library knows
    const SSL_METHOD* method = m_serverRole ? TLS_server_method() : TLS_client_method();
    switch (m_protocol) {
        case TLSv1_0:
        case TLSv1_1:
            if (m_socketless) {
                minimum = maximum = m_protocol == TLSv1_0 ? TLS1_VERSION : TLS1_1_VERSION;
            } else {
                m_category.Warn("TLS 1.0/1.1 requested, using TLS 1.2 or newer");
            }
            break;
        case TLSv1_2:
            maximum = TLS1_2_VERSION;
            break;
        case TLSvAny:
            break;
        default:
            method = nullptr;
            break;
    }
    std::unique_ptr<SSL_CTX, ContextDeleter> context(method ? SSL_CTX_new(method) : nullptr);
    if (!context || SSL_CTX_set_min_proto_version(context.get(), minimum) != 1 ||
        SSL_CTX_set_max_proto_version(context.get(), maximum) != 1 ||
        SSL_CTX_set_cipher_list(context.get(), kCipherList) != 1) {
        m_category.Error("The creation of a new SSL_CTX object failed");
        log_ssl_errors();
        throw TLSE_CtxCreationFailure(0);
    }
    SSL_CTX* ctx = context.get();
    SSL_CTX_set_options(ctx, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS |
                                 SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    // Ephemeral finite-field groups sized to the certificate's key (RFC 7919).
    SSL_CTX_set_dh_auto(ctx, 1);
    if (m_serverRole) {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    } else {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
            log_ssl_errors();
        }
    }
    ConfigureSslContext(ctx);
    if (m_localCertificate) {
        if (!m_localCertificate->ApplyTo(ctx)) {
            log_ssl_errors();
            throw TLSE_SSLCreationFailure(0);
        }
        if (m_category.IsEnabledFor(log::Priority::Trace)) {
            m_category.Trace("local certificate PEM:\n%s",
                             Certificate::X509ToString(m_localCertificate->GetX509()).c_str());
        }
    }
    std::unique_ptr<SSL, SslDeleter> ssl(SSL_new(ctx));
    BIO* bio = ssl ? createChannelBIO(this) : nullptr;
    if (!ssl || bio == nullptr) {
        m_category.Error("The creation of a new SSL structure failed");
        log_ssl_errors();
        throw TLSE_SSLCreationFailure(0);
    }
    SSL_set_bio(ssl.get(), bio, bio);
    m_context = std::move(context);
    m_ssl = std::move(ssl);
    m_category.Trace("%s: Start TLS handshake", "ConstructSslContext");
    if (m_serverRole) {
        SSL_set_accept_state(m_ssl.get());
    } else {
        SSL_set_connect_state(m_ssl.get());
    }
    m_state = TCS_HANDSHAKING;
}

void TlsChannel::ProcessChannelState() {
    if (!m_ssl || m_state == TCS_DISCONNECTED) {
        return;
    }
    if (SSL_get_shutdown(m_ssl.get()) & SSL_RECEIVED_SHUTDOWN) {
        m_category.Debug("SSL shutdown received");
        m_state = TCS_DISCONNECTED;
        return;
    }
    if (m_state != TCS_HANDSHAKING) {
        return;
    }
    ERR_clear_error();
    errno = 0;
    const int result = SSL_do_handshake(m_ssl.get());
    const int savedErrno = errno;
    if (result == 1) {
        HandshakeFinished();
        return;
    }
    const int kind = SSL_get_error(m_ssl.get(), result);
    switch (kind) {
        case SSL_ERROR_WANT_READ:
            m_category.Trace("%s: TLS handshake want read", "ProcessChannelState");
            return;
        case SSL_ERROR_WANT_WRITE:
            m_category.Trace("%s: TLS handshake want write", "ProcessChannelState");
            return;
        case SSL_ERROR_WANT_X509_LOOKUP:
            m_category.Trace("%s: Try later. SSL_ERROR_WANT_X509_LOOKUP", "ProcessChannelState");
            return;
        case SSL_ERROR_WANT_CONNECT:
            m_category.Trace("%s: BIO not connected, try later", "ProcessChannelState");
            return;
        case SSL_ERROR_WANT_ACCEPT:
            m_category.Trace("%s: TLS connection want accept", "ProcessChannelState");
            return;
        default:
            break;
    }
    m_state = TCS_DISCONNECTED;
    m_fatalError = kind != SSL_ERROR_ZERO_RETURN;
    if (kind == SSL_ERROR_ZERO_RETURN) {
        m_category.Error("%s: TLS connection closed cleanly", "ProcessChannelState");
    } else {
        m_category.Error("%s: TLS connection failed: %x", "ProcessChannelState",
                         static_cast<unsigned>(kind));
    }
    log_ssl_errors();
    if (kind == SSL_ERROR_SYSCALL) {
        if (savedErrno == EAGAIN || savedErrno == EINTR) {
            m_category.Debug("Try later. SSL_ERROR_SYSCALL");
        } else {
            m_category.Debug("Socket error: %x", static_cast<unsigned>(savedErrno));
        }
    }
}

void TlsChannel::HandshakeFinished() {
    m_category.Debug("SSL connection established");
    m_handshakeTimer.reset();
    m_state = TCS_CONNECTED;
    m_remoteCertificate = std::make_shared<Certificate>(m_ssl.get());
    m_category.Info(
        "Remote domain='%s'; remote SSL certificate: issuer='%s' subject='%s' alt_subjects=['%s']",
        m_remoteDomain.c_str(), m_remoteCertificate->GetIssuer().c_str(),
        m_remoteCertificate->GetSubject().c_str(),
        Join(m_remoteCertificate->GetSubjectAltNames(), "'],['").c_str());
    if (!m_remoteDomain.empty()) {
        if (!m_acceptor) {
            m_acceptor = std::make_shared<CertificateAcceptorDefault>();
        }
        const CertificateAcceptor::ErrorCode result =
            m_acceptor->is_host_allowed(m_remoteCertificate, m_remoteDomain);
        log_ssl_errors();
        if (result != CertificateAcceptor::HostMatch) {
            m_category.Error("Host validation failure, error = %d", static_cast<int>(result));
            m_state = TCS_DISCONNECTED;
            return;
        }
    } else {
        log_ssl_errors();
        if (!m_serverRole) {
            // A verified chain says nothing about whom it was issued to: a
            // client needs a name to hold the certificate against.
            m_category.Error("Host validation failure, error = %d",
                             static_cast<int>(CertificateAcceptor::HostMismatch));
            m_state = TCS_DISCONNECTED;
            return;
        }
    }
    const base::SafetyFlag::Token alive = m_safety.GetToken();
    OnConnected();
    if (!alive.IsAlive()) {
        return;
    }
    WriteQueued();
}

// --- handshake timer ---

void TlsChannel::ArmHandshakeTimer(std::chrono::nanoseconds after) {
    if (!m_channel) {
        return;
    }
    auto timer = std::make_shared<DeadlineTimer>(m_channel->get_executor());
    timer->expires_after(after);
    timer->async_wait(m_safety.Guard(
        [this, self = std::weak_ptr<DeadlineTimer>(timer)](const boost::system::error_code& error) {
            if (error) {
                return;
            }
            const std::shared_ptr<DeadlineTimer> current = self.lock();
            if (!current || current != m_handshakeTimer) {
                return;  // replaced or released meanwhile
            }
            OnActivityTimerExpired();
        }));
    m_handshakeTimer = std::move(timer);  // a replaced timer is cancelled with its object
}

std::chrono::nanoseconds TlsChannel::FirstAnswerWait(std::chrono::nanoseconds connectTime) {
    const std::chrono::nanoseconds bound = kConnectHandshakeTime;
    if (connectTime <= std::chrono::nanoseconds::zero()) {
        return kFirstAnswerFloor;
    }
    // Compared before multiplying, so a huge connect time cannot overflow.
    if (connectTime >= (bound - kFirstAnswerFloor) / kFirstAnswerPerConnect) {
        return bound;
    }
    return kFirstAnswerFloor + kFirstAnswerPerConnect * connectTime;
}

void TlsChannel::OnActivityTimerExpired() {
    m_handshakeTimer.reset();
    m_state = TCS_DISCONNECTED;
    if (m_serverRole) {
        m_category.Warn("incoming TLS connection establishing timed out");
        ReportHangup();
    } else {
        m_category.Warn("outgoing TLS connection establishing timed out");
        OnConnectionFailed();
    }
}

// --- reading ---

std::size_t TlsChannel::BIOGetReadyToReadSize() {
    const std::size_t buffered = m_readBuffer.size() - m_readOffset;
    try {
        if (buffered > 0) {
            m_category.Trace("%s: have %u bytes in buffer", "BIOGetReadyToReadSize",
                             static_cast<unsigned>(buffered));
            return buffered + (m_channel && !m_endOfStream ? m_channel->GetReadyToReadSize() : 0);
        }
        if (!m_channel || m_endOfStream) {
            return 0;
        }
        m_readBuffer = m_channel->read_data();
        m_readOffset = 0;
        NoteGreeting(m_readBuffer);
        m_category.Trace("%s: %u bytes ready", "BIOGetReadyToReadSize",
                         static_cast<unsigned>(m_readBuffer.size()));
        return m_readBuffer.size();
    } catch (const TcpException&) {
        m_category.Error("%s: TcpException. Change state to TCS_DISCONNECTED",
                         "BIOGetReadyToReadSize");
        m_state = TCS_DISCONNECTED;
        return m_readBuffer.size() - m_readOffset;
    }
}

void TlsChannel::NoteGreeting(const ZBuffer& received) {
    // A TLS record starts with its content type (20-24, RFC 8446 5.1) and a
    // protocol version of major 3 and minor 0-4.
    for (std::size_t i = 0; i < received.size() && m_greeting == Greeting::Unknown; ++i) {
        const std::uint8_t byte = received.data()[i];
        ++m_greetingLength;
        const bool fits = m_greetingLength == 1   ? byte >= 20 && byte <= 24
                          : m_greetingLength == 2 ? byte == 3
                                                  : byte <= 4;
        if (!fits) {
            m_greeting = Greeting::NotTls;
        } else if (m_greetingLength == 3) {
            m_greeting = Greeting::Tls;
        }
    }
}

std::size_t TlsChannel::BIORead(char* buffer, std::size_t size) {
    const std::size_t buffered = m_readBuffer.size() - m_readOffset;
    const std::size_t count = buffered < size ? buffered : size;
    if (count == 0) {
        return 0;
    }
    std::memcpy(buffer, m_readBuffer.data() + m_readOffset, count);
    m_readOffset += count;
    if (m_readOffset == m_readBuffer.size()) {
        m_readBuffer = ZBuffer();
        m_readOffset = 0;
    }
    // An outgoing handshake that keeps making progress gets more time.
    if (m_state == TCS_HANDSHAKING && m_handshakeTimer && !m_serverRole) {
        ArmHandshakeTimer(kHandshakeProgressTime);
    }
    return count;
}

namespace {

int channel_bio_read(BIO* bio, char* buffer, int size) {
    TlsChannel* channel = ChannelOf(bio);
    if (buffer == nullptr || size <= 0 || channel == nullptr) {
        return 0;
    }
    BIO_clear_retry_flags(bio);
    log::Category& category = channel->category();
    try {
        const std::size_t ready = channel->BIOGetReadyToReadSize();
        if (ready == 0) {
            if (channel->BIOEndOfStream()) {
                return 0;  // the peer is gone: OpenSSL sees the end of the stream
            }
            category.Trace("%s: BIOGetReadyToReadSize() returned 0 (bytes ready)",
                           "channel_bio_read");
            BIO_set_retry_read(bio);
            return -1;
        }
        std::size_t wanted = ready;
        if (ready > static_cast<std::size_t>(size)) {
            category.Trace("%s: read the first %d bytes from %u bytes ready", "channel_bio_read",
                           size, static_cast<unsigned>(ready));
            wanted = static_cast<std::size_t>(size);
        }
        const std::size_t got = channel->BIORead(buffer, wanted);
        if (got == 0) {
            // Only what the inner channel still holds on its socket: later.
            BIO_set_retry_read(bio);
            return -1;
        }
        if (got == static_cast<std::size_t>(size)) {
            category.Trace("%s: %d bytes read", "channel_bio_read", static_cast<int>(got));
        } else {
            category.Trace("%s: %u bytes read of %d bytes requested", "channel_bio_read",
                           static_cast<unsigned>(got), size);
        }
        return static_cast<int>(got);
    } catch (const base::Exception& e) {
        category.Error("%s: %s", "channel_bio_read", e.GetDescription());
    } catch (const std::exception& e) {
        category.Error("%s: %s", "channel_bio_read", e.what());
    }
    return -1;
}

}  // namespace

ZBuffer TlsChannel::read_data() {
    ProcessChannelState();
    if (m_state == TCS_CONNECTED) {
        const int sslPending = SSL_pending(m_ssl.get());
        const std::size_t channelReady = BIOGetReadyToReadSize();
        std::size_t pending =
            static_cast<std::size_t>(sslPending > 0 ? sslPending : 0) + channelReady;
        if (pending == 0 && !m_endOfStream) {
            m_category.Trace("%s: no data", "read_data");
            return ZBuffer();
        }
        if (pending == 0) {
            pending = 1;  // lets OpenSSL see the end of the stream
        }
        if (pending > INT_MAX) {
            pending = INT_MAX;
        }
        m_category.Trace("%s: pending %d bytes (%d ssl, %d channel)", "read_data",
                         static_cast<int>(pending), sslPending, static_cast<int>(channelReady));
        base::data_pool::block block = Allocate(pending);
        ERR_clear_error();
        errno = 0;
        const int result = SSL_read(m_ssl.get(), block.data, static_cast<int>(pending));
        if (m_state == TCS_DISCONNECTED) {
            m_category.Debug("%s: state is TCS_DISCONNECTED [c.2]", "read_data");
            throw HangupEvent();
        }
        if (result > 0) {
            if (static_cast<std::size_t>(result) < pending) {
                m_category.Trace("%s: SSL_read returned %d bytes of %d bytes requested",
                                 "read_data", result, static_cast<int>(pending));
            } else {
                m_category.Trace("%s: SSL_read returned %d bytes", "read_data", result);
            }
            return ZBuffer(std::move(block.holder), block.data, static_cast<std::uint64_t>(result));
        }
        const int kind = SSL_get_error(m_ssl.get(), result);
        switch (kind) {
            case SSL_ERROR_NONE:
            case SSL_ERROR_WANT_READ:
            case SSL_ERROR_WANT_WRITE:
                m_category.Trace("%s: SSL_read() returned %s", "read_data", ErrorKindText(kind));
                return ZBuffer();
            case SSL_ERROR_SSL:
            case SSL_ERROR_SYSCALL:
                // The session is unusable: the read loop reports the hang-up.
                m_category.Warn("%s: SSL_read() returned %s", "read_data", ErrorKindText(kind));
                log_ssl_errors();
                m_fatalError = true;
                m_state = TCS_DISCONNECTED;
                return ZBuffer();
            default:
                m_category.Error("%s: SSL_read() returned %d, error=%d", "read_data", result, kind);
                log_ssl_errors();
                throw TLSE_ReadFailure(kind);
        }
    }
    if (m_state == TCS_DISCONNECTED) {
        m_category.Debug("%s: state is TCS_DISCONNECTED [c.1]", "read_data");
        throw HangupEvent();
    }
    m_category.Error("%s: state is not TCS_CONNECTED", "read_data");
    return ZBuffer();
}

bool TlsChannel::RunReadLoop() {
    const base::SafetyFlag::Token alive = m_safety.GetToken();
    do {
        ProcessChannelState();
        if (!alive.IsAlive()) {
            return false;
        }
        if (m_state == TCS_CONNECTED) {
            OnReadyToRead();
            if (!alive.IsAlive()) {
                return false;
            }
        }
        if (m_state == TCS_DISCONNECTED) {
            ReportHangup();
            return alive.IsAlive();
        }
    } while ((m_ssl && SSL_pending(m_ssl.get()) > 0) || BIOGetReadyToReadSize() != 0);
    return true;
}

void TlsChannel::OnReadyToRead(Channel*) {
    if (!m_ssl) {
        return;
    }
    if (m_state == TCS_DISCONNECTED && m_hangupReported) {
        // The owner has heard of the end; what still arrives is dropped so
        // that a readable socket does not come back for ever.
        m_readBuffer = ZBuffer();
        m_readOffset = 0;
        try {
            m_channel->read_data();
        } catch (const std::exception&) {
        } catch (const base::Exception&) {
        }
        return;
    }
    const base::SafetyFlag::Token alive = m_safety.GetToken();
    try {
        RunReadLoop();
    } catch (const HangupEvent&) {
        if (!alive.IsAlive()) {
            return;
        }
        m_category.Notice("%s: Hangup event caught, channel %s -> %s", "OnReadyToRead",
                          GetLocalName().to_string().c_str(), GetPeerName().to_string().c_str());
        ReportHangup();
    } catch (const base::Exception& e) {
        if (!alive.IsAlive()) {
            return;
        }
        m_category.Notice("%s: exception caught, \"%s\" (%ld), channel  %s -> %s", "OnReadyToRead",
                          e.GetDescription(), static_cast<long>(e.GetCode()),
                          GetLocalName().to_string().c_str(), GetPeerName().to_string().c_str());
        ReportHangup();
    }
}

void TlsChannel::OnEndOfStream(Channel* channel) {
    m_category.Debug("%s: end of stream", "OnEndOfStream");
    m_endOfStream = true;
    const base::SafetyFlag::Token alive = m_safety.GetToken();
    if (m_ssl && m_state != TCS_DISCONNECTED) {
        OnReadyToRead(channel);
        if (!alive.IsAlive()) {
            return;
        }
    }
    if (m_state != TCS_DISCONNECTED || !m_hangupReported) {
        m_state = TCS_DISCONNECTED;
        ReportHangup();
        if (!alive.IsAlive()) {
            return;
        }
    }
    // Nothing more will come: stop the read events of a closed stream.
    boost::system::error_code ignored;
    channel->get_socket().close(ignored);
}

// --- writing ---

void TlsChannel::BIOWrite(const char* data, std::size_t size) {
    if (size == 0 || !m_channel) {
        return;
    }
    base::data_pool::block block = Allocate(size);
    std::memcpy(block.data, data, size);
    m_channel->Write(ZBuffer(std::move(block.holder), block.data, size));
}

base::data_pool::block TlsChannel::Allocate(std::size_t size) {
    if (size > m_pool.block_size() && size <= kRecordBufferSize) {
        return m_recordPool.allocate(size);
    }
    return m_pool.allocate(size);
}

void TlsChannel::Write(ZBuffer&& block) {
    m_output.push_back(std::move(block));
    const base::SafetyFlag::Token alive = m_safety.GetToken();
    ProcessChannelState();  // may finish the handshake and call OnConnected
    if (!alive.IsAlive()) {
        return;
    }
    if (m_state == TCS_CONNECTED) {
        WriteQueued();
    } else if (m_state == TCS_DISCONNECTED) {
        throw HangupEvent();
    }
}

void TlsChannel::WriteQueued() {
    // One block per OnReadyToWrite; the inner channel's queue bounds how
    // far encryption runs ahead of the socket.
    while (m_state == TCS_CONNECTED && !m_output.empty() &&
           (!m_channel || m_channel->queued_blocks() < kRecordsInFlight)) {
        const std::size_t before = m_output.size();
        const std::uint64_t frontSize = m_output.front().size();
        OnReadyToWrite();
        if (m_output.size() == before && !m_output.empty() &&
            m_output.front().size() == frontSize) {
            break;  // nothing taken: OpenSSL wants to wait
        }
    }
}

void TlsChannel::OnPacketSent(Channel*) {
    if (m_state == TCS_CONNECTED && !m_output.empty()) {
        WriteQueued();
    }
}

void TlsChannel::OnReadyToWrite() {
    if (m_state != TCS_CONNECTED) {
        return;
    }
    while (!m_output.empty() && m_output.front().empty()) {
        m_output.pop_front();
    }
    if (m_output.empty()) {
        return;
    }
    ZBuffer& front = m_output.front();
    const int size = front.size() > INT_MAX ? INT_MAX : static_cast<int>(front.size());
    ERR_clear_error();
    const int result = SSL_write(m_ssl.get(), front.data(), size);
    if (result > 0) {
        if (static_cast<std::uint64_t>(result) == front.size()) {
            m_output.pop_front();
            m_category.Trace("%s: SSL_write returned %d bytes, %u blocks in queue",
                             "OnReadyToWrite", result, static_cast<unsigned>(m_output.size()));
        } else {
            front = ZBuffer(front.holder(), front.data() + result, front.size() - result);
            m_category.Trace(
                "%s: SSL_write returned %d bytes of %d bytes requested, %u blocks in queue",
                "OnReadyToWrite", result, size, static_cast<unsigned>(m_output.size()));
        }
        return;
    }
    const int kind = SSL_get_error(m_ssl.get(), result);
    switch (kind) {
        case SSL_ERROR_NONE:
        case SSL_ERROR_WANT_WRITE:
        case SSL_ERROR_WANT_READ:
            m_category.Trace("%s: SSL_write() returned %s", "OnReadyToWrite", ErrorKindText(kind));
            return;
        default:
            m_category.Error("%s: SSL_write() returned %x, bytes sent = %d", "OnReadyToWrite",
                             static_cast<unsigned>(kind), result);
            log_ssl_errors();
            m_fatalError = true;
            throw TLSE_WriteFailure(-1);
    }
}

void TlsChannel::OnOutputQueueEmpty(Channel*) {
    const base::SafetyFlag::Token alive = m_safety.GetToken();
    ProcessChannelState();
    if (!alive.IsAlive()) {
        return;
    }
    if (m_state == TCS_CONNECTED) {
        WriteQueued();
    } else if (m_state == TCS_DISCONNECTED) {
        ReportHangup();
    }
}

// --- other events of the inner channel ---

void TlsChannel::OnHangup(Channel*) {
    m_state = TCS_DISCONNECTED;
    ReportHangup();
}

void TlsChannel::ReportHangup() {
    if (m_hangupReported) {
        return;
    }
    m_hangupReported = true;
    OnHangup();
}

void TlsChannel::OnException(Channel*, const base::Exception& exception) {
    OnException(exception);
}

void TlsChannel::OnConnected(Channel* channel) {
    m_category.Debug("outgoing TLS connection established from %s to %s",
                     channel->m_localAddress.to_string().c_str(),
                     channel->m_peerAddress.to_string().c_str());
    if (m_boundFirstAnswer) {
        const std::chrono::nanoseconds wait = FirstAnswerWait(channel->connect_time());
        m_category.Debug(
            "waiting %lld ms for the server's first answer (connected in %lld us)",
            static_cast<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()),
            static_cast<long long>(
                std::chrono::duration_cast<std::chrono::microseconds>(channel->connect_time())
                    .count()));
        ArmHandshakeTimer(wait);
    } else {
        ArmHandshakeTimer(kConnectHandshakeTime);
    }
    ConstructSslContext();
}

void TlsChannel::OnConnectionFailed(Channel*) {
    m_category.Warn("outgoing TLS connection failed");
    m_state = TCS_DISCONNECTED;
    OnConnectionFailed();
}

void TlsChannel::OnFatalError(Channel*) {
    m_category.Warn("received a system error while attempting TLS connection");
    m_state = TCS_DISCONNECTED;
    OnFatalError();
}

// --- misc ---

inet_address TlsChannel::GetLocalName() const {
    return m_channel ? m_channel->m_localAddress : inet_address::default_any();
}

inet_address TlsChannel::GetPeerName() const {
    return m_channel ? m_channel->m_peerAddress : inet_address::default_any();
}

void TlsChannel::log_ssl_errors() {
    const char* file = nullptr;
    int line = 0;
    unsigned long code = 0;
    while ((code = ERR_get_error_all(&file, &line, nullptr, nullptr, nullptr)) != 0) {
        char text[1024];
        ERR_error_string_n(code, text, sizeof text);
        m_category.Error("Error string: %s", text);
        m_category.Error("Error code = %x, file = %s, line = %d", static_cast<unsigned>(code),
                         file ? file : "", line);
    }
}

BIO* TlsChannel::createChannelBIO(TlsChannel* channel) {
    BIO_METHOD* method = channel_bio_method();
    BIO* bio = method ? BIO_new(method) : nullptr;
    if (bio != nullptr) {
        BIO_set_data(bio, channel);
    }
    return bio;
}

}  // namespace zor::net
