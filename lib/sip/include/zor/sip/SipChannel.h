#pragma once
// The SIP end of one transport: a bound UDP socket, a TCP connection or a TLS
// connection. Received bytes are framed by the channel's own message handler;
// every framed message reaches the core later, on the core's dispatcher,
// through the channel's work queue. Connection channels keep a CRLF keep-alive
// (RFC 5626 section 4.4.1) and the last message written. A channel lives on
// the core's loop (SipChannelOwner::GetChannelLoop); its entries check that in
// debug builds.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zor/base/NonCopyable.h"
#include "zor/base/SequenceGuard.h"
#include "zor/base/Timer.h"
#include "zor/log/Category.h"
#include "zor/net/ZBuffer.h"
#include "zor/net/inet_address.h"
#include "zor/sip/Hop.h"
#include "zor/sip/SipMessageHandler.h"

namespace boost::asio {
class const_buffer;
}
class SipMessage;

class SipChannel : private zor::base::NonCopyable, private SipMessageListener {
public:
    static constexpr unsigned kKeepAliveMinInterval = 30000;
    static constexpr unsigned kKeepAlivePongWait = 10000;

    class KeepAlivePingTimer : public zor::base::Timer {
    public:
        explicit KeepAlivePingTimer(SipChannel* channel);
        ~KeepAlivePingTimer() override;
        // Arms with m_nInterval, or a fresh draw of 30000 to 60000 ms when 0.
        void Restart();
        SipChannel* m_pChannel;
        std::uint32_t m_nInterval = 0;

    protected:
        void OnExpired() override;
    };

    class KeepAlivePongTimer : public zor::base::Timer {
    public:
        explicit KeepAlivePongTimer(SipChannel* channel);
        ~KeepAlivePongTimer() override;
        SipChannel* m_pChannel;

    protected:
        void OnExpired() override;
    };

    class RetransmitDataHolder {
    public:
        void set_last_sent_message(const zor::net::ZBuffer& message) {
            last_sent_message = message;
        }
        void set_previous_port(std::uint32_t port) { previous_port = port; }
        const zor::net::ZBuffer& get_last_sent_message() const { return last_sent_message; }
        std::uint32_t get_previous_port() const { return previous_port; }
        // The held message with the port of its first Via replaced.
        zor::net::ZBuffer get_message_with_new_port(unsigned newPort);

        zor::net::ZBuffer last_sent_message;
        std::uint32_t previous_port = 0;
    };

    // SipMessageListener, one implementation for every channel.
    void OnRequest(const std::shared_ptr<SipRequest>& request) override;
    void OnResponse(const std::shared_ptr<SipResponse>& response) override;
    void OnExceptions(const std::vector<SipParsingException>& exceptions) override;
    void OnKeepAlive() override;

    ~SipChannel() override;
    virtual bool IsDatagram() const = 0;
    virtual zor::sip::Hop& GetHop();
    const zor::sip::Hop& GetHop() const { return m_hop; }

    void Receive(const boost::asio::const_buffer& data);
    void UpdateHopRemoteAddress(const SipHost& host, const SipPort& port,
                                const zor::net::inet_address& address);
    void UpdateHopLocalAddress(const SipHost& host, const SipPort& port,
                               const zor::net::inet_address& address);
    void UpdateHopLocalAddress(const zor::net::inet_address& address);
    bool UpdateHopLocalInetAddress(const zor::net::inet_address& remote,
                                   const zor::net::inet_address& local);
    zor::net::ZBuffer PrepareTransmission(SipMessage& message, bool isRequest,
                                          const zor::sip::Hop& hop) const;

    void EnableKeepAlive(bool enable, unsigned interval);
    bool IsKeepAliveEnabled() const { return m_bKeepAlive; }
    void StartKeepAlivePingTimer();
    void StopKeepAlivePingTimer();
    void StartKeepAlivePongTimer();
    void StopKeepAlivePongTimer();
    bool IsPingTimerStarted() const { return m_pPingTimer->is_started(); }
    bool IsPongTimerStarted() const { return m_pPongTimer->is_started(); }
    // Milliseconds until the ping timer fires; 0 when not armed.
    unsigned PingTimerRemaining() const;

    void retransmit_message(zor::net::ZBuffer message, unsigned previousPort);
    RetransmitDataHolder& GetRetransmitData() { return m_retransmitData; }
    bool IsRetransmitPending() const { return m_bRetransmitPending; }
    bool IsListener() const { return m_bListener; }
    const std::string& GetPeerName() const { return m_sPeerName; }

    // Masks credentials, security tokens and SDP keys line by line.
    static std::string MaskTrace(const std::string& text);

protected:
    SipChannel(const zor::sip::Hop& hop, bool listener);

    // The ping of a connection channel; the pong expiry of a connection
    // channel (closes it). Datagram channels do neither.
    virtual void SendKeepAlivePing() {}
    virtual void OnKeepAliveTimeout() {}
    // Logs an outgoing buffer on "sip.transport.out" (masked).
    void LogOutgoing(const zor::net::ZBuffer& data) const;
    // Resends the held message once the new local port is known.
    void RetransmitAfterConnect(unsigned newPort);

    zor::log::Category& m_log;
    zor::log::Category& m_logOut;
    zor::log::Category& m_logIn;
    bool m_bKeepAlive = false;
    std::unique_ptr<KeepAlivePingTimer> m_pPingTimer;
    std::unique_ptr<KeepAlivePongTimer> m_pPongTimer;
    zor::sip::Hop m_hop;
    bool m_bListener;
    SipMessageHandler m_messageHandler;

    // Calls run in push order on a later turn of the core's loop; destroying
    // the queue drops the calls not yet run.
    class WorkQueue;
    std::unique_ptr<WorkQueue> m_pWorkQueue;
    std::string m_sPeerName;
    RetransmitDataHolder m_retransmitData;
    bool m_bRetransmitPending = false;
    zor::base::SequenceGuard m_sequence;

private:
    void DispatchRequest(const std::shared_ptr<SipRequest>& request);
    void DispatchResponse(const std::shared_ptr<SipResponse>& response);
    void DispatchExceptions(const std::vector<SipParsingException>& exceptions);
    void LogIncoming(SipMessage& message) const;
};

class SipDatagramChannel : public SipChannel {
public:
    bool IsDatagram() const override { return true; }
    virtual bool Transmit(const zor::sip::Hop& hop, SipMessage& message, bool isRequest) = 0;
    void Receive(const zor::sip::Hop& hop, const boost::asio::const_buffer& data);

protected:
    SipDatagramChannel(const zor::sip::Hop& hop, bool listener) : SipChannel(hop, listener) {}
};

class SipConnectionChannel : public SipChannel {
public:
    ~SipConnectionChannel() override;
    bool IsDatagram() const override { return false; }
    virtual bool Transmit(zor::net::ZBuffer&& data) = 0;
    virtual bool Transmit(SipMessage& message, bool isRequest) = 0;
    void Receive(const boost::asio::const_buffer& data) { SipChannel::Receive(data); }

    // The shared CR LF CR LF ping.
    static const zor::net::ZBuffer& KeepAlivePing();

    // Accepted connections: closed after this long without traffic while no
    // registered handler uses the hop and keep-alive is off.
    static constexpr unsigned kIdleTimeout = 120000;
    // Starts the idle watch and keeps `token` (the listener's count of open
    // accepted connections) for the channel's life.
    void WatchIdle(std::shared_ptr<void> token);
    bool IsIdleWatched() const { return m_pIdleTimer != nullptr; }
    const std::shared_ptr<void>& GetAcceptToken() const { return m_pAcceptToken; }

protected:
    explicit SipConnectionChannel(const zor::sip::Hop& hop);
    void SendKeepAlivePing() override;
    // Bytes went in or out: the idle watch starts again.
    void NoteTraffic();
    // Drops the core's share of this channel (may destroy it).
    virtual void CloseChannel() = 0;

private:
    class IdleTimer;
    friend class IdleTimer;
    void OnIdle();
    std::unique_ptr<IdleTimer> m_pIdleTimer;
    std::shared_ptr<void> m_pAcceptToken;
};
