#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "zor/base/Timer.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/net/RTP_TCPChannel.h"

namespace zor::net {

class TcpPacketIO;

// One connection of a TcpPacketIO, accepted (ITT_TCP_PASSIVE, usable at once)
// or opened by this side (ITT_TCP_ACTIVE, usable once connected).
//
// Its description, fixed at creation, is the key of its table entry and goes
// with every event about it: accepted { passive, the address it arrived on,
// the peer }, outgoing { active, the local IP address with port 0, the peer }.
// TcpChannel's own local address follows the socket; the key does not.
//
// What is written while the connection cannot take it waits in a pending
// queue; once connected, the flush timer writes one pending block per turn of
// the dispatcher, and later writes join the queue until it has drained, so
// the order holds. A usable channel that goes while its packet socket lives
// raises connection_disconnected with its description.
class TcpRtpChannel : public RTP_TCPChannel {
public:
    // Writes one pending block each time it fires.
    class PostConnASAPTransmitter : public base::Timer {
    public:
        PostConnASAPTransmitter(boost::asio::io_context& loop, TcpRtpChannel* channel)
            : Timer(loop), m_channel(channel) {}
        ~PostConnASAPTransmitter() override { Shutdown(); }

    protected:
        void OnExpired() override;

    private:
        TcpRtpChannel* const m_channel;
    };

    // An accepted connection on an open socket.
    TcpRtpChannel(socket_type&& accepted, std::weak_ptr<TcpPacketIO> owner,
                  std::shared_ptr<flow_control_interface> flowControl);
    // An outgoing connection to be opened with connect(); `key` has local
    // port 0.
    TcpRtpChannel(socket_type&& fresh, const ConnectionDesc& key, std::weak_ptr<TcpPacketIO> owner,
                  std::shared_ptr<flow_control_interface> flowControl);
    ~TcpRtpChannel() override;

    const ConnectionDesc& description() const { return m_desc; }
    InetTransportType transport() const { return m_desc.transport; }
    bool usable() const { return m_usable; }
    // Leaves the channel without a word: no connection_disconnected when it
    // goes, later writes wait unsent.
    void mark_unusable() { m_usable = false; }

    // Connects from the key's local address to its remote one.
    void connect();

    void Write(ZBuffer&& block) override;

    // Pending blocks plus blocks in the write queue.
    std::uint64_t GetOutputPendingPackets() const;
    bool IsOutputASAPPending() const { return !m_pending.empty(); }
    void PushToASAP(ZBuffer&& block) { m_pending.push_back(std::move(block)); }
    // Writes the oldest pending block.
    void WriteASAP();

protected:
    void OnHangup() override;
    void OnException(const base::Exception& exception) override;
    void OnReadyToRead() override;
    void OnConnectionCompletion(CCResult result, int error) override;

private:
    ConnectionDesc m_desc;
    std::weak_ptr<TcpPacketIO> m_owner;
    std::deque<ZBuffer> m_pending;
    std::unique_ptr<PostConnASAPTransmitter> m_flushTimer;
    bool m_usable;
};

}  // namespace zor::net
