#pragma once
// SIP over one TLS connection (outgoing, accepted on the TLS listener, or
// taken over from a plain TCP connection whose first bytes were a ClientHello).
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <string>

#include "zor/base/SafetyFlag.h"
#include "zor/base/Timer.h"
#include "zor/net/TlsChannel.h"
#include "zor/net/TlsException.h"
#include "zor/sip/SipChannel.h"

namespace zor::net {
class Certificate;
class CertificateAcceptor;
}  // namespace zor::net
class SipTCPChannel;

class SipTLSChannel : public SipConnectionChannel {
public:
    class Channel : public zor::net::TlsChannel {
    public:
        Channel(SipTLSChannel* owner, socket_type&& socket, zor::net::ZBuffer initialData,
                const std::string& peerName, zor::net::SecurityProtocol protocol,
                std::shared_ptr<zor::net::CertificateAcceptor> acceptor,
                std::shared_ptr<zor::net::Certificate> certificate);
        void OnConnected() override;
        void OnConnectionFailed() override;
        void OnFatalError() override;
        void OnReadyToRead() override;
        void OnException(const zor::base::Exception& exception) override;
        void OnHangup() override;
        SipTLSChannel* m_pChannel;

    protected:
        // Outgoing: the configured CA file beside the system store, and the
        // peer's address checked against the certificate's IP entries when
        // the peer name is an address literal (or empty).
        void ConfigureSslContext(SSL_CTX* context) override;

    private:
        std::string m_sVerifyAddress;
    };

    // Reports SipChannelOwner::onConnectFailed for the hop on a later turn,
    // then deletes itself.
    class TlsCreationFailure : public zor::base::Timer {
    public:
        explicit TlsCreationFailure(const zor::sip::Hop& hop);
        zor::sip::Hop m_hop;

    protected:
        void OnExpired() override;
    };

    // Outgoing.
    SipTLSChannel(const zor::sip::Hop& hop,
                  const std::shared_ptr<zor::net::CertificateAcceptor>& acceptor,
                  const zor::net::SecurityProtocol& protocol, const std::string& name);
    // Accepted on the TLS listener.
    SipTLSChannel(boost::asio::ip::tcp::socket&& socket, const zor::sip::Hop& hop,
                  zor::net::SecurityProtocol protocol,
                  const std::shared_ptr<zor::net::CertificateAcceptor>& acceptor,
                  const std::shared_ptr<zor::net::Certificate>& certificate);
    // Switched from a TCP channel that read a ClientHello (the bytes).
    SipTLSChannel(zor::net::ZBuffer bytes, SipTCPChannel& tcpChannel,
                  zor::net::SecurityProtocol protocol,
                  const std::shared_ptr<zor::net::CertificateAcceptor>& acceptor,
                  const std::shared_ptr<zor::net::Certificate>& certificate);
    ~SipTLSChannel() override;

    bool Transmit(zor::net::ZBuffer&& data) override;
    bool Transmit(SipMessage& message, bool isRequest) override;

    bool GetLocalCertificate(std::shared_ptr<zor::net::Certificate>& certificate) const;
    bool GetRemoteCertificate(std::shared_ptr<zor::net::Certificate>& certificate) const;
    bool IsConnected() const;

    void OnConnected();
    void OnConnectFailed();
    void OnFatalError();
    void OnDisconnected();

    Channel* GetConnection() const { return m_pConnection.get(); }

    // The security protocol of a secure-transport mode: TLS 1.0 and 1.1 are
    // never offered, so mode 1 gives TLS 1.2 and mode 2 TLS 1.2 or newer.
    static zor::net::SecurityProtocol ProtocolForMode(int mode);
    // A PEM file of trust anchors used beside the system store by outgoing
    // channels; empty for none.
    static void SetTrustedCAFile(const std::string& path);
    static const std::string& GetTrustedCAFile();

protected:
    void OnKeepAliveTimeout() override;
    void CloseChannel() override;

private:
    void OnReadyToRead();
    void OnException(const zor::base::Exception& exception);
    void SetRemoteFromPeer();

    // Runs `report` now, or on a later turn when the constructor is still
    // running (a bind failure is reported from inside Connect).
    template <class F>
    void Report(F report);

    std::unique_ptr<Channel> m_pConnection;
    bool m_bEstablished = false;
    bool m_bConstructing = false;
    zor::base::SafetyFlag m_safety;
};
