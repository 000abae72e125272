/*
 * Finds the H.264 SDP parameters in a media's options, or returns null when the payload class or
 * the option type does not fit; the pointer refers into media.options and must not outlive them.
 */
#include "zor/medialib/H264Option.h"

#include "zor/medialib/Media.h"

namespace zor::medialib {

const zor::sip::SdpH264AVCParameters* GetH264Parameters(const CompressedMedia& media) {
    switch (media.payload_class) {
        case PayloadClass::H264:
        case PayloadClass::H264_SVC:
        case PayloadClass::H264UC:
            break;
        default:
            return nullptr;
    }
    if (!media.options) {
        return nullptr;
    }
    if (const auto* option = dynamic_cast<const H264Option*>(media.options.get())) {
        return &option->parameters;
    }
    if (const auto* option = dynamic_cast<const H264UCOption*>(media.options.get())) {
        return &option->parameters;
    }
    return nullptr;
}

}  // namespace zor::medialib
