#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "zor/log/Category.h"
#include "zor/net/TcpChannel.h"
#include "zor/net/ZBuffer.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct bio_st BIO;

namespace zor::net {

class IOChannelDispatcher;

// The TLS client of TLS-DSK authentication (MS-SIPAE): a TLS 1.0 handshake
// whose records travel in SIP authentication headers, one flight per round
// trip, instead of over a socket. The caller takes each flight the TLS engine
// wrote (GetChannel().GetRequest), sends it, hands the server's answer in
// (GetChannel().SetResponse) and runs the next step (UpdateNextState) until
// the channel is connected; then it signs its messages with the client key.
//
// Only this channel speaks TLS 1.0: its context alone lowers the security
// level, and offers nothing but RSA or ECDHE-RSA key exchange with AES. The
// server's chain must verify against the system's trust anchors and its
// certificate must name the registrar's host.
//
// Created and driven on one thread; no locks.
class PseudoTLSChannel {
public:
    enum State {
        TCS_INITIAL = 0,
        TCS_HANDSHAKING = 2,
        TCS_CONNECTED = 3,
        TCS_DISCONNECTED = 4,
    };

    // The ciphertext side: flights pass through two memory blocks. Never
    // connects, reads or writes a socket of its own.
    class PseudoTCPChannel : public TcpChannel {
    public:
        explicit PseudoTCPChannel(IOChannelDispatcher& dispatcher);
        ~PseudoTCPChannel() override;

        // The last block the TLS engine handed over, and its length (0 before
        // the first). Taking it does not clear it.
        const char* GetRequest(std::size_t& length) const;
        // Replaces what the server sent and the engine has not read yet.
        void SetResponse(const char* data, std::size_t length);

        // Response bytes not yet taken by the engine.
        std::size_t GetReadyToReadSize() const { return m_response.size(); }
        // The whole response as one block; the response is empty afterwards.
        ZBuffer read_data();
        // Replaces the request with a copy of the block.
        void Write(ZBuffer&& block) override;

        void OnHangup() override {}
        void OnException(const base::Exception&) override {}
        void OnReadyToRead() override {}

    private:
        std::string m_request;
        std::string m_response;
    };

    // Starts the handshake: when the constructor returns, the client hello is
    // the request. `registrarHost` is the name the server's certificate must
    // carry. Throws base::InvalidOperationException "creation of SSL_CTX
    // object failed" when the context cannot be made, and "creation of SSL
    // structure failed" when the certificate and key cannot be read or do not
    // belong together, or the session cannot be made.
    PseudoTLSChannel(IOChannelDispatcher* dispatcher, const std::string& certificatePem,
                     const std::string& keyPem, const std::string& registrarHost);
    // Writes the close notification into the request, then frees the session.
    virtual ~PseudoTLSChannel();

    PseudoTLSChannel(const PseudoTLSChannel&) = delete;
    PseudoTLSChannel& operator=(const PseudoTLSChannel&) = delete;

    // One handshake step over the response handed in.
    void UpdateNextState();
    // The 32-byte client key: bytes 64 to 95 of 128 bytes exported with the
    // label "client EAP encryption" and no context (RFC 5705). Derived on the
    // first call after the handshake and kept; empty before the handshake has
    // finished.
    const std::string& GetClientKeyFromPRF();

    State GetState() const { return m_state; }
    PseudoTCPChannel& GetChannel() { return *m_channel; }

    // Hooks; they only log (nothing here needs the connection's events).
    virtual void OnConnected() {}
    virtual void OnConnectionFailed();
    virtual void OnFatalError();
    virtual void OnReadyToRead() {}
    virtual void OnException(const base::Exception& exception);
    virtual void OnHangup();

    // The BIO's side (called by OpenSSL).
    int BIORead(char* buffer, int length);
    int BIOWrite(const char* data, int length);

private:
    void ConstructSslContext(const std::string& certificatePem, const std::string& keyPem);
    void ProcessChannelState();
    void CheckHost();
    void log_ssl_errors();

    log::Category& m_category;
    std::unique_ptr<PseudoTCPChannel> m_channel;
    std::string m_registrarHost;
    State m_state = TCS_INITIAL;
    SSL_CTX* m_context = nullptr;
    SSL* m_session = nullptr;
    // Response bytes taken from the inner channel and not yet read by OpenSSL.
    ZBuffer m_readBuffer;
    std::size_t m_readOffset = 0;
    std::string m_clientKey;
};

}  // namespace zor::net
