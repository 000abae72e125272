/*
 * Checks that the reference count of the shared default dispatcher governs the life of its thread
 * and of the TLS, SRTP and DNS services. The dispatcher is process-wide and the first test begins
 * by requiring that none exists, so each test has to leave the count at 0.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "MediaEngine/DefaultDispatcher.h"
#include "ThreadNames.h"
#include "zor/base/Thread.h"
#include "zor/encryption/SRTPContext.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/TLSInitializer.h"
#include "zor/net/dns/AresLookupService.h"

namespace {

using Dispatcher = MediaEngine::DefaultDispatcher;
using zor::net::dns::AresWrapper::AresLookupService;

// Reads the current-thread slot from inside a synchronous call, so the name is that of the
// dispatcher's own thread, not the caller's.
std::string ThreadNameOn(zor::net::IOChannelDispatcher& dispatcher) {
    return dispatcher.SyncCall([] {
        return static_cast<zor::base::Thread*>(zor::base::Thread::m_pCurrentThread.Get())
            ->GetName();
    });
}

TEST(MediaEngineDispatcherTest, FirstReferenceBringsUpTheServicesAndTheLastTakesThemDown) {
    ASSERT_EQ(Dispatcher::Get(), nullptr);
    ASSERT_EQ(g_TLSInitializer, nullptr);

    Dispatcher::AddRef();
    Dispatcher::AddRef();
    zor::net::IOChannelDispatcher* first = Dispatcher::Get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ThreadNameOn(*first), "DefDisp");
    EXPECT_NE(g_TLSInitializer, nullptr);
    // Weak pointers watch the two services without keeping them alive; a shared one held here
    // would stop them from expiring at the last Release.
    std::weak_ptr<zor::encryption::SRTPHandler> srtp = zor::encryption::SRTPHandler::GetInstance();
    std::weak_ptr<AresLookupService> dns = AresLookupService::get_instance();
    EXPECT_TRUE(srtp.lock()->IsInitialised());

    Dispatcher::Release();
    EXPECT_EQ(Dispatcher::Get(), first);  // one reference left
    EXPECT_FALSE(srtp.expired());
    EXPECT_FALSE(dns.expired());
    EXPECT_EQ(zor::base::test::CountThreadsNamed("DefDisp"), 1);

    Dispatcher::Release();
    EXPECT_EQ(Dispatcher::Get(), nullptr);
    EXPECT_EQ(Dispatcher::GetRefCount(), 0);
    EXPECT_EQ(g_TLSInitializer, nullptr);
    EXPECT_TRUE(srtp.expired());
    EXPECT_TRUE(dns.expired());
    EXPECT_EQ(zor::base::test::CountThreadsNamed("DefDisp"), 0);

    // A new first reference starts a new "DefDisp".
    Dispatcher::AddRef();
    ASSERT_NE(Dispatcher::Get(), nullptr);
    EXPECT_EQ(ThreadNameOn(*Dispatcher::Get()), "DefDisp");
    EXPECT_EQ(zor::base::test::CountThreadsNamed("DefDisp"), 1);
    Dispatcher::Release();
    EXPECT_EQ(Dispatcher::Get(), nullptr);
}

TEST(MediaEngineDispatcherTest, ReleaseWithoutReferenceChangesNothing) {
    // The count must stay at 0 rather than drop to -1, so that the next AddRef still counts as the
    // first.
    Dispatcher::Release();
    EXPECT_EQ(Dispatcher::GetRefCount(), 0);
    EXPECT_EQ(Dispatcher::Get(), nullptr);
}

}  // namespace
