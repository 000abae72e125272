#include "zor/medialib/FECCStateKeeperFilter.h"

#include "zor/log/Category.h"
#include "zor/medialib/FECCStateListener.h"

namespace zor::medialib {

FECCStateKeeperFilter::FECCStateKeeperFilter()
    : m_log(zor::log::Category::GetInstance("medialib.FECCStateKeeperFilter")) {}

void FECCStateKeeperFilter::SubscribeFECCListener(FECCStateListener& listener) {
    m_listeners.insert(&listener);
}

void FECCStateKeeperFilter::UnsubscribeFECCListener(FECCStateListener& listener) {
    m_listeners.erase(&listener);
}

void FECCStateKeeperFilter::Stop() {
    m_listeners.clear();
}

void FECCStateKeeperFilter::NotifyListeners() {
    // A listener may unsubscribe from inside its callback.
    const auto listeners = m_listeners;
    for (auto* listener : listeners) {
        if (m_listeners.count(listener) != 0) {
            listener->OnUpdatedState();
        }
    }
}

Error FECCStateKeeperFilter::OnFrame(IPutBufferPin*, mem_block* block) {
    auto* fecc = block != nullptr && block->type == FECC_MEM_BLOCK_TYPE
                     ? dynamic_cast<FECCMemBlock*>(block)
                     : nullptr;
    if (fecc != nullptr && fecc->action == FECCMemBlock::VideoSourceSwitched) {
        // Numbers outside 1-15 are refused, never cut to their low byte.
        const auto source = static_cast<std::uint8_t>(fecc->number);
        if (fecc->number < 1 || fecc->number > 15 || m_videoSources.count(source) == 0) {
            m_log.Error("Incorrect FECC Command data, video source ID is not in list.");
        } else if (source != m_defaultVideoSourceId) {
            m_defaultVideoSourceId = source;
            NotifyListeners();
        }
    } else if (fecc != nullptr && fecc->action == FECCMemBlock::ExtraCapabilities) {
        m_capabilitiesUnknown = false;
        m_presetsCount = static_cast<std::uint8_t>(fecc->presetsCount);
        m_videoSources = fecc->videoSources;
        m_defaultVideoSourceId = m_videoSources.empty() ? 0 : m_videoSources.begin()->first;
        NotifyListeners();
    }
    return out_pin.OnFrame(block);
}

const FECCMemBlock::VideoSource* FECCStateKeeperFilter::FindSource(std::uint8_t source) const {
    const auto it = m_videoSources.find(source == 0 ? m_defaultVideoSourceId : source);
    return it == m_videoSources.end() ? nullptr : &it->second;
}

std::uint8_t FECCStateKeeperFilter::GetPresetsCount() {
    return m_presetsCount;
}

std::uint8_t FECCStateKeeperFilter::GetDefaultVideoSourceID() {
    return m_defaultVideoSourceId;
}

bool FECCStateKeeperFilter::IsDirectionSupported(std::uint8_t source, std::uint8_t directionMask) {
    const auto* entry = FindSource(source);
    if (entry == nullptr) {
        return Fallback();
    }
    return ((directionMask & FECC_DIRECTION_PAN) == 0 || entry->pan) &&
           ((directionMask & FECC_DIRECTION_TILT) == 0 || entry->tilt) &&
           ((directionMask & FECC_DIRECTION_ZOOM) == 0 || entry->zoom) &&
           ((directionMask & FECC_DIRECTION_FOCUS) == 0 || entry->focus);
}

bool FECCStateKeeperFilter::IsVideoQualitySupported(std::uint8_t source, FECCVideoQuality quality) {
    const auto* entry = FindSource(source);
    if (entry == nullptr) {
        return Fallback();
    }
    switch (quality) {
        case FECCVideoQuality::MotionVideo:
            return entry->motionVideo;
        case FECCVideoQuality::NormalResolutionSI:
            return entry->normalResolutionSI;
        case FECCVideoQuality::DoubleResolutionSI:
            return entry->doubleResolutionSI;
    }
    m_log.Error("Unknown video quality code: %x", static_cast<unsigned>(quality));
    return false;
}

bool FECCStateKeeperFilter::IsVideoSourceSupported(std::uint8_t source) {
    return m_videoSources.count(source) != 0;
}

std::vector<std::uint8_t> FECCStateKeeperFilter::GetVideoSourceIDs() {
    std::vector<std::uint8_t> ids;
    ids.reserve(m_videoSources.size());
    for (const auto& entry : m_videoSources) {
        ids.push_back(entry.first);
    }
    return ids;
}

std::string FECCStateKeeperFilter::GetVideoSourceName(std::uint8_t source) {
    const auto* entry = FindSource(source);
    return entry == nullptr ? std::string() : entry->name;
}

}  // namespace zor::medialib
