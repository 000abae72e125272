// Owner: ringstats. Stand-in bodies until ringing, volumes and the device setters land; replace
// this file whole.
#include "MediaEngineLib/DesktopSWEPHandler.h"

namespace zm = zor::medialib;

void DesktopSWEPHandler::OnIncomingCall() {}
void DesktopSWEPHandler::OnIncomingCallAnswered() {}
void DesktopSWEPHandler::OnIncomingCallAnsweredByHold() {}
void DesktopSWEPHandler::OnIncomingCallRefused() {}
void DesktopSWEPHandler::OnActiveCallHangup() {}
KDTError DesktopSWEPHandler::OnHardwareInit(bool reinit) {
    return SWEPHandler::OnHardwareInit(reinit);
}
bool DesktopSWEPHandler::SetAudioOutputVolume(long v) {
    return SWEPHandler::SetAudioOutputVolume(v);
}
bool DesktopSWEPHandler::GetAudioOutputVolume(long& v) const {
    return SWEPHandler::GetAudioOutputVolume(v);
}
bool DesktopSWEPHandler::SetAudioOutputMute(bool mute) {
    audio_output_muted = mute;
    return false;
}
bool DesktopSWEPHandler::GetAudioOutputMute(bool&) const {
    return false;
}
bool DesktopSWEPHandler::GetAudioInputVolume(long& v) const {
    return SWEPHandler::GetAudioInputVolume(v);
}
bool DesktopSWEPHandler::SetRingingVolume(long v) {
    return SWEPHandler::SetRingingVolume(v);
}
bool DesktopSWEPHandler::GetRingingVolume(long& v) const {
    return SWEPHandler::GetRingingVolume(v);
}
bool DesktopSWEPHandler::PlaybackAudioFile(const std::string& p) {
    return SWEPHandler::PlaybackAudioFile(p);
}
void DesktopSWEPHandler::SetRingtoneFile(const std::string& path) {
    ringtone_path = path;
}
const std::string& DesktopSWEPHandler::GetRingtoneFile() const {
    return ringtone_path;
}
bool DesktopSWEPHandler::StartRinging() {
    return SWEPHandler::StartRinging();
}
bool DesktopSWEPHandler::StopRinging() {
    return SWEPHandler::StopRinging();
}
bool DesktopSWEPHandler::IsCurrentDeviceAECCapable() {
    return SWEPHandler::IsCurrentDeviceAECCapable();
}
void DesktopSWEPHandler::SetAudioInputVolume() {
    SWEPHandler::SetAudioInputVolume();
}
bool DesktopSWEPHandler::SetAudioInputVolume(long v) {
    return SWEPHandler::SetAudioInputVolume(v);
}
zm::Error DesktopSWEPHandler::SetVideoCapDevice(std::shared_ptr<ZvDevice> d) {
    return SWEPHandler::SetVideoCapDevice(std::move(d));
}
zm::Error DesktopSWEPHandler::SetAudioCapDevice(std::shared_ptr<ZvDevice> d) {
    return SWEPHandler::SetAudioCapDevice(std::move(d));
}
zm::Error DesktopSWEPHandler::SetAudioRenderer(std::shared_ptr<ZvDevice> d) {
    return SWEPHandler::SetAudioRenderer(std::move(d));
}
zm::Error DesktopSWEPHandler::SetRingingDevice(std::shared_ptr<ZvDevice> d) {
    return SWEPHandler::SetRingingDevice(std::move(d));
}
void DesktopSWEPHandler::OnAudioInputVolumeChanged(int) {}
void DesktopSWEPHandler::OnAudioOutputVolumeChanged(int) {}
void DesktopSWEPHandler::OnRingingVolumeChanged(int) {}
void DesktopSWEPHandler::OnAudioOutputMuteChanged(bool) {}
bool DesktopSWEPHandler::SelectRingtone() {
    return false;
}
bool DesktopSWEPHandler::StartStopRinging(bool) {
    return false;
}
bool DesktopSWEPHandler::StartStopDialTone(bool) {
    return false;
}
zm::Error DesktopSWEPHandler::SetAudioCapDeviceImpl(std::shared_ptr<ZvDevice>) {
    return zm::Error::Success;
}
zm::Error DesktopSWEPHandler::SetAudioRendererImpl(std::shared_ptr<ZvDevice>) {
    return zm::Error::Success;
}
bool DesktopSWEPHandler::initialize_audio_volume_mixer(std::shared_ptr<ZvDevice>) {
    return false;
}
bool DesktopSWEPHandler::uninitialize_audio_volume_mixer(std::shared_ptr<ZvDevice>) {
    return false;
}
