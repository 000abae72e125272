/*
 * Links one stream's DTLS handshake to the media channel's RTP graph on one side and to the
 * dispatcher current at construction on the other. DoHandshaking wraps a packet path in a handler
 * and passes it to the graph; a handler that carries a result travels through PostDelivery to
 * Deliver, which calls the success or failure method. The atomic active flag gates that last step:
 * SetOurCredentials raises it once a graph is found, and TerminateHandshaking lowers it.
 * Negotiated profiles are appended to the stream and selected by component.
 */
#include "zor/dtls/DtlsHandshakingHandlers.h"

#include <utility>
#include <vector>

#include "zor/endpoint/Stream.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SRTPProfile.h"
#include "zor/sip/TLSProfile.h"

namespace zor::dtls {

DtlsHandshakingHandler::~DtlsHandshakingHandler() = default;

DtlsHandshakingHandlers::DtlsHandshakingHandlers(std::weak_ptr<DtlsMediaChannel> channel,
                                                 std::shared_ptr<endpoint::Stream> stream,
                                                 bool client)
    : _dispatcher(zor::net::IOChannelDispatcher::GetCurrentDispatcher()),
      _channel(std::move(channel)),
      _stream(std::move(stream)),
      _client(client) {}

DtlsHandshakingHandlers::~DtlsHandshakingHandlers() = default;

bool DtlsHandshakingHandlers::SetOurCredentials(
    std::shared_ptr<const zor::sip::TLSProfile> profile) {
    _our_credentials = std::move(profile);
    // Lowered until the graph has been told, so a result delivered meanwhile is dropped. Without a
    // graph it stays down, though the credentials above are kept.
    _active.store(false, std::memory_order_release);
    auto channel = _channel.lock();
    auto graph = channel ? channel->GetRTPGraph() : nullptr;
    if (!graph) {
        return false;
    }
    // shared_from_this needs the object to be owned by a shared_ptr already, so this cannot run
    // from a constructor.
    graph->EnableDtlsHandshakes(shared_from_this());
    _active.store(true, std::memory_order_release);
    return true;
}

namespace {

// Appends a copy to the stream's profiles and returns it.
std::shared_ptr<zor::sip::SRTPProfile> AppendCopy(endpoint::Stream& stream,
                                                  const zor::sip::SRTPProfile& profile) {
    auto list = stream.GetOfferedSrtpProfiles();
    // A separate object, so when the caller refills its own profile later, the suite and tag held
    // by the stream do not change.
    auto copy = std::make_shared<zor::sip::SRTPProfile>(profile);
    list.push_back(copy);
    stream.GetOfferedSrtpProfiles() = std::move(list);
    return copy;
}

}  // namespace

// The stream's selected profiles: local RTP is the selected profile, peer
// RTP the remote one, and the RTCP pair the two profile references.
void DtlsHandshakingHandlers::InsertAndSelectOurSecurityProfile(
    const zor::sip::SRTPProfile& profile, DtlsComponentType component) {
    auto copy = AppendCopy(*_stream, profile);
    if (component == DTLS_COMPONENT_RTP) {
        _stream->SetSelectedSrtpProfile(std::move(copy));
    } else if (component == DTLS_COMPONENT_RTCP) {
        _stream->SetLocalSrtpProfileRef(std::move(copy));
    }
}

void DtlsHandshakingHandlers::InsertAndSelectPeerSecurityProfile(
    const zor::sip::SRTPProfile& profile, DtlsComponentType component) {
    auto copy = AppendCopy(*_stream, profile);
    if (component == DTLS_COMPONENT_RTP) {
        _stream->SetRemoteSrtpProfile(std::move(copy));
    } else if (component == DTLS_COMPONENT_RTCP) {
        _stream->SetRemoteSrtpProfileRef(std::move(copy));
    }
}

void DtlsHandshakingHandlers::DoHandshaking(std::shared_ptr<DtlsPacketIOState> state) {
    auto self = shared_from_this();
    auto handler = std::make_unique<DtlsHandshakingHandler>(self, std::move(state));
    auto channel = _channel.lock();
    auto graph = channel ? channel->GetRTPGraph() : nullptr;
    if (graph) {
        graph->StartDtlsHandshaking(std::move(handler));
        return;
    }
    // The failure is posted rather than reported by a direct call, so OnHandshakingFailed does not
    // run inside DoHandshaking.
    handler->result = DTLS_NO_MEDIA_CHANNEL;
    PostDelivery(std::move(handler), _dispatcher);
}

void DtlsHandshakingHandlers::TerminateHandshaking() {
    // Lowered before the graph is stopped, so results already queued on the dispatcher are
    // discarded when they run.
    _active.store(false, std::memory_order_release);
    auto channel = _channel.lock();
    if (auto graph = channel ? channel->GetRTPGraph() : nullptr) {
        graph->StopDtlsHandshaking();
    }
}

void DtlsHandshakingHandlers::Deliver(std::unique_ptr<DtlsHandshakingHandler> handler) {
    if (!handler || !handler->handlers) {
        return;
    }
    auto handlers = handler->handlers;
    // Tested when the task runs, not when it was posted, because termination may come between the
    // two.
    if (!handlers->active()) {
        return;
    }
    if (handler->result == DTLS_SUCCEEDED) {
        handlers->OnHandshakeSucceded(handler->io_state, handler->profile, handler->our_key,
                                      handler->peer_key);
    } else {
        handlers->OnHandshakingFailed(handler->io_state, handler->result);
    }
}

void DtlsHandshakingHandlers::PostDelivery(std::unique_ptr<DtlsHandshakingHandler> handler,
                                           zor::net::IOChannelDispatcher* dispatcher) {
    if (!handler) {
        return;
    }
    // A null dispatcher argument falls back to the one captured when the handlers object was
    // constructed.
    if (dispatcher == nullptr && handler->handlers) {
        dispatcher = handler->handlers->dispatcher();
    }
    if (dispatcher == nullptr) {
        // Nowhere to run it: a handlers object made off any dispatcher.
        return;
    }
    // The handler is move-only, so the lambda owns it and must be mutable to pass it on.
    dispatcher->Post([h = std::move(handler)]() mutable { Deliver(std::move(h)); });
}

}  // namespace zor::dtls
