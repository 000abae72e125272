#pragma once

// A call of four streams (audio and video, two of each) as the bench and the
// writer program save it: Call-ID "call-<i>@bench.example".

#include <memory>
#include <string>

#include "endpoint/EndpointObject.h"
#include "zor/base/NtpTime.h"
#include "zor/medialib/MediaStreamType.h"

namespace calllog::test {

inline std::shared_ptr<EndpointObject::CallInfo> MakeFourStreamCall(long long i) {
    auto info = std::make_shared<EndpointObject::CallInfo>();
    info->callId = "call-" + std::to_string(i) + "@bench.example";
    info->outbound = i % 2 == 0;
    info->remoteDisplayName = "Remote " + std::to_string(i % 977);
    info->remoteUrl = "sip:remote" + std::to_string(i) + "@bench.example";
    info->startTime = zor::base::NtpTime::FromTimeT(1800000000 + i);
    info->endTime = zor::base::NtpTime::FromTimeT(1800000060 + i);
    for (int s = 0; s < 4; ++s) {
        const auto type =
            s % 2 ? zor::medialib::MEDIA_STREAM_VIDEO : zor::medialib::MEDIA_STREAM_AUDIO;
        auto stream = std::make_shared<EndpointObject::RTPStreamInfo>(type, s / 2);
        stream->totalReceiving->wireByteTotal = 1000000 + i;
        info->rtpInfo->SetItem(type, s / 2, stream);
    }
    return info;
}

}  // namespace calllog::test
