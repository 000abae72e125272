#pragma once

// The texts of the enumerations the call-statistics document writes: each is
// its enumerator's name, "Unknown" for a value without one.

#include <string>

#include "MediaEngineLib/EndpointObject.h"
#include "endpoint/EndpointObject.h"
#include "endpoint/KDCallReasonCode.h"
#include "zor/medialib/MediaStreamType.h"

namespace stats::enums {

std::string to_string(KDCallType value);
std::string to_string(KDCallReasonCode value);
// VideoDeviceStatus is a plain 32-bit integer.
std::string to_string(VideoDeviceStatus value);
std::string to_string(MEVideoReceptionStatus value);
std::string to_string(MEAudioReceptionStatus value);
// "Audio", "MainVideo", "PresentationVideo", ...: not the stream's media name.
std::string to_string(zor::medialib::MediaStreamType value);

// Any other argument type (a raw std::uint8_t media type, a device's own
// status enumeration, bool) would otherwise be promoted to VideoDeviceStatus:
// it has to be converted on purpose.
template <typename T>
std::string to_string(T value) = delete;

}  // namespace stats::enums
