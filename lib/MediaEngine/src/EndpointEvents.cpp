// Device, HID and volume events and the call-log change bridge of the
// desktop endpoint: each signal or call-log change becomes one endpoint event,
// raised on the thread that reported it.

#include "MediaEngine/Endpoint.h"

#include "calllog/CallLogRecord.h"
#include "endpoint/EndpointEvents.h"
#include "zor/log/FlfTrace.h"

namespace events_ = endpoint::events;
using zor::log::FlfTrace;

namespace {

const char* TrueFalse(bool on) {
    return on ? "true" : "false";
}

}  // namespace

void Endpoint::on_audio_input_mute_changed(bool on) {
    FlfTrace trace(m_log, "on_audio_input_mute_changed", "on = %s", TrueFalse(on));
    EndpointEvents::RaiseEvent(events_::AudioInputMuteEvent(), on);
}

void Endpoint::on_audio_output_mute_changed(bool on) {
    FlfTrace trace(m_log, "on_audio_output_mute_changed", "on = %s", TrueFalse(on));
    EndpointEvents::RaiseEvent(events_::AudioOutputMuteEvent(), on);
}

void Endpoint::on_audio_input_volume_changed(long volume) {
    FlfTrace trace(m_log, "on_audio_input_volume_changed", "volume = %d", static_cast<int>(volume));
    EndpointEvents::RaiseEvent(events_::AudioInputVolumeChangedEvent(), volume);
}

void Endpoint::on_audio_output_volume_changed(long volume) {
    FlfTrace trace(m_log, "on_audio_output_volume_changed", "volume = %d",
                   static_cast<int>(volume));
    EndpointEvents::RaiseEvent(events_::AudioOutputVolumeChangedEvent(), volume);
}

void Endpoint::on_audio_ringing_volume_changed(long volume) {
    FlfTrace trace(m_log, "on_audio_ringing_volume_changed", "volume = %d",
                   static_cast<int>(volume));
    EndpointEvents::RaiseEvent(events_::RingingVolumeChangedEvent(), volume);
}

void Endpoint::on_device_selection_changed() {
    FlfTrace trace(m_log, "on_device_selection_changed");
    if (!IsDestroyed() && m_bDeviceEnumerationCompleted) {
        EndpointEvents::RaiseEvent(events_::DeviceSelectionChangedEvent());
    }
}

void Endpoint::on_hid_off_hook(const std::string& digits) {
    FlfTrace trace(m_log, "on_hid_off_hook", "digits = %s", digits.c_str());
    const std::string copy = digits;
    EndpointEvents::RaiseEvent(events_::OffHookEvent(), copy);
}

void Endpoint::on_hid_redial() {
    FlfTrace trace(m_log, "on_hid_redial");
    EndpointEvents::RaiseEvent(events_::RedialEvent());
}

void Endpoint::on_active_hid_changed() {
    if (!IsDestroyed() && m_bDeviceEnumerationCompleted) {
        EndpointEvents::RaiseEvent(events_::DeviceSelectionChangedEvent());
    }
}

void Endpoint::on_device_enumeration_completed() {
    FlfTrace trace(m_log, "on_device_enumeration_completed");
    m_bDeviceEnumerationCompleted = true;
    EndpointEvents::RaiseEvent(events_::DeviceEnumerationFinishedEvent());
    EndpointEvents::RaiseEvent(events_::DeviceAvailabilityChangedEvent());
}

void Endpoint::on_device_pnp(const std::shared_ptr<ZvDevice>& device, bool added) {
    FlfTrace trace(m_log, "on_device_pnp", "device = %p, added = %s",
                   static_cast<const void*>(device.get()), TrueFalse(added));
    EndpointEvents::RaiseEvent(events_::DeviceAvailabilityChangedEvent());
}

void Endpoint::on_device_preferred_changed() {
    FlfTrace trace(m_log, "on_device_preferred_changed");
    EndpointEvents::RaiseEvent(events_::DeviceAvailabilityChangedEvent());
}

void Endpoint::on_device_excluded_changed() {
    FlfTrace trace(m_log, "on_device_excluded_changed");
    EndpointEvents::RaiseEvent(events_::DeviceAvailabilityChangedEvent());
}

// ---- call-log changes, on the call log's write-queue thread

void Endpoint::OnCreate(const calllog::CallLogRecord& record) {
    EndpointEvents::RaiseEvent(events_::CallLogRecordCreatedEvent(),
                               static_cast<long long>(record.id), record.info);
}

void Endpoint::OnUpdate(const calllog::CallLogRecord& record) {
    EndpointEvents::RaiseEvent(events_::CallLogRecordUpdatedEvent(),
                               static_cast<long long>(record.id), record.info);
}

void Endpoint::OnDelete(long long id) {
    const std::vector<long long> ids{id};
    EndpointEvents::RaiseEvent(events_::CallLogRecordsDeletedEvent(), ids);
}

void Endpoint::OnDelete(const std::vector<long long>& ids) {
    const std::vector<long long> copy = ids;
    EndpointEvents::RaiseEvent(events_::CallLogRecordsDeletedEvent(), copy);
}
