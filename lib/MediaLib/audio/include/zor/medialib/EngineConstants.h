#pragma once

namespace zor::medialib {

// Multipoint-bridge behaviour (in-band DTMF detection, uniform comfort
// noise). This engine is an endpoint.
inline constexpr bool IS_MCU = false;

}  // namespace zor::medialib
