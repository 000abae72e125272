#pragma once

// The presentation control of a call with a BFCP stream: the token is the
// BFCP floor, negotiated over the stream's packet I/O, and the presentation
// stream is switched between sending and receiving as the floor moves.

#include <memory>

#include "bfcp/BfcpTypes.h"
#include "presentation/TokenPresentationMediaControl.h"

namespace endpoint {
class BfcpApplicationStream;
class Stream;
}  // namespace endpoint
namespace zor::net {
class IOChannelDispatcher;
}

namespace presentation {

class BfcpPresentationMediaControl : public TokenPresentationMediaControl {
public:
    // `stream` must outlive init(); it is read there only. TCP transports
    // send on `dispatcher`.
    BfcpPresentationMediaControl(PresentationCallControl& callControl,
                                 endpoint::BfcpApplicationStream& stream,
                                 std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher,
                                 bfcp::BfcpNumbering numbering = bfcp::BfcpNumbering::Default);
    ~BfcpPresentationMediaControl() override;

    PresentationMediaControlType GetType() const override {
        return PresentationMediaControlType::BFCP;
    }
    // A presentation stream that is not a placeholder and whose peer gave
    // it a port.
    bool is_enough_resources() override;

    // The call's presentation stream, or null.
    std::shared_ptr<endpoint::Stream> get_presentation_stream() const;
    bfcp::BfcpNumbering GetNumbering() const { return m_numbering; }

protected:
    bool OnStopOutgoingPresentation(KDPresentationReasonCode rc) override;
    bool OnStartIncomingPresentation() override;
    bool OnStopIncomingPresentation() override;
    // The transport and floor control for the stream; null when its
    // transport type is neither UDP nor TCP.
    std::shared_ptr<TokenControl> create_token_control() override;
    bool OnActivateOutgouingPresentation() override;

private:
    zor::log::Category& m_log;
    endpoint::BfcpApplicationStream& m_stream;
    std::shared_ptr<zor::net::IOChannelDispatcher> m_dispatcher;
    const bfcp::BfcpNumbering m_numbering;
};

}  // namespace presentation
