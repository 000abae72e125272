/*
 * Joins a real engine to a baresip peer and lets either side place calls, with an event handler
 * collecting the incoming ones. startPeers() brings up the far end and its sound before the
 * engine, and the other helpers need it to have succeeded. TearDown() releases everything in the
 * opposite direction, also after a skip or a start that stopped halfway.
 */
#include "BridgeBaresipFixture.h"

#include <chrono>

namespace orvo::test {

void BridgeBaresipFixture::SetUp() {
    if (!zor::sip::test::HaveBaresip()) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing;
    }
}

void BridgeBaresipFixture::TearDown() {
    // endpoint is null when the start failed early. The handler and the call objects go before the
    // engine, the sound devices after it, and the other peers before `far`, whose directory holds
    // their files.
    if (endpoint) {
        endpoint->removeEventHandler(incoming);
    }
    incoming->calls.clear();
    calls.reset();
    endpoint.reset();
    engine.reset();
    sound.reset();
    others.clear();
    peer = nullptr;
    far.reset();
}

void BridgeBaresipFixture::startPeers(const std::string& profile, const BaresipMedia& media) {
    const bool plain = media.videoFile.empty() && media.toneHz == 0 && !media.dump;
    far = plain ? std::make_unique<BaresipCallPeer>()
                : std::make_unique<BaresipCallPeer>(120, zor::net::test::IsolatedVeth::kAddress,
                                                    media);
    ASSERT_TRUE(far->ready());
    peer = &far->bob();
    if (!plain) {
        std::string why;
        ASSERT_TRUE(far->pulse().AddFedSource(kVoice, &why)) << why;
        ASSERT_TRUE(zor::platform::test::Pactl(std::string("set-default-source ") + kVoice, &why))
            << why;
        sound = std::make_unique<facade::test::PulseSoundDevices>();
    }
    engine = std::make_unique<BridgeTestEngine>(profile);
    ASSERT_EQ(engine->error(), nullptr);
    endpoint = engine->root()->endpoint();
    ASSERT_NE(endpoint, nullptr);
    // Registered before the wait below, so a call arriving meanwhile is not missed.
    endpoint->addEventHandler(incoming);
    calls = endpoint->calls();
    ASSERT_NE(calls, nullptr);
    ASSERT_TRUE(waitUntil([&] { return calls->isNewCallAllowed(); }, kWaitMs))
        << "new calls not allowed, reason " << calls->reasonCode();
}

zor::sip::test::BaresipPeer& BridgeBaresipFixture::addPeer(const std::string& user) {
    // The vector holds pointers, so references returned earlier stay valid when it grows.
    others.push_back(far->another(user));
    EXPECT_TRUE(others.back()->Ready()) << others.back()->Log();
    return *others.back();
}

std::string BridgeBaresipFixture::logs() const {
    std::string text = peer ? peer->Log() : std::string();
    for (const auto& other : others) {
        text += other->Log();
    }
    return text;
}

std::shared_ptr<ZVMECall> BridgeBaresipFixture::dialledByPeer() {
    // Calls from earlier in the test stay listed: with one there already, this waits for a second
    // and takes the last.
    const std::size_t before = incoming->calls.size();
    EXPECT_TRUE(peer->Dial(ourUri()).ok) << logs();
    if (!waitUntil([&] { return incoming->calls.size() > before; }, kWaitMs)) {
        ADD_FAILURE() << "no incoming call\n" << logs();
        return nullptr;
    }
    std::shared_ptr<ZVMECall> call = incoming->calls.back();
    EXPECT_TRUE(waitUntil([&] { return call->state() == 7; }, kWaitMs))
        << "state " << call->state();
    return call;
}

zor::sip::test::BaresipEvent BridgeBaresipFixture::peerEvent(const std::string& type) {
    zor::sip::test::BaresipEvent event = peer->WaitEvent(type, std::chrono::milliseconds(kWaitMs));
    EXPECT_EQ(event.type, type) << testing::PrintToString(peer->EventTypes()) << "\n" << logs();
    return event;
}

}  // namespace orvo::test
