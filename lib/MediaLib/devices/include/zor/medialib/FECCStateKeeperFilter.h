#pragma once

// Keeps what the far end said of its camera (capability list, current video
// source) as received commands pass, answers the IFECCInput queries and
// tells its listeners of every change.

#include "zor/medialib/FECCMemBlock.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/IFECCInput.h"

#include <cstdint>
#include <set>

namespace zor::log {
class Category;
}

namespace zor::medialib {

class FECCStateListener;

class FECCStateKeeperFilter : public source_filter_impl<put_buffer_filter>, public IFECCInput {
public:
    FECCStateKeeperFilter();

    const char* GetFilterName() const override { return "FECCStateKeeperFilter"; }

    // The answer of the capability queries until a list arrives.
    void SetSupportedByDefault(bool supported) { m_supportedByDefault = supported; }
    void SubscribeFECCListener(FECCStateListener& listener);
    void UnsubscribeFECCListener(FECCStateListener& listener);
    // Forgets the listeners; the capabilities stay.
    void Stop();

    std::uint8_t GetPresetsCount() override;
    std::uint8_t GetDefaultVideoSourceID() override;
    bool IsDirectionSupported(std::uint8_t source, std::uint8_t directionMask) override;
    bool IsVideoQualitySupported(std::uint8_t source, FECCVideoQuality quality) override;
    bool IsVideoSourceSupported(std::uint8_t source) override;
    std::vector<std::uint8_t> GetVideoSourceIDs() override;
    std::string GetVideoSourceName(std::uint8_t source) override;

    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

private:
    void NotifyListeners();
    // The entry of a source (0: the current one), or null.
    const FECCMemBlock::VideoSource* FindSource(std::uint8_t source) const;
    bool Fallback() const { return m_capabilitiesUnknown && m_supportedByDefault; }

    zor::log::Category& m_log;
    bool m_supportedByDefault = false;
    bool m_capabilitiesUnknown = true;
    std::uint8_t m_defaultVideoSourceId = 0;
    std::uint8_t m_presetsCount = 0;
    FECCMemBlock::VideoSources m_videoSources;
    std::set<FECCStateListener*> m_listeners;
};

}  // namespace zor::medialib
