/*
 * Reports each payload class as available at any clock rate, except SILK, which has conditions.
 */
#include "zor/medialib/AudioCodecAvailability.h"

#include "zor/medialib/SilkSdk.h"

namespace zor::medialib {

bool AudioCodecAvailability::IsAvailable(PayloadClass payloadClass, unsigned clockRate) const {
    switch (payloadClass) {
        case PayloadClass::SILK:
            // SILK needs the SDK instance and a listed rate: 16000 passes, 48000 does not.
            return SilkSdk::GetInstance() != nullptr &&
                   (clockRate == 8000 || clockRate == 16000 || clockRate == 24000);
        case PayloadClass::PCMU:
        case PayloadClass::PCMA:
        case PayloadClass::G722:
        case PayloadClass::G7221:
        case PayloadClass::SIREN:
        case PayloadClass::OPUS:
        case PayloadClass::CN:
        case PayloadClass::TELEPHONE_EVENT:
            return true;
        // Classes not listed count as available too.
        default:
            return true;
    }
}

}  // namespace zor::medialib
