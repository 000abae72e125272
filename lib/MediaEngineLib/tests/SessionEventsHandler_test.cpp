/*
 * Creates a handler for a made-up endpoint address, which the test compares but does not
 * dereference, and checks what the handler reports about itself.
 */
#include "MediaEngineLib/SessionEventsHandler.h"

#include <gtest/gtest.h>

#include "zor/net/IOChannelDispatcher.h"

namespace {

TEST(SessionEventsHandler, TheLinuxThreadEndsAtOnceAndKeepsItsEndpointAndDispatcher) {
    auto dispatcher = zor::net::IOChannelDispatcher::CreateSameThread();
    auto* endpoint = reinterpret_cast<Endpoint*>(0x1000);
    auto handler = CreateSessionEventsHandler(endpoint);
    ASSERT_TRUE(handler);
    EXPECT_EQ(handler->GetName(), "SessionEventsHandler thread");
    EXPECT_EQ(handler->GetEndpoint(), endpoint);
    // The dispatcher was not passed in; the handler is expected to pick up the one created above.
    EXPECT_EQ(handler->GetDispatcher(), dispatcher.get());
    // Joining before any stop is requested succeeds only if the thread ends by itself.
    EXPECT_TRUE(handler->Join(5000));
    handler->RequestStop();
    handler->Join();
}

}  // namespace
