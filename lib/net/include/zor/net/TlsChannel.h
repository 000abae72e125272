#pragma once

#include <openssl/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "zor/base/SafetyFlag.h"
#include "zor/base/data_pool.h"
#include "zor/log/Category.h"
#include "zor/net/DeadlineTimer.h"
#include "zor/net/TcpChannel.h"
#include "zor/net/TlsException.h"
#include "zor/net/ZBuffer.h"
#include "zor/net/inet_address.h"

namespace zor::base {
class Exception;
}

namespace zor::net {

class Certificate;
class CertificateAcceptor;

// TLS over one asynchronous TCP connection (the inner channel). OpenSSL's
// only transport is a BIO of the channel's own kind: what it sends goes to
// the inner channel's write queue, what it reads comes from the bytes the
// inner channel received.
//
// Client role for an unopened socket (the subclass connects the inner
// channel; the handshake has 3 s from the TCP connection, 10 s more after
// every piece received; with BoundFirstAnswerByConnect the server's first
// bytes are awaited only for FirstAnswerWait of the connect time), server
// role for an accepted one (handshake at once, bounded by 10 s). In the
// client role the server's chain must verify against the system's trust
// anchors and the certificate must stand for the remote domain; without a
// remote domain the connection is refused after the handshake. Versions:
// TLS 1.2 and 1.3 (TLSv1_2: 1.2 only). No server name indication, no
// session reuse.
//
// Everything runs on the dispatcher of the inner channel; no locks. After
// OnHangup, OnConnectionFailed or OnFatalError the subclass destroys the
// channel (it may do so from inside the hook). OnHangup comes at most once.
class TlsChannel {
public:
    using socket_type = TcpChannel::socket_type;

    enum State {
        TCS_INITIAL = 0,     // socket-less form before its handshake starts
        TCS_CONNECTING = 1,  // waiting for the outgoing TCP connection
        TCS_HANDSHAKING = 2,
        TCS_CONNECTED = 3,
        TCS_DISCONNECTED = 4,  // final
    };

    static constexpr std::chrono::seconds kConnectHandshakeTime{3};
    static constexpr std::chrono::seconds kHandshakeProgressTime{10};
    static constexpr std::chrono::seconds kIncomingHandshakeTime{10};
    // A TLS server answers the hello within about one round trip, which the
    // TCP connect took too, plus its own work: the wait for its first bytes
    // is kFirstAnswerPerConnect connect times plus kFirstAnswerFloor, at most
    // kConnectHandshakeTime.
    static constexpr std::chrono::milliseconds kFirstAnswerFloor{500};
    static constexpr int kFirstAnswerPerConnect = 4;
    static std::chrono::nanoseconds FirstAnswerWait(std::chrono::nanoseconds connectTime);
    // Records handed to the inner channel and not yet sent: beyond this,
    // plaintext waits in the output queue, so a burst of writes does not
    // turn into a burst of ciphertext buffers.
    static constexpr std::uint32_t kRecordsInFlight = 8;
    // Ciphertext and decrypted data up to one full record (16 KiB of
    // plaintext plus header, padding and tag) come from a second pool.
    static constexpr std::size_t kRecordBufferSize = 17408;

    // The inner TCP channel. Ciphertext passes only through
    // GetReadyToReadSize, read_data and Write, which a subclass may replace
    // to carry the bytes elsewhere.
    class Channel : public TcpChannel {
    public:
        Channel(TlsChannel* owner, socket_type&& socket, const std::string& name);

        virtual std::size_t GetReadyToReadSize() { return TcpChannel::GetReadyToReadSize(); }
        virtual ZBuffer read_data() { return TcpChannel::read_data(); }

        void OnHangup() override;
        void OnException(const base::Exception& exception) override;
        void OnReadyToRead() override;
        void on_output_queue_empty() override;
        void OnPacketSent() override;
        void OnConnectionCompletion(CCResult result, int error) override;

    protected:
        TlsChannel* const m_owner;
    };

    // Socket form: server role when `socket` is open (throws the context and
    // session failures), client role otherwise. `initialData` is ciphertext
    // received before the channel existed; it is read before the socket.
    TlsChannel(socket_type&& socket, const std::string& name, ZBuffer initialData,
               const std::string& remoteDomain, SecurityProtocol protocol,
               std::shared_ptr<CertificateAcceptor> acceptor,
               std::shared_ptr<Certificate> certificate);
    // Socket-less form, client role: the subclass installs an inner channel
    // (SetChannel) and then calls ConstructSslContext. The server must prove
    // `remoteDomain` (an empty one refuses every server).
    TlsChannel(SecurityProtocol protocol, std::shared_ptr<CertificateAcceptor> acceptor,
               std::shared_ptr<Certificate> certificate,
               const std::string& remoteDomain = std::string());
    // Sends the close notification when connected.
    virtual ~TlsChannel();

    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;

    // --- hooks ---

    // Handshake finished and the peer accepted.
    virtual void OnConnected() = 0;
    // The outgoing TCP connection failed, or the handshake timed out.
    virtual void OnConnectionFailed() = 0;
    // The outgoing TCP connection failed on a local system error.
    virtual void OnFatalError() = 0;
    // Decrypted data may be read with read_data(); the subclass must take it.
    virtual void OnReadyToRead() = 0;
    // The inner channel reported an exception (a failed send).
    virtual void OnException(const base::Exception& exception) = 0;
    // The connection is gone or unusable.
    virtual void OnHangup() = 0;

    // --- operations ---

    // Client role, before the connection is made: a server that takes the
    // connection and stays silent is given up after FirstAnswerWait instead
    // of kConnectHandshakeTime (for an attempt that has a plain transport to
    // fall back to). Once it has sent anything the usual bounds hold.
    void BoundFirstAnswerByConnect() { m_boundFirstAnswer = true; }

    // Context, session and BIO; starts the handshake. Throws
    // TLSE_CtxCreationFailure or TLSE_SSLCreationFailure.
    void ConstructSslContext();
    // Advances the handshake and notices the peer's shutdown.
    void ProcessChannelState();
    // The decrypted data available now (empty when none). Throws HangupEvent
    // when disconnected, TLSE_ReadFailure for a closed session.
    ZBuffer read_data();
    // Queues a plaintext block; sent once connected, in order. Throws
    // HangupEvent when disconnected (the block is never sent).
    void Write(ZBuffer&& block);
    // Encrypts the front block of the output queue (throws TLSE_WriteFailure).
    void OnReadyToWrite();
    void OnActivityTimerExpired();
    // Logs and empties OpenSSL's error queue of the calling thread.
    void log_ssl_errors();

    inet_address GetLocalName() const;
    inet_address GetPeerName() const;
    int GetState() const { return m_state; }
    bool IsServer() const { return m_serverRole; }
    Channel* GetChannel() const { return m_channel.get(); }
    // Whether the first bytes the peer sent began a TLS record: a peer that
    // did speaks TLS, so a failure after them (a refused certificate, an
    // alert) is not a peer without TLS.
    bool PeerSpokeTls() const { return m_greeting == Greeting::Tls; }
    const std::shared_ptr<Certificate>& GetLocalCertificate() const { return m_localCertificate; }
    const std::shared_ptr<Certificate>& GetRemoteCertificate() const { return m_remoteCertificate; }
    log::Category& category() { return m_category; }
    // Blocks waiting for encryption.
    std::size_t queued_blocks() const { return m_output.size(); }

    // --- the channel side of the BIO ---

    std::size_t BIOGetReadyToReadSize();
    std::size_t BIORead(char* buffer, std::size_t size);
    void BIOWrite(const char* data, std::size_t size);
    // True once the inner connection reached the end of its stream: the BIO
    // then reads as closed instead of "try again".
    bool BIOEndOfStream() const { return m_endOfStream; }
    static BIO* createChannelBIO(TlsChannel* channel);

    // --- events of the inner channel ---

    void OnReadyToRead(Channel* channel);
    void OnEndOfStream(Channel* channel);
    void OnOutputQueueEmpty(Channel* channel);
    void OnPacketSent(Channel* channel);
    void OnHangup(Channel* channel);
    void OnException(Channel* channel, const base::Exception& exception);
    void OnConnected(Channel* channel);
    void OnConnectionFailed(Channel* channel);
    void OnFatalError(Channel* channel);

protected:
    // Socket-less form: installs the inner channel.
    void SetChannel(std::unique_ptr<Channel> channel) { m_channel = std::move(channel); }
    // Last say on a new context, after the defaults and before the local
    // certificate (a socket-less subclass sets its own versions and suites).
    virtual void ConfigureSslContext(SSL_CTX* context) {}

    SSL* GetSsl() const { return m_ssl.get(); }

private:
    struct SslDeleter {
        void operator()(SSL* ssl) const;
    };
    struct ContextDeleter {
        void operator()(SSL_CTX* context) const;
    };

    void ArmHandshakeTimer(std::chrono::nanoseconds after);
    // Context, session and BIO, without the first handshake step.
    void CreateSsl();
    void HandshakeFinished();
    base::data_pool::block Allocate(std::size_t size);
    // Encrypts queued blocks while the inner channel has room for them.
    void WriteQueued();
    // Classifies the peer's first bytes (up to a record header) as they come.
    void NoteGreeting(const ZBuffer& received);
    // The OnHangup hook, once per channel.
    void ReportHangup();
    // The read-event loop; false once the channel is gone.
    bool RunReadLoop();

    log::Category m_category;
    base::SafetyFlag m_safety;
    std::unique_ptr<Channel> m_channel;
    std::shared_ptr<DeadlineTimer> m_handshakeTimer;
    bool m_serverRole = false;
    bool m_socketless = false;
    bool m_endOfStream = false;
    bool m_fatalError = false;  // no close notification may follow
    bool m_hangupReported = false;
    bool m_boundFirstAnswer = false;
    enum class Greeting { Unknown, Tls, NotTls };
    Greeting m_greeting = Greeting::Unknown;
    std::size_t m_greetingLength = 0;  // bytes of the record header seen
    std::unique_ptr<SSL_CTX, ContextDeleter> m_context;
    std::unique_ptr<SSL, SslDeleter> m_ssl;  // owns the BIO
    std::deque<ZBuffer> m_output;
    ZBuffer m_readBuffer;
    std::size_t m_readOffset = 0;
    int m_state = TCS_INITIAL;
    SecurityProtocol m_protocol;
    std::shared_ptr<CertificateAcceptor> m_acceptor;
    std::shared_ptr<Certificate> m_localCertificate;
    std::shared_ptr<Certificate> m_remoteCertificate;
    std::string m_remoteDomain;
    base::data_pool m_pool;
    base::data_pool m_recordPool;
};

}  // namespace zor::net
