/*
 * Runs a TLS 1.0 handshake through memory buffers instead of a live connection, then derives a
 * 32-byte key from the finished session. The inner channel keeps the bytes TLS wants to send as a
 * request for the caller to collect, and hands the caller's response back to TLS when it reads.
 * Once the state is connected, the key is exported on first demand and kept until destruction.
 */
#include "zor/net/PseudoTLSChannel.h"

#include <openssl/ssl.h>

#include <cstring>
#include <memory>
#include <utility>

#include "zor/base/Exception.h"
#include "zor/base/SecureWipe.h"
#include "zor/net/Certificate.h"
#include "zor/net/CertificateAcceptor.h"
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
// The key is bytes 64 to 95 of the 128 exported, so offset plus length must stay within
// kKeyingMaterialLength.
constexpr std::size_t kClientKeyOffset = 64;
constexpr std::size_t kClientKeyLength = 32;

// Turns a null pointer into an exception before the inner channel is built, since that constructor
// takes a reference.
IOChannelDispatcher& Required(IOChannelDispatcher* dispatcher) {
    if (dispatcher == nullptr) {
        throw base::InvalidOperationException("no dispatcher for the TLS-DSK channel");
    }
    return *dispatcher;
}

}  // namespace

// --- PseudoTCPChannel ---

PseudoTLSChannel::PseudoTCPChannel::PseudoTCPChannel(PseudoTLSChannel* owner,
                                                     IOChannelDispatcher& dispatcher)
    : Channel(owner, socket_type(dispatcher), "pseudo_tls") {}

// The pointer refers to the member's own buffer, so the next Write may invalidate it; copy the
// bytes first if they must last.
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
    // The exchange leaves m_response empty, so a second read yields an empty buffer instead of the
    // same bytes again.
    return ZBuffer(std::exchange(m_response, std::string()));
}

// Replaces the previous request, it does not append.
void PseudoTLSChannel::PseudoTCPChannel::Write(ZBuffer&& block) {
    m_request.assign(reinterpret_cast<const char*>(block.data()), block.size());
}

// --- PseudoTLSChannel ---

PseudoTLSChannel::PseudoTLSChannel(IOChannelDispatcher* dispatcher,
                                   const std::string& certificatePem, const std::string& keyPem,
                                   const std::string& registrarHost)
    : TlsChannel(TLSv1_0, std::make_shared<CertificateAcceptorDefault>(),
                 std::make_shared<Certificate>(certificatePem, keyPem), registrarHost) {
    auto pseudo = std::make_unique<PseudoTCPChannel>(this, Required(dispatcher));
    // Taken before the move, which leaves the local pointer null; m_pseudo does not own the
    // channel.
    m_pseudo = pseudo.get();
    SetChannel(std::move(pseudo));
    ConstructSslContext();
}

PseudoTLSChannel::~PseudoTLSChannel() {
    zor::base::SecureWipe(m_clientKey);
}

void PseudoTLSChannel::ConfigureSslContext(SSL_CTX* context) {
    // The base has set TLS 1.0 as the only version for this form.
    if (SSL_CTX_set_cipher_list(context, kCipherList) != 1) {
        category().Error("The creation of a new SSL_CTX object failed");
        log_ssl_errors();
        throw TLSE_CtxCreationFailure(0);
    }
    SSL_CTX_set_options(context, SSL_OP_NO_COMPRESSION);
}

// Returns an empty string before the connection is up or when the export fails. Since only a
// non-empty key is cached, a later call tries again. The reference is to a member that the
// destructor wipes.
const std::string& PseudoTLSChannel::GetClientKeyFromPRF() {
    if (m_clientKey.empty() && GetState() == TCS_CONNECTED) {
        unsigned char material[kKeyingMaterialLength];
        // The last three arguments mean no context value; label, context and length must match the
        // peer's or the keys differ.
        if (SSL_export_keying_material(GetSsl(), material, sizeof material, kExportLabel,
                                       std::strlen(kExportLabel), nullptr, 0, 0) == 1) {
            m_clientKey.assign(reinterpret_cast<const char*>(material) + kClientKeyOffset,
                               kClientKeyLength);
        } else {
            log_ssl_errors();
        }
        // Reached on success and failure alike, so the full block does not linger on the stack.
        zor::base::SecureWipe(material);
    }
    return m_clientKey;
}

void PseudoTLSChannel::OnConnectionFailed() {
    category().Error("OnConnectionFailed");
}

void PseudoTLSChannel::OnFatalError() {
    category().Error("OnFatalError");
}

void PseudoTLSChannel::OnHangup() {
    category().Error("OnHangup");
}

// Logs and returns without rethrowing, so the caller learns nothing from here.
void PseudoTLSChannel::OnException(const base::Exception& exception) {
    category().Error("%s Exception caught: %s (%ld), ignored", "OnException",
                     exception.GetDescription(), static_cast<long>(exception.GetCode()));
}

}  // namespace zor::net
