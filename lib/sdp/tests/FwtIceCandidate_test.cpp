#include <gtest/gtest.h>

#include "zor/fwt/IceCandidate.h"

namespace {

using zor::fwt::IceInetAddress;
using zor::net::inet_address;

TEST(FwtIceCandidate, AddressFlagTakesPartInEquality) {
    const inet_address a = inet_address::from_string("192.0.2.1:5000");
    EXPECT_EQ(IceInetAddress(a, false), IceInetAddress(a, false));
    EXPECT_NE(IceInetAddress(a, false), IceInetAddress(a, true));
    EXPECT_NE(IceInetAddress(a, true),
              IceInetAddress(inet_address::from_string("192.0.2.1:5001"), true));
    // Still an address: the port and text come through.
    const IceInetAddress flagged(a, true);
    EXPECT_EQ(flagged.port(), 5000);
    EXPECT_EQ(flagged.to_address_string(), "192.0.2.1");
}

TEST(FwtIceCandidate, DefaultCandidateIsAnEmptyHost) {
    const zor::fwt::IceCandidate c;
    EXPECT_EQ(c.component, zor::fwt::IceCandidate::RTP);
    EXPECT_EQ(c.type, zor::fwt::IceCandidate::HOST);
    EXPECT_EQ(c.transportType, zor::net::ITT_UNKNOWN);
    EXPECT_FALSE(c.address.is_specified());
    EXPECT_FALSE(c.relatedAddress.is_specified());
    EXPECT_EQ(c.relayInfo, nullptr);
    EXPECT_EQ(c.priority, 0u);
}

}  // namespace
