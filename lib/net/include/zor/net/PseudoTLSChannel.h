#pragma once

#include <cstddef>
#include <string>

#include "zor/net/TlsChannel.h"
#include "zor/net/ZBuffer.h"

namespace zor::net {

class IOChannelDispatcher;

// The TLS client of TLS-DSK authentication (MS-SIPAE): a TLS 1.0 handshake
// whose records travel in SIP authentication headers, one flight per round
// trip, instead of over a socket. The caller takes each flight the TLS engine
// wrote (GetRequest), sends it, hands the server's answer in (SetResponse) and
// runs the next step (UpdateNextState) until the channel is connected; then
// it signs its messages with the client key.
//
// Only this channel speaks TLS 1.0: its context alone lowers the security
// level, and offers nothing but RSA or ECDHE-RSA key exchange with AES. The
// server's chain must verify against the system's trust anchors and its
// certificate must stand for the registrar's host (CertificateAcceptorDefault).
//
// Created and driven on one thread; no locks.
class PseudoTLSChannel : public TlsChannel {
public:
    // The ciphertext side: flights pass through two memory blocks. Never
    // connects, reads or writes a socket of its own.
    class PseudoTCPChannel : public TlsChannel::Channel {
    public:
        PseudoTCPChannel(PseudoTLSChannel* owner, IOChannelDispatcher& dispatcher);

        // The last block the TLS engine handed over, and its length (0 before
        // the first). Taking it does not clear it.
        const char* GetRequest(std::size_t& length) const;
        // Replaces what the server sent and the engine has not read yet.
        void SetResponse(const char* data, std::size_t length);

        // Response bytes not yet taken by the engine.
        std::size_t GetReadyToReadSize() override { return m_response.size(); }
        // The whole response as one block; the response is empty afterwards.
        ZBuffer read_data() override;
        // Replaces the request with a copy of the block.
        void Write(ZBuffer&& block) override;

    private:
        std::string m_request;
        std::string m_response;
    };

    // Starts the handshake: when the constructor returns, the client hello is
    // the request. `registrarHost` is the name the server's certificate must
    // stand for. Throws TLSE_SSLCreationFailure when the certificate and key
    // cannot be used together, and the context and session failures of
    // ConstructSslContext.
    PseudoTLSChannel(IOChannelDispatcher* dispatcher, const std::string& certificatePem,
                     const std::string& keyPem, const std::string& registrarHost);
    ~PseudoTLSChannel() override;

    // One handshake step over the response handed in.
    void UpdateNextState() { ProcessChannelState(); }
    // The 32-byte client key: bytes 64 to 95 of 128 bytes exported with the
    // label "client EAP encryption" and no context (RFC 5705). Derived on the
    // first call after the handshake and kept; empty before the handshake has
    // finished.
    const std::string& GetClientKeyFromPRF();

    PseudoTCPChannel& GetPseudoChannel() { return *m_pseudo; }
    const char* GetRequest(std::size_t& length) const { return m_pseudo->GetRequest(length); }
    void SetResponse(const char* data, std::size_t length) { m_pseudo->SetResponse(data, length); }

    // The hooks only log; the caller follows the exchange through the state.
    void OnConnected() override {}
    void OnConnectionFailed() override;
    void OnFatalError() override;
    void OnReadyToRead() override {}
    void OnException(const base::Exception& exception) override;
    void OnHangup() override;

protected:
    void ConfigureSslContext(SSL_CTX* context) override;

private:
    PseudoTCPChannel* m_pseudo;  // owned by TlsChannel
    std::string m_clientKey;
};

}  // namespace zor::net
