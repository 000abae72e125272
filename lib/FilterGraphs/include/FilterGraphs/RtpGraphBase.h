#pragma once

// What of an RTP graph depends on its transport: the packet receivers and
// transmitters on the network channels, the receive input, and connecting
// the channels on the graph's dispatcher. A traits class names the types:
//
//   struct Traits {
//       using PacketIO = ...;     // the channel type (zor::net::UdpPacketIO)
//       using Receiver = ...;     // constructed from a name
//       using Transmitter = ...;  // constructed from a name
//       using Input = ...;        // constructed from (stream type, name)
//       static void Attach(Receiver&, PacketIO*);     // null detaches
//       static void Attach(Transmitter&, PacketIO*);  // null detaches
//       static void SetErrorListener(Receiver&, zor::medialib::ErrorListener*);
//   };

#include <memory>
#include <string>

#include "FilterGraphs/RTPGraph.h"
#include "zor/log/Category.h"
#include "zor/net/RTPacketIO.h"

namespace FilterGraphs {

template <class Traits>
class RtpGraphBase : public RTPGraph {
public:
    using PacketIO = typename Traits::PacketIO;
    using Receiver = typename Traits::Receiver;
    using Transmitter = typename Traits::Transmitter;
    using Input = typename Traits::Input;

    RtpGraphBase(const std::string& name, MediaStreamType streamType, std::int32_t streamIndex)
        : RTPGraph(name, streamType, streamIndex),
          m_RtpReceiver(name + " RTP"),
          m_RtpTransmitter(name + " RTP"),
          m_RtcpReceiver(name + " RTCP"),
          m_RtcpTransmitter(name + " RTCP"),
          _rtp_input(streamType, name) {}

    ~RtpGraphBase() override { cleanup(); }

    // Attaches the channels and the dispatcher. Without an RTCP channel
    // RTCP rides on the RTP channel. A channel of another transport is
    // refused (CannotConnect, nothing changes): taken as absent it would
    // silently move RTCP onto RTP or leave the graph without a channel.
    // Otherwise the first error of either side is the result.
    Error ConnectChannels(std::shared_ptr<zor::net::RTPacketIO> rtp,
                          std::shared_ptr<zor::net::RTPacketIO> rtcp,
                          std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher) override {
        auto typedRtp = std::dynamic_pointer_cast<PacketIO>(rtp);
        auto typedRtcp = std::dynamic_pointer_cast<PacketIO>(rtcp);
        if ((rtp && !typedRtp) || (rtcp && !typedRtcp)) {
            _category.Error("-- connect channels -- refused: a channel of another transport");
            return Error::CannotConnect;
        }
        if (_connected && typedRtp == _rtp_io && typedRtcp == _rtcp_io &&
            dispatcher == _dispatcher) {
            return Error::Success;
        }
        if (_connected && typedRtp == _rtp_io && !typedRtcp && _rtcp_io) {
            DisconnectRtcpChannel();
            return Error::Success;
        }
        if (_connected) {
            DisconnectChannels();
        }
        _rtp_io = std::move(typedRtp);
        _rtcp_io = std::move(typedRtcp);
        const auto v4 = [](const std::shared_ptr<PacketIO>& io) -> std::uint16_t {
            return io ? io->getLocalIPv4Address().port() : 0;
        };
        const auto v6 = [](const std::shared_ptr<PacketIO>& io) -> std::uint16_t {
            return io ? io->getLocalIPv6Address().port() : 0;
        };
        SetLocalPorts(v4(_rtp_io), _rtcp_io ? v4(_rtcp_io) : v4(_rtp_io), v6(_rtp_io),
                      _rtcp_io ? v6(_rtcp_io) : v6(_rtp_io));
        SetDispatcher(std::move(dispatcher));
        const Error result = RunErrorTaskOnDispatcher([this]() -> Error {
            if (Error e = ConnectTransmitSide(); e != Error::Success) {
                return e;
            }
            if (Error e = ConnectReceiveSide(); e != Error::Success) {
                DisconnectTransmitSide();
                return e;
            }
            EnableRtpMuxer(!_rtcp_io);
            StartKeepAlives();
            return Error::Success;
        });
        SetConnected(result == Error::Success);
        return result;
    }

    void DisconnectChannels() override {
        if (_dispatcher && _connected) {
            RunOnDispatcher([this]() {
                StopKeepAlives();
                StopRtcp();
                DisconnectReceiveSide();
                DisconnectTransmitSide();
                EnableRtpMuxer(false);
                _rtp_io.reset();
                _rtcp_io.reset();
            });
            ReleaseDispatcher();
        }
        SetConnected(false);
        SetLocalPorts(0, 0, 0, 0);
    }

    void DisconnectRtcpChannel() override {
        if (!_connected || !_dispatcher) {
            return;
        }
        RunOnDispatcher([this]() {
            DetachRtcpFilters();
            Traits::Attach(m_RtcpReceiver, nullptr);
            Traits::Attach(m_RtcpTransmitter, nullptr);
            _rtcp_io.reset();
            SetLocalPorts(_local_v4_rtp_port, _local_v4_rtp_port, _local_v6_rtp_port,
                          _local_v6_rtp_port);
            EnableRtpMuxer(true);
        });
    }

    void SetErrorListener(zor::medialib::ErrorListener* listener) override {
        Traits::SetErrorListener(m_RtpReceiver, listener);
    }

    void get_statistics(zor::medialib::CombinedStatistics& statistics) override {
        FillStatistics(statistics);
    }

    zor::medialib::RTPInputBase& rtp_input() override { return _rtp_input; }
    const zor::medialib::RTPInputBase& rtp_input() const override { return _rtp_input; }

    virtual Error ConnectReceiveSide() {
        _category.Debug("-- connect receive side --");
        Traits::Attach(m_RtpReceiver, _rtp_io.get());
        Traits::Attach(m_RtcpReceiver, _rtcp_io.get());
        return Error::Success;
    }

    virtual Error DisconnectReceiveSide() {
        _category.Debug("-- disconnect receive side --");
        DisableReceiveFilters();
        Traits::Attach(m_RtpReceiver, nullptr);
        Traits::Attach(m_RtcpReceiver, nullptr);
        return Error::Success;
    }

    virtual Error ConnectTransmitSide() {
        _category.Debug("-- connect transmit side --");
        Traits::Attach(m_RtpTransmitter, _rtp_io.get());
        Traits::Attach(m_RtcpTransmitter, _rtcp_io.get());
        return Error::Success;
    }

    virtual Error DisconnectTransmitSide() {
        _category.Debug("-- disconnect transmit side --");
        Traits::Attach(m_RtpTransmitter, nullptr);
        Traits::Attach(m_RtcpTransmitter, nullptr);
        return Error::Success;
    }

    const std::shared_ptr<PacketIO>& rtp_io() const { return _rtp_io; }
    const std::shared_ptr<PacketIO>& rtcp_io() const { return _rtcp_io; }
    Input& input() { return _rtp_input; }

protected:
    std::shared_ptr<PacketIO> _rtp_io;
    std::shared_ptr<PacketIO> _rtcp_io;
    Receiver m_RtpReceiver;
    Transmitter m_RtpTransmitter;
    Receiver m_RtcpReceiver;
    Transmitter m_RtcpTransmitter;
    Input _rtp_input;
};

}  // namespace FilterGraphs
