// Owner: ringstats. Stand-in bodies (the base hooks) until reception statistics and media errors
// land; replace this file whole.
#include "MediaEngineLib/SWEPHandler.h"

void SWEPHandler::OnCollectStatistics(const std::shared_ptr<FilterGraphs::AudioChannel>& c,
                                      zor::medialib::CombinedStatistics& s,
                                      EndpointObject::MediaInfo& i) {
    HardwareHandler::OnCollectStatistics(c, s, i);
}
void SWEPHandler::OnCollectStatistics(const std::shared_ptr<FilterGraphs::VideoChannel>& c,
                                      zor::medialib::CombinedStatistics& s,
                                      EndpointObject::MediaInfo& i) {
    HardwareHandler::OnCollectStatistics(c, s, i);
}
void SWEPHandler::OnCollectStatistics(const std::shared_ptr<FilterGraphs::PresentationChannel>& c,
                                      zor::medialib::CombinedStatistics& s,
                                      EndpointObject::MediaInfo& i) {
    HardwareHandler::OnCollectStatistics(c, s, i);
}
void SWEPHandler::OnReceiveWatchdogEvent(const zor::medialib::WatchdogSource* source) {
    HardwareHandler::OnReceiveWatchdogEvent(source);
}
void SWEPHandler::OnResetWatchdogEventData() {
    HardwareHandler::OnResetWatchdogEventData();
}
void SWEPHandler::OnMediaLibError(const zor::medialib::Error& error) {
    HardwareHandler::OnMediaLibError(error);
}
