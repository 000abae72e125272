#include "zor/net/PseudoTLSChannel.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <mutex>

#include "zor/base/Exception.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zor::net {

namespace {

// TLS 1.0 offers no AEAD suites; these are the ones with authenticated key
// exchange and a cipher that still holds. SECLEVEL 0 lets TLS 1.0 and its
// MD5+SHA1 handshake signatures through; no other context lowers it.
constexpr const char* kCipherList =
    "ECDHE-RSA-AES256-SHA:ECDHE-RSA-AES128-SHA:AES256-SHA:AES128-SHA:@SECLEVEL=0";
constexpr const char* kExportLabel = "client EAP encryption";
constexpr std::size_t kKeyingMaterialLength = 128;
constexpr std::size_t kClientKeyOffset = 64;
constexpr std::size_t kClientKeyLength = 32;

PseudoTLSChannel* ChannelOf(BIO* bio) {
    return bio != nullptr ? static_cast<PseudoTLSChannel*>(BIO_get_data(bio)) : nullptr;
}

int bio_write(BIO* bio, const char* data, int length) {
    PseudoTLSChannel* channel = ChannelOf(bio);
    if (data == nullptr || length <= 0 || channel == nullptr) {
        return 0;
    }
    BIO_clear_retry_flags(bio);
    return channel->BIOWrite(data, length);
}

int bio_read(BIO* bio, char* buffer, int length) {
    PseudoTLSChannel* channel = ChannelOf(bio);
    if (buffer == nullptr || length <= 0 || channel == nullptr) {
        return 0;
    }
    BIO_clear_retry_flags(bio);
    const int n = channel->BIORead(buffer, length);
    if (n <= 0) {
        // Nothing more in this response: the step waits for the next one.
        BIO_set_retry_read(bio);
        return -1;
    }
    return n;
}

int bio_puts(BIO* bio, const char* text) {
    return text == nullptr ? 0 : bio_write(bio, text, static_cast<int>(std::strlen(text)));
}

long bio_ctrl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int bio_create(BIO* bio) {
    BIO_set_init(bio, 1);
    BIO_set_data(bio, nullptr);
    return 1;
}

int bio_destroy(BIO* bio) {
    if (bio == nullptr) {
        return 0;
    }
    BIO_set_data(bio, nullptr);
    return 1;
}

BIO_METHOD* PseudoBioMethod() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "Pseudo TCP BIO");
        BIO_meth_set_write(m, bio_write);
        BIO_meth_set_read(m, bio_read);
        BIO_meth_set_puts(m, bio_puts);
        BIO_meth_set_ctrl(m, bio_ctrl);
        BIO_meth_set_create(m, bio_create);
        BIO_meth_set_destroy(m, bio_destroy);
        return m;
    }();
    return method;
}

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

}  // namespace

// --- PseudoTCPChannel ---

PseudoTLSChannel::PseudoTCPChannel::PseudoTCPChannel(IOChannelDispatcher& dispatcher)
    : TcpChannel(socket_type(dispatcher), "pseudo_tls") {}

PseudoTLSChannel::PseudoTCPChannel::~PseudoTCPChannel() = default;

const char* PseudoTLSChannel::PseudoTCPChannel::GetRequest(std::size_t& length) const {
    length = m_request.size();
    return m_request.data();
}

void PseudoTLSChannel::PseudoTCPChannel::SetResponse(const char* data, std::size_t length) {
    m_response.assign(data, length);
}

ZBuffer PseudoTLSChannel::PseudoTCPChannel::read_data() {
    if (m_response.empty()) {
        return ZBuffer();
    }
    return ZBuffer(std::exchange(m_response, std::string()));
}

void PseudoTLSChannel::PseudoTCPChannel::Write(ZBuffer&& block) {
    m_request.assign(reinterpret_cast<const char*>(block.data()), block.size());
}

// --- PseudoTLSChannel ---

PseudoTLSChannel::PseudoTLSChannel(IOChannelDispatcher* dispatcher,
                                   const std::string& certificatePem, const std::string& keyPem,
                                   const std::string& registrarHost)
    : m_category(log::Category::GetInstance("net.tlsdsk")), m_registrarHost(registrarHost) {
    if (dispatcher == nullptr) {
        throw base::InvalidOperationException("no dispatcher for the TLS-DSK channel");
    }
    m_category.Debug("%s(%p): TLSDSK connection", "TlsChannel", static_cast<void*>(this));
    m_channel = std::make_unique<PseudoTCPChannel>(*dispatcher);
    try {
        ConstructSslContext(certificatePem, keyPem);
    } catch (...) {
        // No destructor runs for a constructor that throws.
        SSL_free(m_session);
        SSL_CTX_free(m_context);
        throw;
    }
}

PseudoTLSChannel::~PseudoTLSChannel() {
    if (m_session != nullptr) {
        // The close notification ends in the request and goes with it.
        if (m_state == TCS_CONNECTED) {
            SSL_shutdown(m_session);
        }
        SSL_free(m_session);
    }
    SSL_CTX_free(m_context);
    ERR_clear_error();
}

void PseudoTLSChannel::ConstructSslContext(const std::string& certificatePem,
                                           const std::string& keyPem) {
    m_context = SSL_CTX_new(TLS_client_method());
    if (m_context == nullptr || SSL_CTX_set_min_proto_version(m_context, TLS1_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(m_context, TLS1_VERSION) != 1 ||
        SSL_CTX_set_cipher_list(m_context, kCipherList) != 1) {
        m_category.Error("The creation of a new SSL_CTX object failed");
        log_ssl_errors();
        throw base::InvalidOperationException("creation of SSL_CTX object failed");
    }
    SSL_CTX_set_options(
        m_context, SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS | SSL_OP_NO_TICKET | SSL_OP_NO_COMPRESSION);
    SSL_CTX_set_session_cache_mode(m_context, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_default_verify_paths(m_context);
    SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);

    BioPtr certificates(
        BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size())));
    BioPtr key(BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size())));
    bool applied = false;
    if (certificates && key) {
        X509* leaf = PEM_read_bio_X509(certificates.get(), nullptr, nullptr, nullptr);
        EVP_PKEY* privateKey = PEM_read_bio_PrivateKey(key.get(), nullptr, nullptr, nullptr);
        applied = leaf != nullptr && privateKey != nullptr &&
                  SSL_CTX_use_certificate(m_context, leaf) == 1 &&
                  SSL_CTX_use_PrivateKey(m_context, privateKey) == 1;
        if (applied && SSL_CTX_check_private_key(m_context) != 1) {
            m_category.Error("SSL_CTX_check_private_key failed");
            applied = false;
        }
        X509_free(leaf);
        EVP_PKEY_free(privateKey);
        // Further certificates in the text are the chain.
        while (applied) {
            X509* next = PEM_read_bio_X509(certificates.get(), nullptr, nullptr, nullptr);
            if (next == nullptr) {
                break;
            }
            if (SSL_CTX_add0_chain_cert(m_context, next) != 1) {
                X509_free(next);
                applied = false;
            }
        }
        ERR_clear_error();  // the end of the PEM text reads as an error
    }
    if (!applied) {
        log_ssl_errors();
        throw base::InvalidOperationException("creation of SSL structure failed");
    }

    m_session = SSL_new(m_context);
    BIO* bio = m_session != nullptr ? BIO_new(PseudoBioMethod()) : nullptr;
    if (bio == nullptr) {
        m_category.Error("The creation of a new SSL structure failed");
        log_ssl_errors();
        throw base::InvalidOperationException("creation of SSL structure failed");
    }
    BIO_set_data(bio, this);
    SSL_set_bio(m_session, bio, bio);
    m_category.Trace("%s: Start TLS handshake", "ConstructSslContext");
    SSL_set_connect_state(m_session);
    m_state = TCS_HANDSHAKING;
    ProcessChannelState();
}

void PseudoTLSChannel::UpdateNextState() {
    ProcessChannelState();
}

void PseudoTLSChannel::ProcessChannelState() {
    if (m_session == nullptr || m_state == TCS_DISCONNECTED) {
        return;
    }
    if ((SSL_get_shutdown(m_session) & SSL_RECEIVED_SHUTDOWN) != 0) {
        m_category.Debug("SSL shutdown received");
        m_state = TCS_DISCONNECTED;
        return;
    }
    if (m_state != TCS_HANDSHAKING) {
        return;
    }
    ERR_clear_error();
    const int result = SSL_do_handshake(m_session);
    if (result != 1) {
        const int kind = SSL_get_error(m_session, result);
        switch (kind) {
            case SSL_ERROR_WANT_READ:
                m_category.Trace("%s: TLS handshake want read", "ProcessChannelState");
                return;
            case SSL_ERROR_WANT_WRITE:
                m_category.Trace("%s: TLS handshake want write", "ProcessChannelState");
                return;
            case SSL_ERROR_ZERO_RETURN:
                m_category.Error("%s: TLS connection closed cleanly", "ProcessChannelState");
                break;
            default:
                m_category.Error("%s: TLS connection failed: %x", "ProcessChannelState", kind);
                break;
        }
        m_state = TCS_DISCONNECTED;
        log_ssl_errors();
        return;
    }
    m_category.Debug("SSL connection established");
    m_state = TCS_CONNECTED;
    CheckHost();
    if (m_state == TCS_CONNECTED) {
        OnConnected();
    }
}

// RFC 6125: the DNS alternative names when there are any, otherwise the
// subject's common name; a wildcard only as the whole leftmost label.
void PseudoTLSChannel::CheckHost() {
    X509* peer = SSL_get1_peer_certificate(m_session);
    int error = 1;
    if (peer != nullptr && !m_registrarHost.empty() &&
        X509_check_host(peer, m_registrarHost.data(), m_registrarHost.size(),
                        X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1) {
        error = 0;
    }
    X509_free(peer);
    log_ssl_errors();
    if (error != 0) {
        m_category.Error("Host validation failure, error = %d", error);
        m_state = TCS_DISCONNECTED;
    }
}

const std::string& PseudoTLSChannel::GetClientKeyFromPRF() {
    if (m_clientKey.empty() && m_state == TCS_CONNECTED) {
        unsigned char material[kKeyingMaterialLength];
        if (SSL_export_keying_material(m_session, material, sizeof material, kExportLabel,
                                       std::strlen(kExportLabel), nullptr, 0, 0) == 1) {
            m_clientKey.assign(reinterpret_cast<const char*>(material) + kClientKeyOffset,
                               kClientKeyLength);
        } else {
            log_ssl_errors();
        }
        OPENSSL_cleanse(material, sizeof material);
    }
    return m_clientKey;
}

int PseudoTLSChannel::BIORead(char* buffer, int length) {
    if (m_readOffset >= m_readBuffer.size()) {
        m_readBuffer = m_channel->read_data();
        m_readOffset = 0;
        m_category.Trace("%s: %u bytes ready", "BIOGetReadyToReadSize",
                         static_cast<unsigned>(m_readBuffer.size()));
    }
    const std::size_t available = m_readBuffer.size() - m_readOffset;
    if (available == 0) {
        m_category.Trace("%s: BIOGetReadyToReadSize() returned 0 (bytes ready)",
                         "channel_bio_read");
        return 0;
    }
    const std::size_t n = std::min(available, static_cast<std::size_t>(length));
    std::memcpy(buffer, m_readBuffer.data() + m_readOffset, n);
    m_readOffset += n;
    m_category.Trace("%s: %d bytes read", "channel_bio_read", static_cast<int>(n));
    return static_cast<int>(n);
}

int PseudoTLSChannel::BIOWrite(const char* data, int length) {
    m_category.Trace("%s: writing %d bytes", "channel_bio_write", length);
    ZBuffer block(static_cast<std::size_t>(length));
    std::memcpy(block.data(), data, static_cast<std::size_t>(length));
    m_channel->Write(std::move(block));
    return length;
}

void PseudoTLSChannel::log_ssl_errors() {
    const char* file = nullptr;
    int line = 0;
    unsigned long code;
    while ((code = ERR_get_error_all(&file, &line, nullptr, nullptr, nullptr)) != 0) {
        char text[1024];
        ERR_error_string_n(code, text, sizeof text);
        m_category.Error("Error string: %s", text);
        m_category.Error("Error code = %x, file = %s, line = %d", static_cast<unsigned>(code),
                         file != nullptr ? file : "", line);
    }
}

void PseudoTLSChannel::OnConnectionFailed() {
    m_category.Error("OnConnectionFailed");
}

void PseudoTLSChannel::OnFatalError() {
    m_category.Error("OnFatalError");
}

void PseudoTLSChannel::OnHangup() {
    m_category.Error("OnHangup");
}

void PseudoTLSChannel::OnException(const base::Exception& exception) {
    m_category.Error("%s Exception caught: %s (%ld), ignored", "OnException",
                     exception.GetDescription(), static_cast<long>(exception.GetCode()));
}

}  // namespace zor::net
