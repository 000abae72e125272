#include <gtest/gtest.h>

#include <string>

#include "zor/dtls/DtlsStream.h"

namespace {

using zor::dtls::DtlsStream;
using zor::dtls::DtlsStreamState;

TEST(DtlsStream, StateTexts) {
    const struct {
        int value;
        const char* text;
    } cases[] = {{0, "IDLE"},   {1, "RUNNING"}, {2, "COMPLETED"},
                 {3, "FAILED"}, {4, "???"},     {-1, "???"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(zor::dtls::dtlsStreamState2str(static_cast<DtlsStreamState>(c.value)), c.text)
            << c.value;
    }
}

TEST(DtlsStream, StartsIdleWithAnyAddressesAndFourDistinctProfiles) {
    const DtlsStream record;
    EXPECT_EQ(record.state, zor::dtls::IDLE);
    for (const auto* a : {&record.localRtpAddress, &record.localRtcpAddress,
                          &record.remoteRtpAddress, &record.remoteRtcpAddress}) {
        EXPECT_EQ(*a, zor::net::inet_address::default_any());
        EXPECT_FALSE(a->is_specified());
    }
    ASSERT_TRUE(record.localRtpProfile && record.localRtcpProfile && record.peerRtpProfile &&
                record.peerRtcpProfile);
    // Each component and direction gets its own profile, so keys stored for
    // one never show in another.
    EXPECT_NE(record.localRtpProfile, record.localRtcpProfile);
    EXPECT_NE(record.localRtpProfile, record.peerRtpProfile);
    EXPECT_NE(record.peerRtpProfile, record.peerRtcpProfile);
    EXPECT_FALSE(record.localRtpProfile->key);
    EXPECT_TRUE(record.localRtpProfile->suite.empty());
}

}  // namespace
