#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FilterGraphs/FECCIOGraph.h"
#include "fecc/CamEngine.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/FECCRenderHandler.h"

namespace zor::medialib {
class FECCStateListener;
class MediaClock;
}  // namespace zor::medialib
class ZvDevice;
class ZvVideoDevice;

// The device end of a call's far-end camera control channel (H.281 over
// H.224): keeps the far end's camera state from what it sends and answers the
// call's queries from it, sends the local user's commands after checking them
// against that state, and hands every received command to the local camera
// processor, which steers the call's camera and announces its capabilities.
//
// All filter work runs on the graph's media clock thread "fecc_clock"; calls
// from other threads run there while the caller waits.
class DesktopFECCIOGraph : public FilterGraphs::FECCIOGraph,
                           public zor::medialib::FECCRenderHandler {
public:
    static constexpr const char* kName = "DesktopFECCIO";
    static constexpr const char* kCategory = "streamingmgr.fecc";
    // Receive playout and camera polling once receiving is configured.
    static constexpr int kClockMs = 400;

    using EngineFactory = std::function<std::shared_ptr<fecc::CamEngine>(
        std::shared_ptr<fecc::CamInfo>, fecc::CamEngine::Callback*, zor::log::Category&,
        const zor::base::SettingsIO&)>;

    explicit DesktopFECCIOGraph(const zor::base::SettingsIO& settings);
    ~DesktopFECCIOGraph() override;

    void ConnectWith(FilterGraphs::RTPGraph& graph) override;
    void DisconnectFrom(FilterGraphs::RTPGraph& graph) override;
    void ConfigureReceiving(FilterGraphs::RTPGraph& graph) override;
    void UnconfigureReceiving(FilterGraphs::RTPGraph& graph) override;
    zor::medialib::Error StartReceiving() override;
    zor::medialib::Error StartTransmitting() override;
    void StopReceiving() override;
    void StopTransmitting() override;
    void ConnectWith(FilterGraphs::FECCCodecGraph& graph) override;
    // Leaves the time-out filter unconnected: commands sent without a codec
    // graph go nowhere, never into the local camera.
    void DisconnectFrom(FilterGraphs::FECCCodecGraph& graph) override;
    void ConfigureReceiving(FilterGraphs::FECCCodecGraph& graph) override;

    void SubscribeFECCListener(zor::medialib::FECCStateListener& listener);
    void UnsubscribeFECCListener(zor::medialib::FECCStateListener& listener);
    // 26 (CommandRefused) for a preset the far end does not have or a video
    // source it does not support.
    zor::medialib::Error Send(FECCMemBlock& block) override;
    std::uint8_t GetPresetsCount() override;
    std::uint8_t GetDefaultVideoSourceID() override;
    bool IsDirectionSupported(std::uint8_t source, std::uint8_t directionMask) override;
    bool IsVideoQualitySupported(std::uint8_t source,
                                 zor::medialib::FECCVideoQuality quality) override;
    bool IsVideoSourceSupported(std::uint8_t source) override;
    std::vector<std::uint8_t> GetVideoSourceIDs() override;
    std::string GetVideoSourceName(std::uint8_t source) override;
    void OnRender(FECCMemBlock& block) override;

    // The desktop media handler's operations.
    void SetAvialableFECCDevices(const std::vector<ZvVideoDevice*>& devices);
    void SetAvialableFECCCams(const std::vector<std::shared_ptr<fecc::CamInfo>>& cams);
    zor::medialib::Error SetDefaultFECCDevice(const std::shared_ptr<ZvDevice>& device);
    void SetDefaultFECCCam(std::shared_ptr<fecc::CamInfo> cam);
    void EnableFECC();
    void EnableRtpClock();

    // How camera engines are made; fecc::FECC::CreateCamEngine by default.
    void SetEngineFactory(EngineFactory factory);

    // For tests: the clock, and work on its thread (waited for).
    std::shared_ptr<zor::medialib::MediaClock> Clock() const;
    void RunOnClock(const std::function<void()>& work);
    // The current local engine (clock thread), or null.
    fecc::CamEngine* EngineOnClock() const;
    bool CamsChangedOnClock() const;
    bool CapabilitiesPendingOnClock() const;

    class Impl;
    struct State;

private:
    template <class F>
    auto OnClock(F&& f);

    std::unique_ptr<State> m_state;
    zor::log::Category& m_log;
    bool clockEnabled = false;
};
