// The remote-desktop handler: a call of one presentation channel whose two
// sides wait for the channel's codec negotiations.

#include "MediaEngineLib/RDPDesktopSWEPHandler.h"

#include <stdexcept>

#include "FilterGraphs/MediaChannelHolder.h"
#include "FilterGraphs/RDPPresentationChannel.h"
#include "FilterGraphs/TcpRtpGraph.h"
#include "MediaEngineLib/DesktopVideoIOGraph.h"
#include "endpoint/DesktopPresentationManager.h"
#include "endpoint/IEndpointCall.h"
#include "endpoint/IMediaControls.h"
#include "recording/MultimediaRecorder.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"

namespace ml = zor::medialib;
using FilterGraphs::PresentationChannel;
using FilterGraphs::RDPPresentationChannel;

namespace {

const char* Side(bool rx) {
    return rx ? "rx" : "tx";
}

const char* Bool(bool value) {
    return value ? "true" : "false";
}

// Unchanged content frames are not repeated faster than this (ms).
constexpr unsigned kUnchangedFramesInterval = 1000;

}  // namespace

RDPDesktopSWEPHandler::RDPDesktopSWEPHandler(const std::string& name,
                                             const zor::base::SettingsIO& settings)
    : DesktopSWEPHandler(name, settings) {}

RDPDesktopSWEPHandler::~RDPDesktopSWEPHandler() {
    // The base destructor's media cleanup no longer reaches this class's
    // teardown hook, and the call may keep the channel: it forgets this
    // handler now.
    if (const auto channel = presentation_channel()) {
        // The listeners are plain pointers to this handler, so a channel that outlives it must not
        // keep them.
        channel->SetEncoderStateListener(nullptr);
        channel->SetDecoderStateListener(nullptr);
    }
}

std::shared_ptr<FilterGraphs::MediaChannelHolder> RDPDesktopSWEPHandler::CreateCallMediaHolder(
    endpoint::IEndpointCall*) {
    auto holder = std::make_shared<FilterGraphs::MediaChannelHolder>();
    // A unique_ptr holds the graph until the channel is constructed, where release() passes on the
    // ownership. The holder's single channel uses the secondary video stream with index 0, the
    // same pair that presentation_channel() looks up.
    auto graph = std::make_unique<FilterGraphs::TcpRtpGraph>(kGraphName,
                                                             ml::MEDIA_STREAM_SECONDARY_VIDEO, 0);
    // The channel owns its graph.
    holder->AddMediaChannel(std::make_shared<RDPPresentationChannel>(graph.release()));
    return holder;
}

// Looks the channel up on each call instead of caching it, so callers see the current one. The
// result is null when there is no channel or it is of another type, and callers have to test for
// that.
std::shared_ptr<RDPPresentationChannel> RDPDesktopSWEPHandler::presentation_channel() const {
    return std::dynamic_pointer_cast<RDPPresentationChannel>(
        GetMediaChannel(ml::MEDIA_STREAM_SECONDARY_VIDEO, 0));
}

KDTError RDPDesktopSWEPHandler::on_init_channel(
    const std::shared_ptr<PresentationChannel>& channel) {
    FlfTrace trace(Log(), "on_init_channel", "%s", "presentation");
    const KDTError r = SWEPHandler::on_init_channel(channel);
    // Both listeners are attached after the base initialisation and whatever it returned, since r
    // is just passed on. A channel of another type is left without listeners.
    if (auto* rdp = dynamic_cast<RDPPresentationChannel*>(channel.get())) {
        rdp->SetEncoderStateListener(this);
        rdp->SetDecoderStateListener(this);
    }
    return r;
}

void RDPDesktopSWEPHandler::on_deinit_channel(const std::shared_ptr<PresentationChannel>& channel,
                                              std::uint32_t options) {
    FlfTrace trace(Log(), "on_deinit_channel", "%s", "presentation");
    // First: a result arriving during the teardown reaches nobody.
    if (auto* rdp = dynamic_cast<RDPPresentationChannel*>(channel.get())) {
        rdp->SetEncoderStateListener(nullptr);
        rdp->SetDecoderStateListener(nullptr);
    }
    SWEPHandler::on_deinit_channel(channel, options);
}

int RDPDesktopSWEPHandler::on_start_channel(bool rx,
                                            const std::shared_ptr<PresentationChannel>& channel,
                                            const SessionPtr& session) {
    FlfTrace trace(Log(), "on_start_channel", "presentation %s", Side(rx));
    // Receiving takes the SWEPHandler path. Sending goes straight to HardwareHandler further down,
    // so whatever SWEPHandler adds to a channel start does not run for the transmit side.
    if (rx) {
        return SWEPHandler::on_start_channel(rx, channel, session);
    }
    // Set before the transmit side starts, so the repeating of unchanged frames is already
    // switched off when the channel begins to send.
    require_presentation_graph().enable_sending_unchanged_datasharing_frames(
        false, kUnchangedFramesInterval);
    return HardwareHandler::on_start_channel(rx, channel, session);
}

int RDPDesktopSWEPHandler::on_channel_started(bool rx,
                                              const std::shared_ptr<PresentationChannel>& channel,
                                              const SessionPtr& session) {
    if (rx) {
        return SWEPHandler::on_channel_started(rx, channel, session);
    }
    FlfTrace trace(Log(), "on_channel_started", "presentation %s", Side(rx));
    const int r = HardwareHandler::on_channel_started(rx, channel, session);
    // Announced after the base has handled the start, and for the transmit side alone; the receive
    // side has returned above. The announcement does not depend on r.
    presentation_channel_started(rx);
    return r;
}

void RDPDesktopSWEPHandler::on_channel_stopped(bool rx,
                                               const std::shared_ptr<PresentationChannel>& channel,
                                               const SessionPtr& session) {
    FlfTrace trace(Log(), "on_channel_stopped", "presentation %s", Side(rx));
    SWEPHandler::on_channel_stopped(rx, channel, session);
    // The order of the operands matters: the receive side stops at the first one and leaves the
    // device alone, and the device is tested after the setter has had its chance to clear it. If
    // the setter accepts null, nothing more is done here.
    if (!rx && SetPresentationCapDevice(nullptr) != ml::Error::Success &&
        presentation_capture_device) {
        // The graph refuses "no device"; the choice is forgotten all the same,
        // so the next transmit start shares nothing the user has not chosen again.
        presentation_capture_device.reset();
        device_selection_changed();
    }
}

// OnHardwareInit stores this result as the recorder, and on_call_state skips its recording steps
// when the recorder is null, so presentation calls are not recorded by this handler.
std::unique_ptr<recording::MultimediaRecorder> RDPDesktopSWEPHandler::create_recorder() const {
    return nullptr;
}

void RDPDesktopSWEPHandler::OnEncoderNegotiationDone(bool success) {
    // The result is posted, not handled in the channel's callback. The channel can change state
    // before the posted call runs, which is why the forward method reads the state again instead
    // of relying on success alone.
    PostGuarded([this, success] { forwardOnEncoderNegotiationDone(success); });
}

void RDPDesktopSWEPHandler::OnDecoderNegotiationDone(bool success) {
    PostGuarded([this, success] { forwardOnDecoderNegotiationDone(success); });
}

void RDPDesktopSWEPHandler::forwardOnEncoderNegotiationDone(bool success) {
    FlfTrace trace(Log(), "OnEncoderNegotiationDone", "success = %s", Bool(success));
    // A result the channel has moved on from (stopped, restarted or torn
    // down since) is stale.
    const auto channel = presentation_channel();
    // A missing channel counts as INACTIVE, which makes both the failure and the success branch
    // below return without effect.
    const auto state = channel ? channel->transmit_state() : RDPPresentationChannel::INACTIVE;
    if (!success) {
        // Reported while the channel is still in the failed state. If it has been restarted since,
        // the state differs and the old failure is dropped without an error to the user.
        if (state == RDPPresentationChannel::OUT_NEGOTIATION_FAILED) {
            OnMediaError(KDTError::RdpEncoderNegotiationFailed);
        }
        return;
    }
    if (state != RDPPresentationChannel::TRANSMITTING) {
        Log().Warn("presentation is not transmitting (%s): nothing is shared",
                   RDPPresentationChannel::ToString(state));
        return;
    }
    try {
        // Picture size and frame timing are set before capture starts. They share one try block,
        // so if the first throws, the second is skipped too.
        SetMaximumPresentationPictureMBs(GetMediaSession(), GetDualVideoMode());
        SetPresentationTicksPerFrame(GetMediaSession(), GetDualVideoMode());
    } catch (const std::out_of_range& e) {
        // Unsized, the chosen content is still shared.
        Log().Error("%s: %s", "OnEncoderNegotiationDone", e.what());
    }
    // Only what the user chose is shared; never a monitor picked here.
    if (!presentation_capture_device) {
        // Has no result of its own: success shows in presentation_capture_device being set, which
        // is why the same test follows again.
        reapply_chosen_source();
    }
    if (!presentation_capture_device) {
        Log().Notice("no presentation device chosen: nothing is shared");
        return;
    }
    try {
        DesktopVideoIOGraph& graph = require_presentation_graph();
        Log().Trace("start presentation capture");
        graph.StartCapture();
    } catch (const std::out_of_range& e) {
        Log().Error("%s: %s", "OnEncoderNegotiationDone", e.what());
    }
}

// Reads the choice kept with the current call's outgoing presentation and sends it through the
// media controls again. Without a call, a desktop presentation or controls it does nothing, and
// the caller then finds no device.
void RDPDesktopSWEPHandler::reapply_chosen_source() {
    endpoint::IEndpointCall* call = GetCurrentCall();
    const auto manager = call != nullptr ? call->GetOutgoingPresentation() : nullptr;
    // A bare pointer into manager, which has to stay in scope for as long as desktop is used.
    const auto* desktop = dynamic_cast<const endpoint::DesktopPresentationManager*>(manager.get());
    const auto controls = GetMediaControls();
    if (desktop == nullptr || !controls) {
        return;
    }
    switch (desktop->GetPresentationType()) {
        case endpoint::DesktopPresentationManager::monitor:
            controls->SetPresentationMonitorCapture(desktop->GetMonitor(), call);
            break;
        case endpoint::DesktopPresentationManager::window:
            controls->SetPresentationWindowCapture(desktop->GetWindowHandle(), call);
            break;
        case endpoint::DesktopPresentationManager::area:
            controls->SetPresentationAreaCapture(desktop->GetArea(), call);
            break;
        // Nothing was chosen, so the device stays unset and the caller shares nothing.
        case endpoint::DesktopPresentationManager::none:
            break;
    }
}

void RDPDesktopSWEPHandler::forwardOnDecoderNegotiationDone(bool success) {
    FlfTrace trace(Log(), "OnDecoderNegotiationDone", "success = %s", Bool(success));
    if (success) {
        return;  // the channel already receives
    }
    const auto channel = presentation_channel();
    // The same staleness rule as on the encoder side: a failure is reported if the channel still
    // shows it when the posted call runs.
    if (channel && channel->receive_state() == RDPPresentationChannel::IN_NEGOTIATION_FAILED) {
        OnMediaError(KDTError::RdpDecoderNegotiationFailed);
    }
}
