/*
 * Checks that a data_filter passes a datagram to whatever is connected to its output and returns
 * that receiver's result, whether the data enters through the input pin or through OnData on the
 * filter itself.
 */
#include "zor/medialib/data_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TransportTestSupport.h"
#include "zor/net/ConnectionDesc.h"

namespace zor::medialib {
namespace {

TEST(DataFilter, HandsDatagramsOnUnchangedWithTheOutputsResult) {
    data_filter filter;
    std::string bytes = "datagram";
    zor::net::ConnectionDesc desc;
    desc.transport = zor::net::ITT_UDP;
    desc.remote = zor::net::inet_address::from_string("127.0.0.1:5004");
    // Nothing is connected to the output yet, so there is no result to pass back and the filter
    // reports NotConnected.
    EXPECT_EQ(filter.input().OnData(bytes.data(), bytes.size(), desc), Error::NotConnected);

    test::DataSink sink;
    sink.result = Error::DatagramDropped;
    ASSERT_EQ(filter.output().connect(&sink.input()), Error::Success);
    EXPECT_EQ(filter.input().OnData(bytes.data(), bytes.size(), desc), Error::DatagramDropped);
    // A length of 4 forwards only "data" out of "datagram", so the length argument bounds what is
    // sent.
    EXPECT_EQ(filter.OnData(bytes.data(), 4, desc), Error::DatagramDropped);
    EXPECT_EQ(sink.Bytes(), (std::vector<std::string>{"datagram", "data"}));
    EXPECT_EQ(sink.Got()[0].desc.remote, desc.remote);
    EXPECT_EQ(filter.find_pin(IN_PIN_NAME), &filter.input());
    EXPECT_EQ(filter.find_pin(OUT_PIN_NAME), &filter.output());
}

}  // namespace
}  // namespace zor::medialib
