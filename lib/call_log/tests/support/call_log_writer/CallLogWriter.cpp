// Saves calls of four streams through a call log and reports each save that
// completed as its Call-ID on a line of standard output, then waits to be
// killed. Usage: call_log_writer <database> <settings file> <first> <count>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "FourStreamCall.h"
#include "calllog/CallLog.h"
#include "zor/base/SettingsIO.h"

using calllog::test::MakeFourStreamCall;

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
        auto call = MakeFourStreamCall(i);
        const std::string line = call->callId + "\n";
        log.SaveOrUpdate(call, 0, [line](bool ok, std::int64_t) {
            if (!ok)
                return;
            if (::write(STDOUT_FILENO, line.data(), line.size()) !=
                static_cast<ssize_t>(line.size()))
                std::_Exit(3);
        });
    }
    for (;;)
        ::pause();
}
