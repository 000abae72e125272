// Owner: respolicy. Stand-in bodies until the presentation capacity lands; replace this file whole.
#include "MediaEngineLib/SWEPHandler.h"

bool SWEPHandler::IsEnoughResourcesForDualVideo() const {
    return HardwareHandler::IsEnoughResourcesForDualVideo();
}

std::shared_ptr<endpoint::PerformanceInfo> SWEPHandler::getPerformanceInfo() {
    return performance_info;
}

endpoint::PerformanceLimits SWEPHandler::performance_info_t::GetEncoderLimits(bool) const {
    return {};
}

endpoint::PerformanceLimits SWEPHandler::performance_info_t::GetDecoderLimits() const {
    return {};
}
