#include "HeaderRegistry.h"
#include "zor/sip/SipHeader.h"

namespace zor::sip {

void RegisterStandardHeaders(SipHeaderSamples& samples) {
    (void)samples;
}

}  // namespace zor::sip
