// Applying a negotiated session to the call's channels with the least
// disturbance.

#include "HardwareHandlerInternal.h"
#include "MediaEngineLib/HardwareHandler.h"
#include "MediaEngineLib/TxChannelsHandler.h"

int HardwareHandler::OnUpdatedMediaSession() {
    return DoApplyMediaSession();
}

int HardwareHandler::DoApplyMediaSession() {
    return 0;
}

void HardwareHandler::UpdateVideoMode(const MediaSessionState&) {}
void HardwareHandler::UpdateStatistics(bool) {}
void HardwareHandler::FinalApplying(const SessionPtr&, const SessionPtr&,
                                    FilterGraphs::MediaChannel&) {}
bool HardwareHandler::HasRemoteAddressChanged(const MediaSession::TransportData&,
                                              const MediaSession::TransportData&) {
    return false;
}
bool HardwareHandler::AreCodecSequencesEqual(const std::vector<zor::medialib::Codec>&,
                                             const std::vector<zor::medialib::Codec>&) {
    return true;
}
bool HardwareHandler::ShouldWaitForTransmit(const MediaSession::TransportData*,
                                            const MediaSession::TransportData*) {
    return false;
}
KDTError HardwareHandler::MapStartFailure(int) {
    return KDTError::SessionSetupFailure;
}
std::string HardwareHandler::DescribeTransport(const MediaSession::TransportData&) {
    return {};
}
int HardwareHandler::FailStart(int error) {
    return error;
}
