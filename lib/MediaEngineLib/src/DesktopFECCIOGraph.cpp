#include "MediaEngineLib/DesktopFECCIOGraph.h"

#include <chrono>
#include <exception>
#include <stdexcept>

#include "FilterGraphs/FECCCodecGraph.h"
#include "FilterGraphs/RTPGraph.h"
#include "MediaEngineLib/FECCProcessor.h"
#include "fecc/FECC.h"
#include "zor/log/Category.h"
#include "zor/medialib/DispatcherClock.h"
#include "zor/medialib/FECCMemBlock.h"
#include "zor/medialib/FECCRenderFilter.h"
#include "zor/medialib/FECCSenderFilter.h"
#include "zor/medialib/FECCStateKeeperFilter.h"
#include "zor/medialib/FECCTimeoutFilter.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/MediaClock.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/ZvMediaDevice.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zm = zor::medialib;
using zm::Error;

// The clock listener while the channel transmits: re-chooses the local camera
// when the list changed, polls its engine, and sends its capabilities when
// they are due. Runs on the clock thread.
class DesktopFECCIOGraph::Impl : public zm::media_clock_listener {
public:
    Impl(DesktopFECCIOGraph& graph, std::shared_ptr<zm::MediaClock> clock, zor::log::Category& log,
         FECCDeviceRecord& record, const zor::base::SettingsIO& settings,
         const EngineFactory& factory)
        : m_graph(graph),
          m_clock(std::move(clock)),
          m_log(log),
          m_record(record),
          m_settings(settings),
          m_factory(factory) {}

    ~Impl() override {
        m_clock->Unsubscribe(this);
        m_clock.reset();
        processor.reset();
    }

    void on_media_clock_event(zm::media_clock_time_point) override {
        ChooseCamera();
        if (processor) {
            try {
                processor->engine()->Poll();
            } catch (const std::exception& e) {
                // A failed control link: the processor is made again next tick.
                m_log.Error("camera engine failed: %s", e.what());
                processor.reset();
                m_record.camsChanged = true;
                return;
            } catch (...) {
                m_log.Error("camera engine failed");
                processor.reset();
                m_record.camsChanged = true;
                return;
            }
        }
        SendCapabilitiesIfDue();
    }

    std::unique_ptr<FECCProcessor> processor;

private:
    void ChooseCamera() {
        if (!m_record.camsChanged) {
            return;
        }
        m_record.camsChanged = false;
        const std::shared_ptr<fecc::CamInfo> wanted = m_record.defaultCam.load();
        if (!wanted || m_record.availableCams.count(wanted) == 0) {
            return;
        }
        auto made = std::make_unique<FECCProcessor>(*m_clock->GetDispatcher(), m_record, m_log);
        try {
            std::shared_ptr<fecc::CamEngine> engine =
                m_factory(*m_record.availableCams.find(wanted), made.get(), m_log, m_settings);
            if (!engine) {
                throw std::runtime_error("Can't create fecc::CamEngine object!");
            }
            made->SetEngine(std::move(engine));
            processor = std::move(made);
        } catch (const std::runtime_error& e) {
            m_log.Error("Can't create FECC Com-port device: %s", e.what());
            m_record.camsChanged = true;
        } catch (...) {
            m_log.Error("Can't create FECC Com-port device");
            m_record.camsChanged = true;
        }
    }

    void SendCapabilitiesIfDue() {
        fecc::CamEngine* engine = processor ? processor->engine() : nullptr;
        if (engine == nullptr || engine->current == nullptr || !m_record.capabilitiesPending ||
            engine->current->videoSystem == 0) {
            return;
        }
        FECCMemBlock::VideoSources sources;
        for (const auto& [id, cam] : engine->cams) {
            if (!cam) {
                continue;
            }
            FECCMemBlock::VideoSource source;
            source.id = static_cast<std::uint8_t>(id);
            source.name = cam->name;
            source.pan = cam->IsCommandSupported(fecc::CG_Pan, 0);
            source.tilt = cam->IsCommandSupported(fecc::CG_Tilt, 0);
            source.zoom = cam->IsCommandSupported(fecc::CG_Zoom, 0);
            source.focus = cam->IsCommandSupported(fecc::CG_Focus, 0);
            source.motionVideo = (cam->qualityCaps & 1) != 0;
            source.normalResolutionSI = (cam->qualityCaps & 2) != 0;
            source.doubleResolutionSI = (cam->qualityCaps & 4) != 0;
            sources[source.id] = std::move(source);
        }
        FECCMemBlock block;
        block.CreateExtraCapabilitiesCommand(engine->current->presetsCount, sources);
        m_record.capabilitiesPending = m_graph.Send(block) != Error::Success;
    }

    DesktopFECCIOGraph& m_graph;
    std::shared_ptr<zm::MediaClock> m_clock;
    zor::log::Category& m_log;
    FECCDeviceRecord& m_record;
    const zor::base::SettingsIO& m_settings;
    const EngineFactory& m_factory;
};

struct DesktopFECCIOGraph::State {
    explicit State(const zor::base::SettingsIO& settings)
        : feccClock(
              std::make_shared<zm::LazyDispatcherClock>(zor::base::Thread::Normal, "fecc_clock")),
          settingsHandle(settings) {}

    std::shared_ptr<zm::MediaClock> feccClock;
    std::unique_ptr<zm::FECCStateKeeperFilter> stateKeeper;
    std::unique_ptr<zm::FECCRenderFilter> renderFilter;
    std::unique_ptr<zm::FECCSenderFilter> senderFilter;
    std::unique_ptr<zm::FECCTimeoutFilter> timeoutFilter;
    std::unique_ptr<Impl> clockListener;
    FECCDeviceRecord record;
    zor::base::SettingsIO settingsHandle;
    EngineFactory factory = &fecc::FECC::CreateCamEngine;
};

template <class F>
auto DesktopFECCIOGraph::OnClock(F&& f) {
    return m_state->feccClock->GetDispatcher()->SyncCall(std::forward<F>(f));
}

DesktopFECCIOGraph::DesktopFECCIOGraph(const zor::base::SettingsIO& settings)
    : FECCIOGraph(kName, zm::MEDIA_STREAM_FECC, 0),
      m_state(std::make_unique<State>(settings)),
      m_log(zor::log::Category::GetInstance(kCategory)) {
    // The filters belong to the clock's thread from the start.
    OnClock([this] {
        State& s = *m_state;
        s.stateKeeper = std::make_unique<zm::FECCStateKeeperFilter>();
        s.renderFilter = std::make_unique<zm::FECCRenderFilter>();
        s.senderFilter = std::make_unique<zm::FECCSenderFilter>();
        s.timeoutFilter = std::make_unique<zm::FECCTimeoutFilter>();
        if (zm::connect_out_to_in(s.stateKeeper.get(), OUT_PIN_NAME, IN_PIN_NAME,
                                  s.renderFilter.get()) != Error::Success ||
            zm::connect_out_to_in(s.senderFilter.get(), OUT_PIN_NAME, IN_PIN_NAME,
                                  s.timeoutFilter.get()) != Error::Success) {
            m_log.Error("failed to build the camera-control network");
        }
        s.renderFilter->AttachRender(this);
    });
}

DesktopFECCIOGraph::~DesktopFECCIOGraph() {
    OnClock([this] {
        State& s = *m_state;
        s.renderFilter->AttachRender(nullptr);
        s.clockListener.reset();
        s.stateKeeper->Stop();
        s.timeoutFilter->StopTimers();
    });
    if (clockEnabled) {
        m_state->feccClock->Disable();
        clockEnabled = false;
    }
    OnClock([this] {
        State& s = *m_state;
        s.timeoutFilter.reset();
        s.senderFilter.reset();
        s.renderFilter.reset();
        s.stateKeeper.reset();
    });
}

void DesktopFECCIOGraph::ConnectWith(FilterGraphs::RTPGraph&) {}

void DesktopFECCIOGraph::DisconnectFrom(FilterGraphs::RTPGraph&) {}

void DesktopFECCIOGraph::ConfigureReceiving(FilterGraphs::RTPGraph& graph) {
    m_state->feccClock->set_interval(std::chrono::milliseconds(kClockMs));
    graph.set_input_media_clock(m_state->feccClock);
}

void DesktopFECCIOGraph::UnconfigureReceiving(FilterGraphs::RTPGraph& graph) {
    graph.set_input_media_clock(nullptr);
}

void DesktopFECCIOGraph::EnableRtpClock() {
    if (!clockEnabled) {
        m_state->feccClock->Enable();
        clockEnabled = true;
    }
}

Error DesktopFECCIOGraph::StartReceiving() {
    EnableRtpClock();
    OnClock([this] { m_state->stateKeeper->SubscribeFECCListener(*m_state->timeoutFilter); });
    return Error::Success;
}

void DesktopFECCIOGraph::StopReceiving() {
    OnClock([this] { m_state->stateKeeper->Stop(); });
    m_state->feccClock->Disable();
    clockEnabled = false;
}

Error DesktopFECCIOGraph::StartTransmitting() {
    EnableRtpClock();
    OnClock([this] { m_state->senderFilter->Start(); });
    if (m_state->record.defaultCam.load()) {
        OnClock([this] {
            State& s = *m_state;
            s.record.camsChanged = true;
            s.record.capabilitiesPending = true;
            auto listener = std::make_unique<Impl>(*this, s.feccClock, m_log, s.record,
                                                   s.settingsHandle, s.factory);
            s.feccClock->Subscribe(listener.get());
            s.clockListener = std::move(listener);
        });
    } else {
        FECCMemBlock block;
        block.CreateExtraCapabilitiesCommand(0, {});
        const Error result = Send(block);
        if (result != Error::Success) {
            m_log.Error("Send VideoSource list error: %d", static_cast<int>(result));
        }
    }
    return Error::Success;
}

void DesktopFECCIOGraph::StopTransmitting() {
    OnClock([this] {
        m_state->senderFilter->Stop();
        m_state->clockListener.reset();
    });
}

void DesktopFECCIOGraph::ConnectWith(FilterGraphs::FECCCodecGraph& graph) {
    OnClock([&] {
        graph.ConnectToEncoder(*m_state->timeoutFilter);
        graph.ConnectDecoderTo(*m_state->stateKeeper);
    });
}

void DesktopFECCIOGraph::DisconnectFrom(FilterGraphs::FECCCodecGraph& graph) {
    OnClock([&] {
        graph.DisconnectEncoder();
        graph.DisconnectDecoder();
    });
}

void DesktopFECCIOGraph::ConfigureReceiving(FilterGraphs::FECCCodecGraph&) {}

void DesktopFECCIOGraph::SubscribeFECCListener(zm::FECCStateListener& listener) {
    OnClock([&] { m_state->stateKeeper->SubscribeFECCListener(listener); });
}

void DesktopFECCIOGraph::UnsubscribeFECCListener(zm::FECCStateListener& listener) {
    OnClock([&] { m_state->stateKeeper->UnsubscribeFECCListener(listener); });
}

Error DesktopFECCIOGraph::Send(FECCMemBlock& block) {
    return OnClock([&]() -> Error {
        zm::FECCStateKeeperFilter& state = *m_state->stateKeeper;
        switch (block.action) {
            case FECCMemBlock::StorePreset:
            case FECCMemBlock::ActivatePreset:
                if (block.number < 0 || block.number >= state.GetPresetsCount()) {
                    m_log.Error("Can't send FECC command: unexpectable presetNumber = %d",
                                block.number);
                    return Error::CommandRefused;
                }
                break;
            case FECCMemBlock::SelectVideoSource:
            case FECCMemBlock::VideoSourceSwitched:
                if (block.number == 0) {
                    block.number = state.GetDefaultVideoSourceID();
                }
                if (block.number < 0 || block.number > 0xFF ||
                    !state.IsVideoSourceSupported(static_cast<std::uint8_t>(block.number))) {
                    m_log.Error("Can't send FECC command: unexpectable VideoSourceID = %d",
                                block.number);
                    return Error::CommandRefused;
                }
                break;
            default:
                break;
        }
        return m_state->senderFilter->Send(block);
    });
}

std::uint8_t DesktopFECCIOGraph::GetPresetsCount() {
    return OnClock([this] { return m_state->stateKeeper->GetPresetsCount(); });
}

std::uint8_t DesktopFECCIOGraph::GetDefaultVideoSourceID() {
    return OnClock([this] { return m_state->stateKeeper->GetDefaultVideoSourceID(); });
}

bool DesktopFECCIOGraph::IsDirectionSupported(std::uint8_t source, std::uint8_t directionMask) {
    return OnClock(
        [&] { return m_state->stateKeeper->IsDirectionSupported(source, directionMask); });
}

bool DesktopFECCIOGraph::IsVideoQualitySupported(std::uint8_t source,
                                                 zm::FECCVideoQuality quality) {
    return OnClock([&] { return m_state->stateKeeper->IsVideoQualitySupported(source, quality); });
}

bool DesktopFECCIOGraph::IsVideoSourceSupported(std::uint8_t source) {
    return OnClock([&] { return m_state->stateKeeper->IsVideoSourceSupported(source); });
}

std::vector<std::uint8_t> DesktopFECCIOGraph::GetVideoSourceIDs() {
    return OnClock([this] { return m_state->stateKeeper->GetVideoSourceIDs(); });
}

std::string DesktopFECCIOGraph::GetVideoSourceName(std::uint8_t source) {
    return OnClock([&] { return m_state->stateKeeper->GetVideoSourceName(source); });
}

void DesktopFECCIOGraph::OnRender(FECCMemBlock& block) {
    if (block.action == FECCMemBlock::VideoSourceSwitched ||
        block.action == FECCMemBlock::ExtraCapabilities) {
        return;
    }
    Impl* listener = m_state->clockListener.get();
    if (listener != nullptr && listener->processor) {
        listener->processor->ProcessCommand(block);
    }
}

void DesktopFECCIOGraph::SetAvialableFECCDevices(const std::vector<ZvVideoDevice*>& devices) {
    std::vector<std::shared_ptr<fecc::CamInfo>> cams;
    for (ZvVideoDevice* device : devices) {
        if (device != nullptr) {
            if (auto info = device->GetFECCInfo()) {
                cams.push_back(std::move(info));
            }
        }
    }
    SetAvialableFECCCams(cams);
}

void DesktopFECCIOGraph::SetAvialableFECCCams(
    const std::vector<std::shared_ptr<fecc::CamInfo>>& cams) {
    std::set<std::shared_ptr<fecc::CamInfo>> next(cams.begin(), cams.end());
    OnClock([&] {
        FECCDeviceRecord& record = m_state->record;
        if (next != record.availableCams) {
            record.availableCams = std::move(next);
            record.camsChanged = true;
            record.capabilitiesPending = true;
        }
    });
}

Error DesktopFECCIOGraph::SetDefaultFECCDevice(const std::shared_ptr<ZvDevice>& device) {
    std::shared_ptr<fecc::CamInfo> info;
    if (auto video = std::dynamic_pointer_cast<ZvVideoDevice>(device)) {
        info = video->GetFECCInfo();
    }
    SetDefaultFECCCam(std::move(info));
    return Error::Success;
}

void DesktopFECCIOGraph::SetDefaultFECCCam(std::shared_ptr<fecc::CamInfo> cam) {
    m_state->record.defaultCam.exchange(std::move(cam));
}

void DesktopFECCIOGraph::EnableFECC() {
    OnClock([this] { m_state->stateKeeper->SetSupportedByDefault(true); });
}

void DesktopFECCIOGraph::SetEngineFactory(EngineFactory factory) {
    OnClock([&] { m_state->factory = std::move(factory); });
}

std::shared_ptr<zm::MediaClock> DesktopFECCIOGraph::Clock() const {
    return m_state->feccClock;
}

void DesktopFECCIOGraph::RunOnClock(const std::function<void()>& work) {
    OnClock(work);
}

fecc::CamEngine* DesktopFECCIOGraph::EngineOnClock() const {
    Impl* listener = m_state->clockListener.get();
    return listener != nullptr && listener->processor ? listener->processor->engine() : nullptr;
}

bool DesktopFECCIOGraph::CamsChangedOnClock() const {
    return m_state->record.camsChanged;
}

bool DesktopFECCIOGraph::CapabilitiesPendingOnClock() const {
    return m_state->record.capabilitiesPending;
}
