/*
 * Drives a DesktopVideoWindowHolder against a fake handler that logs the video targets it is
 * given. The holder keeps two independent slots, main and presentation, and gets its handler from
 * the call passed to on_media_handler_acquiring. A target reaches the handler by two paths: at
 * once when a changed target is set while attached, or from the slot when a receiving channel
 * starts. A receiving stop empties the slot again, and a released holder stores targets without
 * passing them on. The last test uses a handler with its own hardware base, to check that it is
 * still recognised.
 */
#include "endpoint/DesktopVideoWindowHolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "CallFakes.h"
#include "FakeVideoView.h"

namespace {

using endpoint::DesktopVideoWindowHolder;
using endpoint::VideoWindowHolder;
using zor::mediaengine::test::FakeEndpointCall;
using zor::mediaengine::test::FakeOtherHandler;
using zor::mediaengine::test::FakeSWEPHandler;
using zor::mediaengine::test::MakeView;

// The call already points to the handler when a test begins, but the holder is not attached until
// Attach runs, so a test can fill the slots first.
class DesktopVideoWindowHolderTest : public ::testing::Test {
protected:
    DesktopVideoWindowHolderTest() { call.handler = &handler; }

    void Attach() { holder.on_media_handler_acquiring(&call); }

    FakeSWEPHandler handler;
    FakeEndpointCall call{zor::sip::ESTABLISHED};
    // Declared last, so it is destroyed first, while the handler and the signals it connected to
    // still exist.
    DesktopVideoWindowHolder holder;
};

TEST_F(DesktopVideoWindowHolderTest, SameTargetTwiceIsAppliedOnce) {
    Attach();
    const VideoTarget target(MakeView());
    holder.set_video_target(target, VideoWindowHolder::main_video);
    // A copy is passed here, so the second call is dropped because the targets compare equal, not
    // because they are the same object. No channel has started either: being attached is enough
    // for a set to be applied.
    holder.set_video_target(VideoTarget(target), VideoWindowHolder::main_video);
    ASSERT_EQ(handler.mainTargets.size(), 1u);
    EXPECT_EQ(handler.mainTargets[0], target);
    EXPECT_TRUE(handler.presentationTargets.empty());
}

// Any member that differs makes a new target, which is applied.
TEST_F(DesktopVideoWindowHolderTest, EachMemberCountsAsAChange) {
    Attach();
    const VideoTarget base(MakeView());
    holder.set_video_target(base, VideoWindowHolder::main_video);
    const std::function<void(VideoTarget&)> changes[] = {
        [](VideoTarget& t) { t.handle = MakeView(); },
        [](VideoTarget& t) { t.object1 = std::make_shared<int>(1); },
        [](VideoTarget& t) { t.object2 = std::make_shared<int>(2); },
        [](VideoTarget& t) { t.type = VideoTargetType::consumer; },
        [](VideoTarget& t) { t.extra = 7; },
    };
    // Counts the calls so far: 1 for the base target, then 2 to 6 as the five changes are applied.
    std::size_t expected = 1;
    for (const auto& change : changes) {
        // Starts from the stored target, so exactly one member differs from the last one applied.
        // By the last row the handle, both objects and the type have changed already and extra
        // alone is new.
        VideoTarget next = holder.get_video_target(VideoWindowHolder::main_video);
        change(next);
        holder.set_video_target(next, VideoWindowHolder::main_video);
        ++expected;
        ASSERT_EQ(handler.mainTargets.size(), expected);
        EXPECT_EQ(handler.mainTargets.back(), next);
    }
}

TEST_F(DesktopVideoWindowHolderTest, TargetSetWhileDetachedWaitsForTheReceivingChannel) {
    const VideoTarget main(MakeView());
    const VideoTarget presentation(MakeView());
    holder.set_video_target(main, VideoWindowHolder::main_video);
    holder.set_video_target(presentation, VideoWindowHolder::presentation_video);
    Attach();
    EXPECT_TRUE(handler.mainTargets.empty());
    EXPECT_TRUE(handler.presentationTargets.empty());

    handler.video_channel_started(false);  // sending direction: nothing
    handler.presentation_channel_started(false);
    EXPECT_TRUE(handler.mainTargets.empty());
    EXPECT_TRUE(handler.presentationTargets.empty());

    // true means the receiving direction. The main channel applies the main slot alone; the
    // presentation target waits for its own channel.
    handler.video_channel_started(true);
    ASSERT_EQ(handler.mainTargets.size(), 1u);
    EXPECT_EQ(handler.mainTargets[0], main);
    EXPECT_TRUE(handler.presentationTargets.empty());

    handler.presentation_channel_started(true);
    ASSERT_EQ(handler.presentationTargets.size(), 1u);
    EXPECT_EQ(handler.presentationTargets[0], presentation);
    // A start leaves the slot as it was.
    EXPECT_EQ(holder.get_video_target(VideoWindowHolder::main_video), main);
}

TEST_F(DesktopVideoWindowHolderTest, SendingDirectionStopChangesNothing) {
    const VideoTarget main(MakeView());
    holder.set_video_target(main, VideoWindowHolder::main_video);
    Attach();
    handler.video_channel_stopped(false);
    handler.presentation_channel_stopped(false);
    EXPECT_TRUE(handler.mainTargets.empty());
    EXPECT_EQ(holder.get_video_target(VideoWindowHolder::main_video), main);
}

TEST_F(DesktopVideoWindowHolderTest, ReceivingStopClearsTheViewUntilSetAgain) {
    const VideoTarget main(MakeView());
    holder.set_video_target(main, VideoWindowHolder::main_video);
    Attach();
    handler.video_channel_started(true);
    handler.video_channel_stopped(true);
    // Entry 0 is the view applied by the start; entry 1 is the unset target that the stop sends in
    // its place.
    ASSERT_EQ(handler.mainTargets.size(), 2u);
    EXPECT_FALSE(handler.mainTargets[1].is_set());
    EXPECT_FALSE(holder.get_video_target(VideoWindowHolder::main_video).is_set());

    // The forgotten view is not applied at the next start...
    handler.video_channel_started(true);
    EXPECT_EQ(handler.mainTargets.size(), 2u);
    // ...and a stop of an empty slot sends nothing either.
    handler.video_channel_stopped(true);
    EXPECT_EQ(handler.mainTargets.size(), 2u);

    // Setting the same view again counts as a change and is applied at once.
    holder.set_video_target(main, VideoWindowHolder::main_video);
    ASSERT_EQ(handler.mainTargets.size(), 3u);
    EXPECT_EQ(handler.mainTargets[2], main);
}

TEST_F(DesktopVideoWindowHolderTest, PresentationTargetSetWhileChannelRunsIsAppliedAtOnce) {
    Attach();
    handler.presentation_channel_started(true);  // empty slot: ignored
    EXPECT_TRUE(handler.presentationTargets.empty());
    const VideoTarget presentation(MakeView());
    // No new start is needed: the holder is attached, so the set itself hands the target over.
    holder.set_video_target(presentation, VideoWindowHolder::presentation_video);
    ASSERT_EQ(handler.presentationTargets.size(), 1u);
    EXPECT_EQ(handler.presentationTargets[0], presentation);
    EXPECT_TRUE(handler.mainTargets.empty());

    handler.presentation_channel_stopped(true);
    ASSERT_EQ(handler.presentationTargets.size(), 2u);
    EXPECT_FALSE(handler.presentationTargets[1].is_set());
    // The main slot is untouched by the presentation channel.
    EXPECT_TRUE(handler.mainTargets.empty());
}

TEST_F(DesktopVideoWindowHolderTest, ReleasedHolderOnlyStores) {
    Attach();
    holder.on_media_handler_released(&call);
    EXPECT_EQ(holder.media_handler(), nullptr);
    const VideoTarget main(MakeView());
    holder.set_video_target(main, VideoWindowHolder::main_video);
    // Were the holder still connected, the start would apply the stored view and the stop would
    // empty the slot. The checks below rule out both.
    handler.video_channel_started(true);
    handler.video_channel_stopped(true);
    EXPECT_TRUE(handler.mainTargets.empty());
    EXPECT_EQ(holder.get_video_target(VideoWindowHolder::main_video), main);

    // The next active period applies it when the channel starts.
    Attach();
    handler.video_channel_started(true);
    ASSERT_EQ(handler.mainTargets.size(), 1u);
    EXPECT_EQ(handler.mainTargets[0], main);
}

TEST_F(DesktopVideoWindowHolderTest, HandlerOfAnotherKindOrNoneIsNotAttached) {
    FakeOtherHandler other;
    call.handler = &other;
    Attach();
    // A handler that is not a desktop one counts as none: nothing is attached and media_handler()
    // stays null. A null handler and a null call end the same way.
    EXPECT_EQ(holder.media_handler(), nullptr);
    call.handler = nullptr;
    Attach();
    EXPECT_EQ(holder.media_handler(), nullptr);
    holder.on_media_handler_acquiring(nullptr);
    EXPECT_EQ(holder.media_handler(), nullptr);
}

TEST_F(DesktopVideoWindowHolderTest, DestroyedHolderLeavesTheHandlerSignalsEmpty) {
    auto own = std::make_unique<DesktopVideoWindowHolder>();
    own->on_media_handler_acquiring(&call);
    // Proves there was a connection to drop; without it the zero counts below would also hold for
    // a holder that never attached.
    EXPECT_EQ(handler.video_channel_started.num_slots(), 1u);
    own.reset();
    EXPECT_EQ(handler.video_channel_started.num_slots(), 0u);
    EXPECT_EQ(handler.video_channel_stopped.num_slots(), 0u);
    EXPECT_EQ(handler.presentation_channel_started.num_slots(), 0u);
    EXPECT_EQ(handler.presentation_channel_stopped.num_slots(), 0u);
    handler.video_channel_started(true);  // reaches nothing (ASan checks)
}

TEST_F(DesktopVideoWindowHolderTest, AcquiringTwiceConnectsOnce) {
    const VideoTarget main(MakeView());
    holder.set_video_target(main, VideoWindowHolder::main_video);
    Attach();
    // Acquired again with no release between. A second set of connections would make one start
    // apply the view twice and give 2 entries.
    Attach();
    handler.video_channel_started(true);
    EXPECT_EQ(handler.mainTargets.size(), 1u);
}

}  // namespace

namespace {

// A desktop handler that is also a hardware handler of its own, as the media
// session's handler classes are: one IHardwareHandler, found again from it.
class TestHardwareHandler : public virtual IHardwareHandler {
public:
    void SendDTMFTone(zor::medialib::DTMFTone, bool) override {}
};

// The virtual inheritance matters: with two IHardwareHandler bases, turning a pointer to this
// class into an IHardwareHandler pointer would not compile.
class TestDesktopHandler : public TestHardwareHandler, public ISWEPHandler {
public:
    void SetAudioInputMute(bool) override {}
    void set_video_target(const VideoTarget&) override { ++mainTargets; }
    void set_presentation_video_target(const VideoTarget&) override {}
    bool IsEnoughResourcesForDualVideo() const override { return false; }
    int mainTargets = 0;
};

TEST(DesktopVideoWindowHolderHandlerKinds, HandlerWithItsOwnHardwareBaseIsAttached) {
    TestDesktopHandler handler;
    zor::mediaengine::test::FakeEndpointCall call;
    call.handler = &handler;  // one IHardwareHandler: no ambiguity
    endpoint::DesktopVideoWindowHolder holder;
    holder.on_media_handler_acquiring(&call);
    // The cast picks the ISWEPHandler part, whose address may differ from that of the whole
    // object.
    EXPECT_EQ(holder.media_handler(), static_cast<ISWEPHandler*>(&handler));
    holder.set_video_target(VideoTarget(zor::mediaengine::test::MakeView()),
                            endpoint::VideoWindowHolder::main_video);
    EXPECT_EQ(handler.mainTargets, 1);
}

}  // namespace
