#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "zor/fwt/FWT_Addresses.h"
#include "zor/fwt/MediaRelayInfo.h"
#include "zor/fwt/stun/STUN_Types.h"
#include "zor/medialib/Error.h"
#include "zor/net/inet_address.h"

namespace zor::base {
class SettingsIO;
}
namespace zor::fwt {
class STUN_Message;
}
namespace zor::net {
struct ConnectionDesc;
class flow_control_interface;
class IOChannelDispatcher;
}  // namespace zor::net

namespace zor::medialib {
struct packet_ext_info;
}

namespace zor::medialib::turn {

class AllocationOwner;
class TCP;

// One TURN client allocation: the relayed transport address held on a relay
// for one media component of one stream, over one transport.
//
// Implementations derive first from zor::base::DispatcherTimer and second from
// this class, and run on that dispatcher: commands, timers, received data,
// messages, outgoing relayed media and their TCP connections. Only
// setPermissions, setDestination, localBwCommit, setBandwidth, terminate and
// terminate_blocking may be called from other threads; they store values and
// post work. The accessors of the addresses and result records below are
// safe on any thread (the transmit filter reads them on its sending threads).
//
// Ownership: the owner's slot (a shared pointer) owns the allocation; posted
// commands hold a weak reference; each TCP connection the allocation opens
// holds a strong one until the allocation is terminated.
class Allocation {
public:
    // Transport set bits.
    static constexpr std::uint8_t TRANSPORT_UDP = 1;
    static constexpr std::uint8_t TRANSPORT_TCP = 2;
    static constexpr std::uint8_t TRANSPORT_HTTP_PROXY = 4;
    static constexpr std::uint8_t TRANSPORT_PSEUDO_TLS = 8;

    // Moves work onto the allocation's dispatcher: posted with a weak
    // reference, it runs nothing once the allocation is gone.
    struct TURN_Command {
        enum Code : std::uint32_t {
            TERMINATE = 0,
            SET_DESTINATION = 1,
            SET_PERMISSIONS = 2,
            COMMIT_LOCAL_BW = 3,
            CONNECT_TCP = 4,
            CONNECT_HTTP = 5,
        };

        std::weak_ptr<Allocation> allocation;
        Code code = TERMINATE;

        void operator()() const;
    };

    using RelayListPtr = std::shared_ptr<const zor::fwt::MediaRelayInfoList>;
    // Called at most once: with the relay list once a relay challenged, with
    // an empty pointer on failure; the second argument is the transport set.
    using ResultCallback = std::function<void(const RelayListPtr&, std::uint8_t)>;

    // The refresh delay for a lifetime: two thirds, at most 24 hours.
    static std::uint64_t refreshDelayMs(std::uint64_t lifetimeSeconds);

    explicit Allocation(AllocationOwner* owner) : m_owner(owner) {}
    virtual ~Allocation() = default;

    Allocation(const Allocation&) = delete;
    Allocation& operator=(const Allocation&) = delete;

    // Reads the tunables (retry counts); called right after construction.
    virtual void loadKnowledge(const zor::base::SettingsIO& settings) = 0;
    // Runs one command; dispatcher thread only.
    virtual void onCommand(TURN_Command::Code code) = 0;
    // MS-TURN only; nothing in IETF allocations.
    virtual void localBwCommit(bool remoteRelay) = 0;
    virtual void setBandwidth(const zor::fwt::MsBWMReservationAmount& amount) = 0;
    virtual void onSetBandwidth(const zor::fwt::MsBWMReservationAmount& amount) = 0;
    // IETF only: allow traffic with these remote addresses.
    virtual void setPermissions(const std::set<zor::net::inet_address>& peers) = 0;
    // Makes `peer` the active destination; `relay`: the selected pair goes
    // through the peer's relay.
    virtual void setDestination(const zor::net::inet_address& peer, bool relay) = 0;
    // One media packet to desc.remote through the relay. Non-zero for every
    // packet that was not sent.
    virtual Error sendTURNData(void* data, std::size_t length,
                               const zor::net::ConnectionDesc& desc) = 0;
    // One datagram received on the media socket while this allocation exists.
    virtual Error OnData(void* data, std::size_t length, const packet_ext_info& info,
                         const zor::net::ConnectionDesc& desc) = 0;
    // TCP connection events (the connection calls them on the dispatcher).
    virtual void onTcpFailed(TCP* connection) = 0;
    virtual void onTcpConnected(TCP* connection) = 0;
    virtual void onTcpHangup(TCP* connection) = 0;
    virtual bool isTCP() const = 0;
    // One parsed message from the relay; `from` the relay, `to` the local
    // address it arrived on. False makes a TCP reader give the connection up.
    virtual bool gotMessage(zor::fwt::STUN_Message& message, zor::fwt::STUN_ErrorCode code,
                            const zor::net::inet_address& from,
                            const zor::net::inet_address& to) = 0;
    // Relayed payload from `sender` to the owner's output.
    virtual Error userDataOut(void* data, std::size_t length,
                              const zor::net::inet_address& sender) const = 0;
    // Not terminated yet.
    virtual bool IsOperative() const = 0;
    // Holds a relayed address.
    virtual bool isAllocated() const = 0;
    // Ends the allocation without waiting.
    virtual void terminate() = 0;
    // Terminates and resets `holder` on the dispatcher; waits for that
    // (inline when called there).
    virtual void terminate_blocking(std::shared_ptr<Allocation>& holder) = 0;
    // The media socket under a UDP allocation was closed for good; the
    // allocation ends as a relay failure. Dispatcher thread.
    virtual void onSocketClosed() = 0;

    // Thread-safe views of the shared fields.
    zor::net::inet_address serverAddress() const;
    zor::net::inet_address destination() const;
    zor::net::inet_address relayedAddress() const;
    zor::net::inet_address relayedAddress6() const;
    // True when `local` is specified and is one of the relayed addresses.
    bool isRelayedAddress(const zor::net::inet_address& local) const;
    zor::fwt::FWT_Addresses firstResult() const;
    zor::fwt::FWT_Addresses secondResult() const;

    // The owner's TCP flow controller, handed to every TCP connection.
    void setFlowControl(std::shared_ptr<zor::net::flow_control_interface> flowControl);
    std::shared_ptr<zor::net::flow_control_interface> flowControl() const;

    AllocationOwner* owner() const { return m_owner; }

protected:
    // Posts `code` for this allocation to its dispatcher.
    void postCommand(zor::net::IOChannelDispatcher& dispatcher, TURN_Command::Code code) const;
    // Posts the TCP or HTTP-proxy connection set-up the transport set asks
    // for; false when the allocation runs over UDP.
    bool postConnect(zor::net::IOChannelDispatcher& dispatcher, std::uint8_t transports) const;
    // terminate() and terminate_blocking() for implementations on
    // `dispatcher`.
    void terminateOn(zor::net::IOChannelDispatcher& dispatcher);
    void terminateBlockingOn(zor::net::IOChannelDispatcher& dispatcher,
                             std::shared_ptr<Allocation>& holder);

    void setServerAddress(const zor::net::inet_address& address);
    void setDestinationAddress(const zor::net::inet_address& address);
    void setRelayedAddress(const zor::net::inet_address& address);
    void setRelayedAddress6(const zor::net::inet_address& address);
    void setFirstResult(const zor::fwt::FWT_Addresses& result);
    void setSecondResult(const zor::fwt::FWT_Addresses& result);

    // This allocation as its owner's slot holds it; set by the factory.
    std::weak_ptr<Allocation> m_self;

private:
    AllocationOwner* const m_owner;
    mutable std::mutex m_mutex;
    zor::net::inet_address m_server = zor::net::inet_address::v4_any(0);
    zor::net::inet_address m_destination = zor::net::inet_address::v4_any(0);
    zor::net::inet_address m_relayed = zor::net::inet_address::v4_any(0);
    zor::net::inet_address m_relayed6 = zor::net::inet_address::v6_any(0);
    zor::fwt::FWT_Addresses m_first;
    zor::fwt::FWT_Addresses m_second;
    std::shared_ptr<zor::net::flow_control_interface> m_flowControl;
};

}  // namespace zor::medialib::turn
