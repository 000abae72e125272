/*
 * Drives the state machine that takes a call from idle hardware through media set-up to running
 * media and back. HardwareInit has to reach HardwareReady before MediaInit is accepted; MediaInit
 * then takes the channel holder from the current call, hooks this handler into the channels and
 * leaves an empty session as the baseline for the first apply. Failures go to MediaCleanup while
 * media exists and to HardwareInit while idle. State changes are reported synchronously to the
 * endpoint and then the call, so either may call back in the middle of a step. The work belongs on
 * the dispatcher thread that constructed the handler.
 */
#include "MediaEngineLib/HardwareHandler.h"

#include "HardwareHandlerInternal.h"
#include "MediaEngineLib/TxChannelsHandler.h"

#include <array>
#include <type_traits>

#include "FilterGraphs/AudioChannel.h"
#include "FilterGraphs/AudioCodecGraph.h"
#include "FilterGraphs/FECCChannel.h"
#include "FilterGraphs/MediaChannelHolder.h"
#include "FilterGraphs/RTPGraph.h"
#include "FilterGraphs/TextChannel.h"
#include "FilterGraphs/TextRTPGraph.h"
#include "FilterGraphs/UdpPresentationChannel.h"
#include "FilterGraphs/UdpRtpGraph.h"
#include "FilterGraphs/UdpVideoChannel.h"
#include "FilterGraphs/VideoCodecGraph.h"
#include "endpoint/IEndpointBase.h"
#include "endpoint/IEndpointCall.h"
#include "zor/base/priority_queue.h"
#include "zor/log/Category.h"
#include "zor/medialib/StreamSupportPolicy.h"
#include "zor/medialib/audio_level_filter.h"
#include "zor/medialib/bandwidth_estimator_holder.h"
#include "zor/medialib/media_stream_synchronizer.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/Call.h"
#include "zor/sip/PointCall.h"

using State = HardwareHandler::State;
using hwhandler::ChannelOf;
using hwhandler::KindOf;
using zor::medialib::MediaStreamType;

const char* const HardwareHandler::udp_audio_channel_name = "udp.audio";
const char* const HardwareHandler::udp_video_channel_name = "udp.video";
const char* const HardwareHandler::udp_presentation_channel_name = "udp.presentation";
const char* const HardwareHandler::udp_application_channel_name = "udp.application";
const char* const HardwareHandler::udp_text_channel_name = "udp.text";

namespace {

// Indexed by the numeric State value, so the order must match the enum. A state added without a
// name here would leave a null pointer at the end of the array.
constexpr std::array<const char*, HardwareHandler::kStateCount> kStateNames = {
    "Invalid",           "Inactive",   "HardwareInitializing", "HardwareReady",
    "MediaInitializing", "MediaReady", "MediaActive",          "MediaCleanup"};

// Row: from, column: to (state values).
constexpr bool kTransitions[HardwareHandler::kStateCount][HardwareHandler::kStateCount] = {
    //        Inv    Inact  HwIni  HwRdy  MdIni  MdRdy  MdAct  MdCln
    /*Inv*/ {false, false, false, false, false, false, false, false},
    /*Ina*/ {false, false, true, false, false, false, false, false},
    /*HwI*/ {false, true, false, true, false, false, false, false},
    /*HwR*/ {false, false, true, false, true, false, false, false},
    /*MdI*/ {false, false, false, false, false, true, false, true},
    /*MdR*/ {false, false, false, false, false, false, true, true},
    /*MdA*/ {false, false, false, false, false, false, false, true},
    /*MdC*/ {false, true, false, true, false, false, false, false},
};

// MediaCleanup is left out on purpose of the callers' logic: a failure reported while a cleanup is
// running matches neither this test nor the idle states, so it cannot start a second cleanup.
bool InMediaStates(State s) {
    return s == State::MediaInitializing || s == State::MediaReady || s == State::MediaActive;
}

// These six codes end the media; OnMediaError only logs others. For example 40007 leads to a
// cleanup, while 40005 leaves the call running.
bool IsFatalMediaError(KDTError error) {
    switch (error.GetCode()) {
        case 40003:
        case 40007:
        case 40008:
        case 40013:
        case 40014:
        case 40015:
            return true;
        default:
            return false;
    }
}

// Called from the constructor's initialiser list, so on a thread without a dispatcher the throw
// prevents the handler from being constructed at all.
zor::base::Dispatcher& CurrentDispatcher() {
    auto* dispatcher = zor::net::IOChannelDispatcher::GetCurrentDispatcher();
    if (dispatcher == nullptr) {
        throw std::logic_error("HardwareHandler needs a dispatcher thread");
    }
    return *dispatcher;
}

}  // namespace

HardwareHandler::HardwareHandler(const std::string& name, const zor::base::SettingsIO& settings)
    : zor::base::NamedObject(name),
      m_category(zor::log::Category::GetInstance(name)),
      m_settings(settings),
      m_txChannelsHandler(
          std::make_unique<TxChannelsHandler>(CurrentDispatcher(), *this, m_category)),
      m_lowPriorityQueue(std::make_unique<zor::base::low_priority_queue>("low_priority_queue",
                                                                         CurrentDispatcher())),
      m_statisticsPeriod(5, 0),
      m_audioLevelFilter(std::make_shared<zor::medialib::audio_level_filter>(false)) {
    // Binds the guard to the constructing dispatcher.
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_watchdogManager = std::make_shared<zor::medialib::WatchdogManager>(
        static_cast<zor::medialib::WatchdogHandler*>(this));
}

// The order matters. The safety token is marked dead first because a DoMediaInit queued by
// MediaInit captures this object, and the cleanup has to run while the queue and the transmit
// handler still exist, since on_media_cleanup uses both.
HardwareHandler::~HardwareHandler() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_safety.SetNotAlive();
    // The call would react to the cleanup's state reports by calling back
    // into a handler being destroyed: it is let go silently first.
    m_callStateConnection.disconnect();
    m_currentCall = nullptr;
    // A bound call's channels still point at this handler as their listener.
    if (InMediaStates(m_state) || m_channelHolder) {
        // With m_currentCall already null, SetState reports this cleanup to the endpoint alone.
        MediaCleanup(KDTError::OK, PlainCleanup);
    }
    m_statisticsTimer.reset();
    // A late SRTP packet must not reach the queue being destroyed.
    m_txChannelsHandler->Close();
    m_lowPriorityQueue.reset();
    if (m_watchdogManager) {
        m_watchdogManager->Stop();
    }
}

// The unsigned cast lets one comparison cover both ends: a negative value turns into a huge one
// and gets the fallback text, as does any value from kStateCount up.
const char* HardwareHandler::GetStateName(State state) {
    const auto v = static_cast<std::uint32_t>(state);
    return v < kStateNames.size() ? kStateNames[v] : "<unknown state>";
}

// Out-of-range states give false instead of reading past the table. For example HardwareReady to
// MediaInitializing is allowed, but HardwareReady to MediaActive is not, and no state may follow
// itself.
bool HardwareHandler::IsTransitionAllowed(State from, State to) {
    const auto f = static_cast<std::uint32_t>(from);
    const auto t = static_cast<std::uint32_t>(to);
    return f < kStateCount && t < kStateCount && kTransitions[f][t];
}

// The state is stored before the reports, so a listener that asks for it sees the new one. Without
// an endpoint the call is not told either. The call pointer is read after the endpoint's callback,
// because that callback may have detached the call. Since the callbacks run inside this method,
// the state may have moved on again by the time it returns.
void HardwareHandler::SetState(State state) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_category.Debug("switch %s -> %s", GetStateName(m_state), GetStateName(state));
    m_state = state;
    if (m_endpoint != nullptr) {
        m_endpoint->OnNewHardwareState(state);
        if (m_currentCall != nullptr) {
            m_currentCall->OnNewHardwareState();
        }
    }
}

// MediaCleanup counts because DoMediaCleanup ends in HardwareReady whenever on_media_cleanup
// succeeds.
bool HardwareHandler::IsReadyOrBecomingReady() const {
    return m_state == State::HardwareInitializing || m_state == State::HardwareReady ||
           m_state == State::MediaCleanup;
}

// The pointer is borrowed and not deleted here, so the endpoint must stay alive until it is
// replaced. Setting null also silences the state reports to the call.
void HardwareHandler::SetEndpoint(endpoint::IEndpointBase* endpoint) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_endpoint = endpoint;
}

// Binding a call only stores it and listens to its state; media starts with a separate MediaInit.
// Passing null detaches the call and, if media is up, cleans it up at once.
void HardwareHandler::SetCurrentCall(endpoint::IEndpointCall* call) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (call == m_currentCall) {
        return;
    }
    if (call != nullptr) {
        m_currentCall = call;
        m_callStateConnection = call->call_state_signal.connect(
            [this](endpoint::IEndpointCall* c, zor::sip::KDCallState previous,
                   zor::sip::KDCallState next) { on_call_state(c, previous, next); });
        return;
    }
    // The mode has to be read before the pointer is cleared. The pointer cannot be null here,
    // since null over null has already returned at the equality check.
    const bool localHold = m_currentCall->GetMode() == zor::sip::KDCallMode_LocalHold;
    m_currentCall = nullptr;
    m_callStateConnection.disconnect();
    if (InMediaStates(m_state)) {
        // A call detached while on local hold keeps its RTP graphs connected: KeepTransport makes
        // common_deinit skip DisconnectChannels.
        MediaCleanup(KDTError::OK, localHold ? KeepTransport : PlainCleanup);
    } else if (m_endpoint != nullptr) {
        // Nothing changes state on this path, so the current state is sent again to let the
        // endpoint notice that the call is gone.
        m_endpoint->OnNewHardwareState(m_state);
    }
}

void HardwareHandler::HardwareInit(bool reinit) {
    HardwareInit(KDTError::OK, reinit);
}

// From Inactive this passes through HardwareInitializing; from HardwareReady the init hook runs
// again with the state left as it is. The given error can be read during the HardwareInitializing
// report, after which DoHardwareInit replaces it with its own result.
void HardwareHandler::HardwareInit(KDTError error, bool reinit) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_lastError = error;
    if (m_state == State::Inactive) {
        SetState(State::HardwareInitializing);
    }
    DoHardwareInit(reinit);
}

// Whatever code the hook returns, a failure is recorded as ResourceAllocationFailure, and it is
// recorded before SetState so that listeners can read it. Only a pass begun in
// HardwareInitializing moves the state; a repeat from HardwareReady shows its result in
// m_lastError alone.
void HardwareHandler::DoHardwareInit(bool reinit) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_category.Debug("Doing \"Hardware\" initialization");
    const KDTError r = OnHardwareInit(reinit);
    m_lastError = r.IsOK() ? KDTError::OK : KDTError::ResourceAllocationFailure;
    if (m_state == State::HardwareInitializing) {
        SetState(r.IsOK() ? State::HardwareReady : State::Inactive);
    }
}

void HardwareHandler::HardwareReset(bool reinit) {
    HardwareReset(KDTError::OK, reinit);
}

// While media is up, a reset amounts to a cleanup, and reinit is passed on as the FailureCleanup
// option. In HardwareInitializing or MediaCleanup the request is dropped, because the pass under
// way settles the state itself.
void HardwareHandler::HardwareReset(KDTError error, bool reinit) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (InMediaStates(m_state)) {
        MediaCleanup(error, reinit ? FailureCleanup : PlainCleanup);
    } else if (m_state == State::Inactive || m_state == State::HardwareReady) {
        HardwareInit(error, reinit);
    }
}

void HardwareHandler::MediaInit() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Initialising media over live or half-built media would leak channels.
    if (m_state != State::HardwareReady) {
        m_category.Warn("Media initialization requested in state %s, ignored",
                        GetStateName(m_state));
        return;
    }
    // The state changes before the work is queued, so a second request fails the check above, and
    // a call detached in the meantime is seen as being in media and gets a cleanup.
    SetState(State::MediaInitializing);
    if (!IsMediaInitDeferred()) {
        DoMediaInit();
        return;
    }
    // Two things can overtake the queued job: a cleanup, which cancels it through
    // CancelQueuedJobs, and the destruction of the handler, which the token guards against.
    m_lowPriorityQueue->push(m_safety.GetToken().Guard([this] { DoMediaInit(); }));
}

// Binds the call's holder, then sets up audio, video, presentation, FECC and text in that order.
// The first error ends the chain and goes to MediaCleanup, which also runs the deinit hooks of
// channels that were not reached yet.
void HardwareHandler::DoMediaInit() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_category.Debug("Begin Media initialization");
    // A legacy peer of the last call must not shape this call's encoder.
    m_peerLegacy = false;
    KDTError e = on_pre_mediainit();
    if (!e.IsOK()) {
        MediaCleanup(e, FailureCleanup);
        return;
    }
    // on_pre_mediainit accepts a missing call and just leaves the holder empty, so the case is
    // caught here. The cleanup gets OK as its error and therefore logs none, but FailureCleanup
    // still reaches on_media_cleanup.
    if (GetCurrentCall() == nullptr) {
        m_category.Warn("The call seems to have gone away");
        MediaCleanup(KDTError::OK, FailureCleanup);
        return;
    }
    // Tells whether set-up may go on. A kind the call does not have arrives as null, leaves e at
    // OK and counts as success.
    auto run = [&](auto channel) {
        if (channel && e.IsOK()) {
            e = on_init_channel(channel);
        }
        return e.IsOK();
    };
    const auto& h = m_channelHolder;
    if (!run(ChannelOf<FilterGraphs::AudioChannel>(h, zor::medialib::MEDIA_STREAM_AUDIO)) ||
        !run(ChannelOf<FilterGraphs::VideoChannel>(h, zor::medialib::MEDIA_STREAM_VIDEO)) ||
        !run(ChannelOf<FilterGraphs::PresentationChannel>(
            h, zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO)) ||
        !run(ChannelOf<FilterGraphs::FECCChannel>(h, zor::medialib::MEDIA_STREAM_FECC)) ||
        !run(ChannelOf<FilterGraphs::TextChannel>(h, zor::medialib::MEDIA_STREAM_TEXT))) {
        MediaCleanup(e, FailureCleanup);
        return;
    }
    // The empty session is in place before MediaReady is reported, so a listener that applies a
    // session from that report finds its baseline.
    on_post_mediainit();
    m_category.Debug("Finish Media initialization");
    SetState(State::MediaReady);
}

// The state moves on only after a successful apply. On failure it must not be touched here, since
// FailStart may already have taken it through the cleanup; a result of 3 means nothing was
// changed.
KDTError HardwareHandler::MediaActive() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const int r = DoApplyMediaSession();
    if (r != 0) {
        return KDTError(r);
    }
    SetState(State::MediaActive);
    return KDTError::OK;
}

void HardwareHandler::MediaCleanup(std::uint32_t options) {
    MediaCleanup(KDTError::OK, options);
}

// The state switches before any channel is touched, so errors raised by the stop hooks are ignored
// by the failure handlers. The cause can be read from m_lastError during the MediaCleanup report;
// DoMediaCleanup later overwrites it with its own result.
void HardwareHandler::MediaCleanup(KDTError error, std::uint32_t options) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_lastError = error;
    SetState(State::MediaCleanup);
    if (!m_lastError.IsOK()) {
        m_category.Error("Session Cleanup. State: %s, KDTError: %s", GetStateName(m_state),
                         m_lastError.GetString());
    }
    DoMediaCleanup(options);
}

// Stops what the last applied session had running on this channel. Before the first set-up has
// finished there is no session, and nothing is stopped.
template <class C>
void HardwareHandler::StopForCleanup(const std::shared_ptr<C>& channel) {
    constexpr MediaStreamType kind = KindOf<C>();
    if (!m_session) {
        return;
    }
    const auto transport = m_session->transport.find(kind, 0);
    if (!transport) {
        return;
    }
    // Applying a session on local hold treats sending as off, so there is no running send to stop
    // in that case.
    if (!m_session->local_hold && transport->transmit_rtp) {
        // The copy keeps the session alive for the stop hook even if that hook clears m_session.
        const auto session = m_session;
        if constexpr (std::is_same_v<C, FilterGraphs::VideoChannel>) {
            if (session->presentation_over_video) {
                stopSendingPresentationOverVideo(channel, session);
            } else {
                StopSending(channel, session);
            }
        } else {
            StopSending(channel, session);
        }
    }
    // A stop hook may have ended the session.
    if (m_session && transport->receive_rtp) {
        StopReceiving(channel, m_session);
    }
}

// Each channel is stopped before it is unhooked. The deinit hooks also see channels whose init
// hook never ran, for example video after audio set-up failed, so they must cope with that.
void HardwareHandler::DoMediaCleanup(std::uint32_t options) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // The copy keeps the holder alive to the end of this method, although on_media_cleanup clears
    // the member.
    const auto h = m_channelHolder;
    if (auto c = ChannelOf<FilterGraphs::AudioChannel>(h, zor::medialib::MEDIA_STREAM_AUDIO)) {
        StopForCleanup(c);
        on_deinit_channel(c, options);
    }
    if (auto c = ChannelOf<FilterGraphs::VideoChannel>(h, zor::medialib::MEDIA_STREAM_VIDEO)) {
        StopForCleanup(c);
        on_deinit_channel(c, options);
    }
    if (auto c = ChannelOf<FilterGraphs::PresentationChannel>(
            h, zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO)) {
        StopForCleanup(c);
        on_deinit_channel(c, options);
    }
    if (auto c = ChannelOf<FilterGraphs::FECCChannel>(h, zor::medialib::MEDIA_STREAM_FECC)) {
        StopForCleanup(c);
        on_deinit_channel(c, options);
    }
    if (auto c = ChannelOf<FilterGraphs::TextChannel>(h, zor::medialib::MEDIA_STREAM_TEXT)) {
        StopForCleanup(c);
        on_deinit_channel(c, options);
    }
    // This runs after the channel loop because it drops m_session, which StopForCleanup reads. Its
    // result, not the original cause, decides the final state and the final m_lastError.
    const KDTError e = on_media_cleanup((options & FailureCleanup) != 0);
    m_lastError = e;
    SetState(e.IsOK() ? State::HardwareReady : State::Inactive);
}

// Idle hardware is initialised again with reinit set; running media is cleaned up with
// FailureCleanup. In HardwareInitializing and MediaCleanup the failure is only logged.
void HardwareHandler::OnHardwareFailure(KDTError error) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_category.Error("Hardware failure detected, error code = %u",
                     static_cast<unsigned>(error.GetCode()));
    if (m_state == State::Inactive || m_state == State::HardwareReady) {
        HardwareInit(error, true);
    } else if (InMediaStates(m_state)) {
        MediaCleanup(error, FailureCleanup);
    }
}

// Splits by state as OnHardwareFailure does, but with reinit false and PlainCleanup, so the hooks
// are not told of a hardware failure.
void HardwareHandler::OnNetworkFailure(KDTError error) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_category.Error("Network failure detected");
    if (m_state == State::Inactive || m_state == State::HardwareReady) {
        HardwareInit(error, false);
    } else if (InMediaStates(m_state)) {
        MediaCleanup(error, PlainCleanup);
    }
}

void HardwareHandler::OnMediaError(const KDTError& error) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!IsFatalMediaError(error)) {
        m_category.Warn("Receiving a media error %u, but swallowing it as it is non-fatal",
                        static_cast<unsigned>(error.GetCode()));
        return;
    }
    if (m_state == State::Inactive || m_state == State::HardwareReady) {
        HardwareInit(error, false);
    } else if (InMediaStates(m_state)) {
        MediaCleanup(error, PlainCleanup);
    }
}

// Leaves the state machine alone: the error is recorded and the call is asked to end its outgoing
// presentation only.
void HardwareHandler::OnInvalidPresentationDevice(KDTError error) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_lastError = error;
    if (m_currentCall != nullptr) {
        m_currentCall->StopOutgoingPresentation();
    }
}

// Traffic stops before the graph is disconnected and the listeners are cleared. The channels
// belong to a holder obtained from the call and may outlive this handler, so its pointers are
// taken back here.
void HardwareHandler::common_deinit(const std::shared_ptr<FilterGraphs::MediaChannel>& channel,
                                    std::uint32_t options) {
    channel->StopTransmitting();
    channel->StopReceiving();
    if (auto* graph = channel->GetRTPGraph()) {
        graph->allow_bandwidth_adaptation(false);
        if ((options & KeepTransport) == 0) {
            graph->DisconnectChannels();
        }
    }
    channel->SetErrorListener(nullptr);
    channel->SetWatchdogManager(nullptr);
}

// Builds one of three sets: presentation alone for the WebRTC presentation subtype, audio and
// presentation for compatibility mode 2, otherwise the full five channels. The holder is only
// returned; on_pre_mediainit later picks it up from the call.
std::shared_ptr<FilterGraphs::MediaChannelHolder> HardwareHandler::CreateCallMediaHolder(
    endpoint::IEndpointCall* call) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    using namespace FilterGraphs;
    auto holder = std::make_shared<MediaChannelHolder>();
    auto presentationGraph = std::make_unique<UdpRtpGraph>(
        udp_presentation_channel_name, zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO, 0);
    if (call->GetSipSubType() == zor::sip::SIP_WEBRTC_PRESENATION) {
        holder->AddMediaChannel(
            std::make_shared<UdpPresentationChannel>(presentationGraph.release()));
        return holder;
    }
    // One estimator holder is shared by the video and presentation graphs and their codec graphs;
    // the audio graph does not get it.
    m_bandwidthEstimatorHolder = std::make_shared<zor::medialib::bandwidth_estimator_holder>();
    auto audioGraph =
        std::make_unique<UdpRtpGraph>(udp_audio_channel_name, zor::medialib::MEDIA_STREAM_AUDIO, 0);
    // Graphs must be configured before their channel is made, because release() leaves the
    // unique_ptr null.
    presentationGraph->set_bandwidth_estimator_holder(m_bandwidthEstimatorHolder);
    if (call->GetSipCompatibilityMode() == 2) {
        auto presentation = std::make_shared<UdpPresentationChannel>(presentationGraph.release());
        presentation->GetCodecGraph().set_bandwidth_estimator_holder(m_bandwidthEstimatorHolder);
        holder->AddMediaChannel(std::make_shared<AudioChannel>(audioGraph.release()));
        holder->AddMediaChannel(presentation);
        return holder;
    }
    auto videoGraph =
        std::make_unique<UdpRtpGraph>(udp_video_channel_name, zor::medialib::MEDIA_STREAM_VIDEO, 0);
    // Ties the audio and video graphs together; presentation, FECC and text stay outside this
    // synchronizer.
    auto sync = std::make_shared<zor::medialib::media_stream_synchronizer>();
    audioGraph->set_stream_synchronizer(sync);
    videoGraph->set_stream_synchronizer(sync);
    videoGraph->set_bandwidth_estimator_holder(m_bandwidthEstimatorHolder);
    auto audio = std::make_shared<AudioChannel>(audioGraph.release());
    auto video = std::make_shared<UdpVideoChannel>(videoGraph.release(), false);
    auto presentation = std::make_shared<UdpPresentationChannel>(presentationGraph.release());
    // The video codec graph uses the analyzer of the audio codec graph, so the audio channel has
    // to exist first.
    video->GetCodecGraph().set_audio_level_analyzer(
        audio->GetCodecGraph().get_audio_level_analyzer());
    video->GetCodecGraph().set_bandwidth_estimator_holder(m_bandwidthEstimatorHolder);
    presentation->GetCodecGraph().set_bandwidth_estimator_holder(m_bandwidthEstimatorHolder);
    holder->AddMediaChannel(audio);
    holder->AddMediaChannel(video);
    holder->AddMediaChannel(presentation);
    auto feccGraph = std::make_unique<UdpRtpGraph>(udp_application_channel_name,
                                                   zor::medialib::MEDIA_STREAM_FECC, 0);
    holder->AddMediaChannel(std::make_shared<FECCChannel>(feccGraph.release()));
    auto textGraph =
        std::make_unique<TextRTPGraph>(udp_text_channel_name, zor::medialib::MEDIA_STREAM_TEXT);
    holder->AddMediaChannel(std::make_shared<TextChannel>(textGraph.release()));
    return holder;
}

// Gives null before on_pre_mediainit has bound a holder and again after on_media_cleanup.
std::shared_ptr<FilterGraphs::MediaChannel> HardwareHandler::GetMediaChannel(MediaStreamType kind,
                                                                             int index) const {
    return m_channelHolder ? m_channelHolder->GetMediaChannel(kind, index) : nullptr;
}

KDTError HardwareHandler::OnHardwareInit(bool) {
    return KDTError::OK;
}

KDTError HardwareHandler::on_pre_mediainit() {
    m_channelHolder = m_currentCall != nullptr ? m_currentCall->GetMediaChannelHolder() : nullptr;
    return KDTError::OK;
}

// Every listener set in these init hooks needs its reset in common_deinit or the matching
// on_deinit_channel, or the channel would keep a pointer to a handler that may be gone.
KDTError HardwareHandler::on_init_channel(const std::shared_ptr<FilterGraphs::AudioChannel>& c) {
    c->SetWatchdogManager(m_watchdogManager);
    c->UseSettingsIO(&m_settings);
    c->SetErrorListener(this);
    c->audio_bitrate_listener.store(this);
    return KDTError::OK;
}

KDTError HardwareHandler::on_init_channel(const std::shared_ptr<FilterGraphs::VideoChannel>& c) {
    c->SetWatchdogManager(m_watchdogManager);
    c->UseSettingsIO(&m_settings);
    c->SetErrorListener(this);
    c->SetBitrateChangeListener(this);
    c->SetConstraintsListener(this);
    // This listener is added rather than set, so on_deinit_channel has to remove the same pointer.
    c->GetCodecGraph().AddMediaChangeListener(this);
    ResetVsrState();
    return KDTError::OK;
}

KDTError HardwareHandler::on_init_channel(
    const std::shared_ptr<FilterGraphs::PresentationChannel>& c) {
    c->SetWatchdogManager(m_watchdogManager);
    c->UseSettingsIO(&m_settings);
    c->SetErrorListener(this);
    return KDTError::OK;
}

// FECC and text register neither an error listener nor a watchdog manager; common_deinit clears
// both regardless.
KDTError HardwareHandler::on_init_channel(const std::shared_ptr<FilterGraphs::FECCChannel>& c) {
    c->UseSettingsIO(&m_settings);
    return KDTError::OK;
}

KDTError HardwareHandler::on_init_channel(const std::shared_ptr<FilterGraphs::TextChannel>& c) {
    c->UseSettingsIO(&m_settings);
    return KDTError::OK;
}

void HardwareHandler::on_post_mediainit() {
    // Nothing negotiated yet: empty records for what the endpoint supports.
    m_session = std::make_shared<MediaSession>(m_endpoint != nullptr
                                                   ? m_endpoint->GetStreamSupportPolicy()
                                                   : zor::medialib::StreamSupportPolicy{});
}

// The IO graph is taken away only after common_deinit has stopped both directions.
void HardwareHandler::on_deinit_channel(const std::shared_ptr<FilterGraphs::AudioChannel>& c,
                                        std::uint32_t options) {
    common_deinit(c, options);
    c->audio_bitrate_listener.store(nullptr);
    c->SetAudioIOGraph(nullptr);
}

void HardwareHandler::on_deinit_channel(const std::shared_ptr<FilterGraphs::VideoChannel>& c,
                                        std::uint32_t options) {
    common_deinit(c, options);
    c->GetCodecGraph().RemoveMediaChangeListener(this);
    c->SetConstraintsListener(nullptr);
    c->SetBitrateChangeListener(nullptr);
    c->SetVideoIOGraph(nullptr);
}

void HardwareHandler::on_deinit_channel(const std::shared_ptr<FilterGraphs::PresentationChannel>& c,
                                        std::uint32_t options) {
    common_deinit(c, options);
    c->SetVideoIOGraph(nullptr);
}

void HardwareHandler::on_deinit_channel(const std::shared_ptr<FilterGraphs::FECCChannel>& c,
                                        std::uint32_t options) {
    common_deinit(c, options);
    c->SetFECCIOGraph(nullptr);
}

void HardwareHandler::on_deinit_channel(const std::shared_ptr<FilterGraphs::TextChannel>& c,
                                        std::uint32_t options) {
    common_deinit(c, options);
}

// Queued jobs go first, so that a pending DoMediaInit cannot run on after its session and holder
// are dropped. With m_session empty, the next apply starts from a blank baseline.
KDTError HardwareHandler::on_media_cleanup(bool) {
    CancelQueuedJobs();
    m_session.reset();
    m_channelHolder.reset();
    m_statisticsTimer.reset();
    m_txChannelsHandler->Reset();
    return KDTError::OK;
}

void HardwareHandler::CancelQueuedJobs() {
    m_lowPriorityQueue->cancel();
}

// Counterpart of the wait flag that DoApplyMediaSession passes to StartSending: sends held back
// there are let go here.
void HardwareHandler::OnMediaAcknowledged() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_txChannelsHandler->ReleaseWaiting();
}
