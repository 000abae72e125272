// What the whole endpoint's normal start logs: the desktop handler's
// initialisation before any media controls or ringtone exist is not a
// warning, an error or worse.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EndpointCallToneFixture.h"
#include "IsolatedNetwork.h"
#include "LogCapture.h"
#include "MediaEngineLib/DesktopSWEPHandler.h"

namespace endpoint::test {
namespace {

class EndpointStartLogRealPeer : public EndpointCallToneFixture {};

TEST_F(EndpointStartLogRealPeer, NormalStartLogsNothingAtWarningOrAbove) {
    VELMORA_NET_ISOLATED(.veth = true);
    zor::net::test::LogCapture log(DesktopSWEPHandler::kName);
    ASSERT_NO_FATAL_FAILURE(StartEndpoint());
    for (const auto level : {zor::log::Priority::Fatal, zor::log::Priority::Critical,
                             zor::log::Priority::Error, zor::log::Priority::Warn}) {
        EXPECT_EQ(log.Messages(level), std::vector<std::string>{})
            << "level " << static_cast<int>(level);
    }
    // The initialisation ran and said why there is no ringtone.
    EXPECT_GE(log.Count("media_controls is NULL"), 1u);
    EXPECT_GE(log.Count("The default ringtone file does not exist and there is no ringtone file "
                        "selected!"),
              1u);
}

}  // namespace
}  // namespace endpoint::test
