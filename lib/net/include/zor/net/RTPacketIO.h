#pragma once

#include <set>
#include <string>

#include "zor/base/NamedObject.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/net/InetTransportType.h"
#include "zor/net/inet_address.h"

namespace boost::asio {
class mutable_buffer;
}

namespace zor::net {

class IOChannelDispatcher;
class RTPacketIO;
class UdpIOChannel;

// Receives the packets of a packet socket, on the socket's dispatcher thread.
// `data` is valid only during the call: a receiver copies what it keeps.
class InListener {
public:
    virtual ~InListener() = default;
    virtual void OnReceived(const RTPacketIO* source, const boost::asio::mutable_buffer& data,
                            const ConnectionDesc& desc) = 0;
};

// Told when a UDP channel of a packet socket can receive or send no more;
// `channel` tells which of the socket's channels it is.
class UDPIOExceptionHandler {
public:
    virtual void OnHangup(RTPacketIO* source, UdpIOChannel* channel) = 0;

protected:
    ~UDPIOExceptionHandler() = default;
};

// A packet socket: sends and receives the media packets of a stream (RTP,
// RTCP, STUN, TURN, DTLS, BFCP) and fans what arrives out to its receivers.
//
// The receiver and handler sets carry no lock: attach and detach on the
// dispatcher thread (or before traffic starts), and never from inside a
// callback of the same set. Receivers and handlers are called in ascending
// pointer order.
class RTPacketIO : public base::NamedObject {
public:
    RTPacketIO(const std::string& name, IOChannelDispatcher* dispatcher)
        : NamedObject(name), m_dispatcher(dispatcher) {}
    ~RTPacketIO() override = default;

    RTPacketIO(const RTPacketIO&) = delete;
    RTPacketIO& operator=(const RTPacketIO&) = delete;

    virtual RTTransportType GetTransportType() const = 0;
    virtual inet_address getLocalIPv4Address() const = 0;
    virtual inet_address getRemoteIPv4Address() const = 0;
    virtual inet_address getLocalIPv6Address() const = 0;
    virtual inet_address getRemoteIPv6Address() const = 0;

    void Attach(InListener* receiver) { m_receivers.insert(receiver); }
    void Detach(InListener* receiver) { m_receivers.erase(receiver); }
    void Attach(UDPIOExceptionHandler* handler) { m_handlers.insert(handler); }
    void Detach(UDPIOExceptionHandler* handler) { m_handlers.erase(handler); }

    void raiseOnReceived(const boost::asio::mutable_buffer& data, const ConnectionDesc& desc) {
        for (InListener* receiver : m_receivers) {
            receiver->OnReceived(this, data, desc);
        }
    }
    void raiseOnHangup(UdpIOChannel* channel) {
        for (UDPIOExceptionHandler* handler : m_handlers) {
            handler->OnHangup(this, channel);
        }
    }

    // The dispatcher whose thread runs the socket; not owned.
    IOChannelDispatcher* GetDispatcher() const { return m_dispatcher; }

private:
    std::set<InListener*> m_receivers;
    std::set<UDPIOExceptionHandler*> m_handlers;
    IOChannelDispatcher* m_dispatcher;
};

}  // namespace zor::net
