// Saves calls of four streams through a call log and reports each save that
// completed as its Call-ID on a line of standard output, then waits to be
// killed. Usage: call_log_writer <database> <settings file> <first> <count>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "calllog/CallLog.h"
#include "zor/base/NtpTime.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/MediaStreamType.h"

namespace {

std::shared_ptr<EndpointObject::CallInfo> MakeCall(long long i) {
    auto info = std::make_shared<EndpointObject::CallInfo>();
    info->callId = "call-" + std::to_string(i);
    info->outbound = i % 2 == 0;
    info->remoteDisplayName = "Remote " + std::to_string(i);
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: call_log_writer <database> <settings> <first> <count>\n");
        return 2;
    }
    const long long first = std::atoll(argv[3]);
    const long long count = std::atoll(argv[4]);
    zor::base::SettingsIO settings =
        zor::base::SettingsIO::CreateFileSettingsIO(argv[2]).CreateSubkeySettingsIO("CallLog");
    calllog::CallLog log(argv[1], settings, false);
    log.Start();
    for (long long i = first; i < first + count; ++i) {
        // Without a dispatcher the completion runs on the write thread, after
        // the job's transaction committed.
        log.SaveOrUpdate(MakeCall(i), 0, [i](bool ok, std::int64_t) {
            if (!ok)
                return;
            const std::string line = "call-" + std::to_string(i) + "\n";
            if (::write(STDOUT_FILENO, line.data(), line.size()) !=
                static_cast<ssize_t>(line.size()))
                std::_Exit(3);
        });
    }
    for (;;)
        ::pause();
}
