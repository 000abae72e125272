// Media controls: capture sources of the camera and the presentation.

#include <cstdio>
#include <string>

#include "MediaEngineLib/SWEPHandler.h"
#include "endpoint/IEndpointCall.h"
#include "endpoint/MediaControls.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/medialib/ZvAreaCaptureDevice.h"
#include "zor/medialib/ZvFileSourceDevice.h"
#include "zor/medialib/ZvMonitorCaptureDevice.h"
#include "zor/medialib/ZvSimulatedDevice.h"
#include "zor/medialib/ZvWindowCaptureDevice.h"

namespace endpoint {

namespace {

std::string WindowReference(long window) {
    char text[64];
    std::snprintf(text, sizeof text, "%s;%ld", ZvWindowCaptureDevice::ID_WINDOWCAPTURE_INPUT,
                  window);
    return text;
}

std::string MonitorReference(long monitor) {
    char number[16];
    std::snprintf(number, sizeof number, "%d", static_cast<int>(monitor));
    return std::string(ZvMonitorCaptureDevice::ID_MONITORCAPTURE_INPUT) + ";" + number;
}

// The call as the traces name it; empty for none.
std::string CallText(const IEndpointCall* call) {
    if (call == nullptr) {
        return {};
    }
    char text[32];
    std::snprintf(text, sizeof text, "%p", static_cast<const void*>(call));
    return text;
}

const char* SimulatedId(KDDeviceType type) {
    switch (type) {
        case KDDeviceType_VideoCapture:
            return ZvSimulatedDevice::ID_SIMULATED_VIDEO_INPUT;
        case KDDeviceType_AudioCapture:
            return ZvSimulatedDevice::ID_SIMULATED_AUDIO_INPUT;
        case KDDeviceType_AudioRender:
            return ZvSimulatedDevice::ID_SIMULATED_AUDIO_OUTPUT;
        default:
            return "";
    }
}

}  // namespace

// --- camera sources ---

bool MediaControls::SetVideoWindowCapture(long window) {
    FlfTrace trace(*log, "SetVideoWindowCapture", "%ld", window);
    return set_preferred_device(KDDeviceType_VideoCapture, WindowReference(window));
}

bool MediaControls::SetVideoMonitorCapture(long monitor) {
    FlfTrace trace(*log, "SetVideoMonitorCapture", "%d", static_cast<int>(monitor));
    return set_preferred_device(KDDeviceType_VideoCapture, MonitorReference(monitor));
}

// --- presentation sources ---

bool MediaControls::set_presentation_source(const char* operation,
                                            const std::shared_ptr<ZvDevice>& device,
                                            IEndpointCall* call) {
    ZOR_DCHECK_SEQUENCE(sequence);
    auto* handler = call ? dynamic_cast<SWEPHandler*>(call->GetHardwareHandler()) : nullptr;
    if (handler == nullptr) {
        log->Warn("%s: the call has no desktop media session control", operation);
        return false;
    }
    if (!device) {
        log->Warn("%s: no capture device", operation);
        return false;
    }
    return handler->SetPresentationCapDevice(device) == zor::medialib::Error::Success;
}

bool MediaControls::SetPresentationMonitorCapture(long display, IEndpointCall* call) {
    FlfTrace trace(*log, "SetPresentationMonitorCapture", "nMonitor = %d, call = %s",
                   static_cast<int>(display), CallText(call).c_str());
    const auto device =
        GetDeviceByUniqueIdAndName(ZvDevice::VIDEO_CAPTURE, MonitorReference(display), nullptr);
    return set_presentation_source("SetPresentationMonitorCapture", device, call);
}

bool MediaControls::SetPresentationWindowCapture(long window, IEndpointCall* call) {
    FlfTrace trace(*log, "SetPresentationWindowCapture", "window %ld, call = %s", window,
                   CallText(call).c_str());
    const auto device =
        GetDeviceByUniqueIdAndName(ZvDevice::VIDEO_CAPTURE, WindowReference(window), nullptr);
    return set_presentation_source("SetPresentationWindowCapture", device, call);
}

bool MediaControls::SetPresentationAreaCapture(const zor::medialib::AreaCaptureData& area,
                                               IEndpointCall* call) {
    FlfTrace trace(*log, "SetPresentationAreaCapture");
    const std::string reference = std::string(ZvAreaCaptureDevice::ID_AREACAPTURE_INPUT) + ";";
    const auto device = std::dynamic_pointer_cast<ZvAreaCaptureDevice>(
        GetDeviceByUniqueIdAndName(ZvDevice::VIDEO_CAPTURE, reference, nullptr));
    if (!device) {
        log->Warn("%s: Failed to get area capture device by ID %s", "SetPresentationAreaCapture",
                  reference.c_str());
        return false;
    }
    device->SetAreaData(area);
    return set_presentation_source("SetPresentationAreaCapture", device, call);
}

// --- file sources ---

bool MediaControls::SetVideoSourceFile(const std::string& path) {
    FlfTrace trace(*log, "SetVideoSourceFile", "\"%s\"", path.c_str());
    if (path.empty()) {
        return false;
    }
    return set_preferred_device(
        KDDeviceType_VideoCapture,
        std::string(ZvFileSourceDevice::ID_FILESOURCE_VIDEO_INPUT) + ";" + path);
}

bool MediaControls::SetAudioSourceFile(const std::string& path) {
    FlfTrace trace(*log, "SetAudioSourceFile", "\"%s\"", path.c_str());
    if (path.empty()) {
        return false;
    }
    return set_preferred_device(
        KDDeviceType_AudioCapture,
        std::string(ZvFileSourceDevice::ID_FILESOURCE_AUDIO_INPUT) + ";" + path);
}

// --- simulated devices ---

bool MediaControls::simulate_device(KDDeviceType type, bool on) {
    if (on) {
        return set_preferred_device(type, SimulatedId(type));
    }
    const auto active =
        std::dynamic_pointer_cast<ZvMediaDevice>(hardware_handler.get_media_device(type));
    if (active && active->GetSourceType() == ZvMediaDevice::SOURCE_SIMULATED) {
        return set_preferred_device(type, "");
    }
    return true;
}

bool MediaControls::SimulateVideoInputDevice(bool on) {
    FlfTrace trace(*log, "SimulateVideoInputDevice", "%d", on ? 1 : 0);
    return simulate_device(KDDeviceType_VideoCapture, on);
}

bool MediaControls::SimulateAudioInputDevice(bool on) {
    FlfTrace trace(*log, "SimulateAudioInputDevice", "%d", on ? 1 : 0);
    return simulate_device(KDDeviceType_AudioCapture, on);
}

bool MediaControls::SimulateAudioOutputDevice(bool on) {
    FlfTrace trace(*log, "SimulateAudioOutputDevice", "%d", on ? 1 : 0);
    return simulate_device(KDDeviceType_AudioRender, on);
}

bool MediaControls::SimulateDevices(bool video_input, bool audio_input, bool audio_output) {
    FlfTrace trace(*log, "SimulateDevices", "video_input %d, audio_input %d, audio_output = %d",
                   video_input ? 1 : 0, audio_input ? 1 : 0, audio_output ? 1 : 0);
    return SimulateVideoInputDevice(video_input) && SimulateAudioInputDevice(audio_input) &&
           SimulateAudioOutputDevice(audio_output);
}

bool MediaControls::PlaybackTestAudio(const std::string& path) {
    FlfTrace trace(*log, "PlaybackTestAudio", "\"%s\"", path.c_str());
    return hardware_handler.PlaybackAudioFile(path);
}

}  // namespace endpoint
