// The media half of the call facade over a test endpoint's least concrete
// call: media mode texts, the offer and accept flags, allowed modes, the
// bitrate limits and their checks, the DTMF mode chosen before the media
// session, the video window, and each operation without its engine call or
// with an engine that throws.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "EngineFacade/ZVMECallImpl.h"
#include "FacadeTestSupport.h"
#include "FakeUaCore.h"
#include "FakeVideoView.h"
#include "RegistrationTestSupport.h"
#include "ScriptedSessions.h"
#include "TestCall.h"
#include "TestEndpoint.h"
#include "endpoint/DesktopVideoWindowHolder.h"
#include "zor/base/Exception.h"
#include "zor/endpoint/Session.h"
#include "zor/msproto/ProvisioningData.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

using facade::test::Describe;

// What BitrateCall's four bitrate setters do when the facade calls them: run TestCall's own logic,
// throw the engine's parameter exception, or throw an unrelated standard exception. The last two
// drive the facade's two ways of turning an exception into an error.
enum class Script { Engine, ThrowsParameter, ThrowsOther };

// A TestCall whose bitrate setters may throw instead of deciding.
class BitrateCall : public endpoint::test::TestCall {
public:
    using TestCall::TestCall;

    // Tests change this through OnDefDisp, the same place where the facade runs the setters that
    // read it, so it needs no lock. Starting as Engine keeps calls in the other tests behaving
    // like a plain TestCall.
    Script script = Script::Engine;

    // This and the three overrides below hand the base call to Run as a lambda, so nothing reaches
    // TestCall until the script has been looked at. The explicit TestCall:: is needed, as an
    // unqualified call would come back to the override and recurse.
    bool SetMaximumReceiveBitrate(unsigned kbps) override {
        return Run([&] { return TestCall::SetMaximumReceiveBitrate(kbps); });
    }
    bool SetPreferredReceiveBitrate(unsigned kbps) override {
        return Run([&] { return TestCall::SetPreferredReceiveBitrate(kbps); });
    }
    bool SetMaximumTransmitBitrate(unsigned kbps) override {
        return Run([&] { return TestCall::SetMaximumTransmitBitrate(kbps); });
    }
    bool SetMinimumTransmitBitrate(unsigned kbps) override {
        return Run([&] { return TestCall::SetMinimumTransmitBitrate(kbps); });
    }

private:
    // Throws before engine() is called, so a scripted failure leaves the stored limit as it was.
    // EachOperationAnswersEachCase relies on this when it still reads 0 after both throws.
    bool Run(const std::function<bool()>& engine) {
        if (script == Script::ThrowsParameter) {
            // The text "scripted" comes back in the facade's validation error, where the test
            // expects it inside "[1 scripted 9]". Changing the arguments here means changing that
            // expected text too.
            throw zor::base::InvalidParameterException(
                zor::base::InvalidParameterException::InvalidValue, 1, "scripted");
        }
        if (script == Script::ThrowsOther) {
            throw std::runtime_error("scripted failure");
        }
        return engine();
    }
};

// One bitrate limit: its setter and getter.
struct Limit {
    // More than a label: the expected validation errors are built from it ("error -1 ZVMECall " +
    // selector + details), so it must match the facade's text to the letter, trailing colon
    // included.
    const char* selector;
    // Returns the facade's error object, which Describe turns into "ok" or an error text for
    // comparison.
    std::function<ZVMEErrorPtr(ZVMECall&, std::int64_t)> set;
    std::function<std::int64_t(const ZVMECall&)> get;
};

// The order has to match LimitIndex below, since IgnoredBitrateLimitsAreFailures picks its setters
// by index. A row moved here alone would make those cases test the wrong pair.
const Limit kLimits[] = {
    {"setMaximumReceiveBitrate:",
     [](ZVMECall& c, std::int64_t v) { return c.setMaximumReceiveBitrate(v); },
     [](const ZVMECall& c) { return c.maximumReceiveBitrate(); }},
    {"setPreferredReceiveBitrate:",
     [](ZVMECall& c, std::int64_t v) { return c.setPreferredReceiveBitrate(v); },
     [](const ZVMECall& c) { return c.preferredReceiveBitrate(); }},
    {"setMaximumTransmitBitrate:",
     [](ZVMECall& c, std::int64_t v) { return c.setMaximumTransmitBitrate(v); },
     [](const ZVMECall& c) { return c.maximumTransmitBitrate(); }},
    {"setMinimumTransmitBitrate:",
     [](ZVMECall& c, std::int64_t v) { return c.setMinimumTransmitBitrate(v); },
     [](const ZVMECall& c) { return c.minimumTransmitBitrate(); }},
};
// Positions in kLimits, counted from 0: kLimits[MaxTx] is entry 2, the maximum transmit limit.
enum LimitIndex { MaxRx, PrefRx, MaxTx, MinTx };

// The engine call lives on "DefDisp", where the facade runs its work.
class CallMediaFacadeTest : public facade::test::ContextTest {
protected:
    // Everything of the engine is built on DefDisp, in order of need: the networking scope first,
    // then the parts that the endpoint takes in its constructor.
    void SetUp() override {
        OnDefDisp([&] {
            networking = std::make_unique<zor::sip::test::ScopedNetworking>();
            parts = std::make_shared<endpoint::test::TestEndpointParts>();
            engineEndpoint = std::make_shared<endpoint::test::TestEndpoint>(
                "callmedia", zor::base::SettingsIO::CreateDummySettingsIO("callmedia"), parts);
        });
    }
    // Undoes SetUp in reverse and also on DefDisp. The calls were constructed with a reference to
    // the endpoint, so they go before it, and the networking scope goes last. The base TearDown
    // follows once the engine objects are released.
    void TearDown() override {
        OnDefDisp([&] {
            engineCalls.clear();
            engineEndpoint.reset();
            parts.reset();
            networking.reset();
        });
        facade::test::ContextTest::TearDown();
    }

    // Builds the engine call on DefDisp and also keeps it in engineCalls. A test can therefore
    // write Facade(Make("new")) and drop its own pointer: the engine call still lives until
    // TearDown, whatever the facade holds.
    std::shared_ptr<BitrateCall> Make(const std::string& id,
                                      zor::sip::SIPSubType subType = zor::sip::SIP_STANDARD) {
        return OnDefDisp([&] {
            auto call = std::make_shared<BitrateCall>(*engineEndpoint, id, subType);
            engineCalls.push_back(call);
            return call;
        });
    }
    // Wraps an engine call as the public ZVMECall with the fixture's context. Tests then use the
    // facade directly from the test body, but touch the engine call itself through OnDefDisp.
    std::shared_ptr<ZVMECall> Facade(const std::shared_ptr<BitrateCall>& call) {
        return ZVMECallImpl::CreateFromCall(call, context);
    }

    std::unique_ptr<zor::sip::test::ScopedNetworking> networking;
    std::shared_ptr<endpoint::test::TestEndpointParts> parts;
    std::shared_ptr<endpoint::test::TestEndpoint> engineEndpoint;
    // Filled by Make and emptied first in TearDown, so that the fixture's references to the calls
    // are dropped on DefDisp while the endpoint still exists.
    std::vector<std::shared_ptr<BitrateCall>> engineCalls;
};

// The mode is a set of bits, named from the lowest up after a leading "NONE" that stays even when
// bits are set. For example 10 is 2 + 8 and reads "NONE|SENDONLY|INACTIVE", while 16 has none of
// the four known bits and reads as plain "NONE".
TEST(MediaModeTextsTest, ModesReadAsTheEngineLogsThem) {
    const std::vector<std::pair<std::int32_t, const char*>> modes = {
        {0, "NONE"},
        {1, "NONE|RECVONLY"},
        {2, "NONE|SENDONLY"},
        {4, "NONE|SENDRECV"},
        {8, "NONE|INACTIVE"},
        {5, "NONE|RECVONLY|SENDRECV"},
        {10, "NONE|SENDONLY|INACTIVE"},
        {15, "NONE|RECVONLY|SENDONLY|SENDRECV|INACTIVE"},
        {16, "NONE"},
    };
    for (const auto& [mode, text] : modes) {
        EXPECT_EQ(KDMediaModeName(mode), text) << mode;
    }
}

TEST_F(CallMediaFacadeTest, NewCallReadsItsInitialSettings) {
    std::shared_ptr<ZVMECall> call = Facade(Make("new"));
    // Flags, modes and bitrates are all widened to 64-bit integers, so that one comparison covers
    // them and a failure prints each name beside its value.
    const std::vector<std::pair<const char*, std::int64_t>> values = {
        {"allowAudio", call->allowAudio()},
        {"allowVideo", call->allowVideo()},
        {"offerVideo", call->offerVideo()},
        {"acceptVideo", call->acceptVideo()},
        {"offerPresentation", call->offerPresentation()},
        {"acceptPresentation", call->acceptPresentation()},
        {"offerText", call->offerText()},
        {"useRemoteOffer", call->useRemoteOffer()},
        {"allowedAudioMode", call->allowedAudioMode()},
        {"allowedVideoMode", call->allowedVideoMode()},
        {"hasAudio", call->hasAudio()},
        {"hasVideo", call->hasVideo()},
        {"audioMode", call->audioMode()},
        {"videoMode", call->videoMode()},
        {"presentationMode", call->presentationMode()},
        {"textMode", call->textMode()},
        {"DTMFTransmitMode", call->DTMFTransmitMode()},
        {"maximumReceiveBitrate", call->maximumReceiveBitrate()},
        {"preferredReceiveBitrate", call->preferredReceiveBitrate()},
        {"maximumTransmitBitrate", call->maximumTransmitBitrate()},
        {"minimumTransmitBitrate", call->minimumTransmitBitrate()},
        {"negotiatedTransmitBitrate", call->negotiatedTransmitBitrate()},
        {"negotiatedReceiveBitrate", call->negotiatedReceiveBitrate()},
    };
    // Compared element by element with the list above, so both need the same names in the same
    // order. The allowed modes start at 15, which is 1 + 2 + 4 + 8, all four directions.
    const std::vector<std::pair<const char*, std::int64_t>> expected = {
        {"allowAudio", 1},
        {"allowVideo", 1},
        {"offerVideo", 1},
        {"acceptVideo", 1},
        {"offerPresentation", 0},
        {"acceptPresentation", 0},
        {"offerText", 1},
        {"useRemoteOffer", 0},
        {"allowedAudioMode", 15},
        {"allowedVideoMode", 15},
        {"hasAudio", 0},
        {"hasVideo", 0},
        {"audioMode", 0},
        {"videoMode", 0},
        {"presentationMode", 0},
        {"textMode", 0},
        {"DTMFTransmitMode", 0},
        {"maximumReceiveBitrate", 0},
        {"preferredReceiveBitrate", 0},
        {"maximumTransmitBitrate", 0},
        {"minimumTransmitBitrate", 0},
        {"negotiatedTransmitBitrate", 0},
        {"negotiatedReceiveBitrate", 0},
    };
    EXPECT_EQ(values, expected);
    EXPECT_EQ(call->videoWindowHandle(), nullptr);
}

// Each flag written through the facade reaches the engine call's setting and
// reads back; allowVideo and offerVideo are one setting.
TEST_F(CallMediaFacadeTest, FlagsAndModesReachTheEngineCall) {
    std::shared_ptr<BitrateCall> engine = Make("flags");
    std::shared_ptr<ZVMECall> call = Facade(engine);
    struct Flag {
        const char* name;
        std::function<void(ZVMECall&, bool)> set;
        std::function<bool(const ZVMECall&)> get;
        // Reads the setting from the engine call without the facade, so a facade that merely
        // remembered the value itself would fail.
        std::function<bool(const EndpointCall&)> engine;
    };
    // The allowVideo row reads back through offerVideo and the offerVideo row through allowVideo.
    // Crossing them shows that the two names share one setting, and both rows check the engine's
    // IsOfferVideo.
    const Flag flags[] = {
        {"allowAudio", [](ZVMECall& c, bool v) { c.setAllowAudio(v); },
         [](const ZVMECall& c) { return c.allowAudio(); },
         [](const EndpointCall& e) { return e.IsOfferAudio(); }},
        {"allowVideo", [](ZVMECall& c, bool v) { c.setAllowVideo(v); },
         [](const ZVMECall& c) { return c.offerVideo(); },
         [](const EndpointCall& e) { return e.IsOfferVideo(); }},
        {"offerVideo", [](ZVMECall& c, bool v) { c.setOfferVideo(v); },
         [](const ZVMECall& c) { return c.allowVideo(); },
         [](const EndpointCall& e) { return e.IsOfferVideo(); }},
        {"acceptVideo", [](ZVMECall& c, bool v) { c.setAcceptVideo(v); },
         [](const ZVMECall& c) { return c.acceptVideo(); },
         [](const EndpointCall& e) { return e.IsAcceptVideo(); }},
        {"offerPresentation", [](ZVMECall& c, bool v) { c.setOfferPresentation(v); },
         [](const ZVMECall& c) { return c.offerPresentation(); },
         [](const EndpointCall& e) { return e.IsOfferPresentation(); }},
        {"acceptPresentation", [](ZVMECall& c, bool v) { c.setAcceptPresentation(v); },
         [](const ZVMECall& c) { return c.acceptPresentation(); },
         [](const EndpointCall& e) { return e.IsAcceptPresentation(); }},
        {"offerText", [](ZVMECall& c, bool v) { c.setOfferText(v); },
         [](const ZVMECall& c) { return c.offerText(); },
         [](const EndpointCall& e) { return e.IsOfferText(); }},
        {"useDynamicBandwidth", [](ZVMECall& c, bool v) { c.setUseDynamicBandwidth(v); },
         [](const ZVMECall& c) { return c.useDynamicBandwidth(); },
         [](const EndpointCall& e) { return e.IsUseDynamicBandwidth(); }},
        {"useRemoteOffer", [](ZVMECall& c, bool v) { c.setUseRemoteOffer(v); },
         [](const ZVMECall& c) { return c.useRemoteOffer(); },
         [](const EndpointCall& e) { return e.useRemoteOffer; }},
    };
    for (const Flag& flag : flags) {
        // With three writes both changes, true to false and false to true, happen whatever value
        // the flag started with. It also leaves the flag true for the checks after the loop.
        for (const bool value : {true, false, true}) {
            SCOPED_TRACE(std::string(flag.name) + (value ? " YES" : " NO"));
            flag.set(*call, value);
            EXPECT_EQ(flag.get(*call), value);
            // The engine call is read on DefDisp, where the facade's work on it runs, and not from
            // the test body.
            EXPECT_EQ(OnDefDisp([&] { return flag.engine(*engine); }), value);
        }
    }
    // The loop left the shared video setting true, so a false read through offerVideo can only
    // come from this write.
    call->setAllowVideo(false);
    EXPECT_FALSE(call->offerVideo());

    // Audio and video get different masks, so setters that were mixed up would show. 5 is 1 + 4,
    // receive only plus send and receive, and 2 is send only, as the engine's constants below
    // confirm.
    call->setAllowedAudioMode(5);
    call->setAllowedVideoMode(2);
    EXPECT_EQ(call->allowedAudioMode(), 5);
    EXPECT_EQ(call->allowedVideoMode(), 2);
    EXPECT_EQ(OnDefDisp([&] { return engine->GetAllowedAudioMode(); }),
              KDMM_RECVONLY | KDMM_SENDRECV);
    EXPECT_EQ(OnDefDisp([&] { return engine->GetAllowedVideoMode(); }), KDMM_SENDONLY);
}

TEST_F(CallMediaFacadeTest, RdpAndPresentationCallsNeverOfferAudioOrMainVideo) {
    for (const zor::sip::SIPSubType subType :
         {zor::sip::SIP_RDP, zor::sip::SIP_WEBRTC_PRESENATION}) {
        SCOPED_TRACE(subType);
        std::shared_ptr<ZVMECall> call = Facade(Make("rdp", subType));
        // The two setters return nothing, so a refusal shows only on reading back: after true is
        // written, the getters still answer false for these subtypes.
        call->setAllowAudio(true);
        call->setAllowVideo(true);
        EXPECT_FALSE(call->allowAudio());
        EXPECT_FALSE(call->allowVideo());
        EXPECT_FALSE(call->offerVideo());
        call->setAcceptVideo(false);  // accepting stays the application's
        EXPECT_FALSE(call->acceptVideo());
    }
}

// 0 and 24-15360 reach the engine; anything else is refused whole, never
// cut to its low 32 bits.
TEST_F(CallMediaFacadeTest, BitrateLimitsOutsideTheRangeAreRefused) {
    // 2^32 + 500 = 4294967796. Its low 32 bits are 500, a valid limit, so a conversion to 32 bits
    // before the range check would wrongly accept it as 500.
    constexpr std::int64_t kWraps = (std::int64_t{1} << 32) + 500;
    const struct {
        std::int64_t value;
        std::string result;  // after the selector for a refusal
        // The getter's answer after this row. The rows run in order on one call and build on each
        // other: 15360 is taken, then the refused 15361, wrapped value, 20 and -1 each leave it at
        // 15360, until 0 is accepted and reads 0.
        std::int64_t reads;
    } cases[] = {
        {23, " [1 bitrate 6 23 24-15360]", 0},
        {24, "", 24},
        {15360, "", 15360},
        {15361, " [1 bitrate 6 15361 24-15360]", 15360},
        {kWraps, " [1 bitrate 6 4294967796 24-15360]", 15360},
        {20, " [1 bitrate 6 20 24-15360]", 15360},
        {-1, " [1 bitrate 6 -1 24-15360]", 15360},
        {0, "", 0},
        {500, "", 500},
    };
    for (const Limit& limit : kLimits) {
        // A new call for each limit, so that a value left in one limit can't clash with the other
        // of its pair, as it does in the next test.
        std::shared_ptr<ZVMECall> call = Facade(Make(limit.selector));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(limit.selector) + " " + std::to_string(c.value));
            // A refused 23 on the first limit, for example, must read "error -1 ZVMECall
            // setMaximumReceiveBitrate: [1 bitrate 6 23 24-15360]". An empty result in the row
            // stands for "ok".
            EXPECT_EQ(Describe(limit.set(*call, c.value)),
                      c.result.empty()
                          ? "ok"
                          : "error -1 ZVMECall " + std::string(limit.selector) + c.result);
            EXPECT_EQ(limit.get(*call), c.reads);
        }
    }
}

// A limit the engine ignores against the other limit of its pair, or under
// provisioned bandwidth, is the code-0 error and leaves the limit.
TEST_F(CallMediaFacadeTest, IgnoredBitrateLimitsAreFailures) {
    const struct {
        const char* name;
        bool provisioned;
        // The first limit prepares the conflict and must itself be accepted. The provisioned rows
        // need no conflict, so they use a minimum transmit of 0, a limit that is still taken under
        // provisioned bandwidth.
        LimitIndex first;
        std::int64_t firstValue;
        LimitIndex second;
        std::int64_t secondValue;
        std::string result;
        // 0 in the refused rows, because each case has a new call whose second limit was never
        // set. The bounds may meet (1000 against 1000 is "ok"), and a maximum of 0 is accepted
        // even below a preferred 2000.
        std::int64_t reads;  // the second limit after
    } cases[] = {
        {"max tx 500 after min tx 1000", false, MinTx, 1000, MaxTx, 500, "error 0", 0},
        {"max tx 1000 after min tx 1000", false, MinTx, 1000, MaxTx, 1000, "ok", 1000},
        {"min tx 3000 after max tx 2000", false, MaxTx, 2000, MinTx, 3000, "error 0", 0},
        {"max rx 1000 after preferred rx 2000", false, PrefRx, 2000, MaxRx, 1000, "error 0", 0},
        {"preferred rx 4000 after max rx 3000", false, MaxRx, 3000, PrefRx, 4000, "error 0", 0},
        {"max rx 0 after preferred rx 2000", false, PrefRx, 2000, MaxRx, 0, "ok", 0},
        {"provisioned: max rx", true, MinTx, 0, MaxRx, 1000, "error 0", 0},
        {"provisioned: preferred rx", true, MinTx, 0, PrefRx, 1000, "error 0", 0},
        {"provisioned: max tx", true, MinTx, 0, MaxTx, 1000, "error 0", 0},
        {"provisioned: min tx is taken", true, MinTx, 0, MinTx, 100, "ok", 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The endpoint is shared by all the cases, so its provisioning data is written for every
        // row and not only for the provisioned ones.
        OnDefDisp([&] {
            zor::msproto::ProvisioningData data;
            data.ucMaxVideoRateAllowed = c.provisioned ? "CIF-250K" : "";
            engineEndpoint->SetProvisioningData(data, true);
            // Confirms the setup before the limits are tried: the bandwidth must be non-zero
            // exactly in the provisioned rows, or a refusal there would say nothing about
            // provisioning.
            ASSERT_EQ(engineEndpoint->GetProvisionedBandwidth() != 0, c.provisioned);
        });
        std::shared_ptr<ZVMECall> call = Facade(Make(c.name));
        // Indexes kLimits with a LimitIndex, which is why the table and the enum must stay in
        // step.
        const ZVMEErrorPtr first = kLimits[c.first].set(*call, c.firstValue);
        EXPECT_EQ(Describe(first), "ok");
        EXPECT_EQ(Describe(kLimits[c.second].set(*call, c.secondValue)), c.result);
        EXPECT_EQ(kLimits[c.second].get(*call), c.reads);
    }
}

// Each operation without its engine call, and with an engine that throws.
TEST_F(CallMediaFacadeTest, EachOperationAnswersEachCase) {
    // A facade object built on a null engine call, which stands for a call whose engine side no
    // longer exists.
    std::shared_ptr<ZVMECall> gone = std::make_shared<ZVMECallImpl>(nullptr, context);
    for (const Limit& limit : kLimits) {
        SCOPED_TRACE(limit.selector);
        EXPECT_EQ(Describe(limit.set(*gone, 100)), "error 0");
        // On a live call 23 is the -1 validation error. Here the answer is the code-0 error, the
        // same as for a valid 100.
        EXPECT_EQ(Describe(limit.set(*gone, 23)), "error 0");  // nothing to check against
        EXPECT_EQ(limit.get(*gone), 0);
    }
    // Gone: every getter its gone value, every setter nothing.
    const std::vector<std::pair<const char*, std::function<std::int64_t(ZVMECall&)>>> getters = {
        {"hasAudio", [](ZVMECall& c) { return c.hasAudio(); }},
        {"hasVideo", [](ZVMECall& c) { return c.hasVideo(); }},
        {"audioMode", [](ZVMECall& c) { return c.audioMode(); }},
        {"videoMode", [](ZVMECall& c) { return c.videoMode(); }},
        {"presentationMode", [](ZVMECall& c) { return c.presentationMode(); }},
        {"textMode", [](ZVMECall& c) { return c.textMode(); }},
        {"allowAudio",
         [](ZVMECall& c) {
             c.setAllowAudio(true);
             return c.allowAudio();
         }},
        {"allowVideo",
         [](ZVMECall& c) {
             c.setAllowVideo(true);
             return c.allowVideo();
         }},
        {"offerVideo",
         [](ZVMECall& c) {
             c.setOfferVideo(true);
             return c.offerVideo();
         }},
        {"acceptVideo",
         [](ZVMECall& c) {
             c.setAcceptVideo(true);
             return c.acceptVideo();
         }},
        {"offerPresentation",
         [](ZVMECall& c) {
             c.setOfferPresentation(true);
             return c.offerPresentation();
         }},
        {"acceptPresentation",
         [](ZVMECall& c) {
             c.setAcceptPresentation(true);
             return c.acceptPresentation();
         }},
        {"offerText",
         [](ZVMECall& c) {
             c.setOfferText(true);
             return c.offerText();
         }},
        {"useDynamicBandwidth",
         [](ZVMECall& c) {
             c.setUseDynamicBandwidth(true);
             return c.useDynamicBandwidth();
         }},
        {"useRemoteOffer",
         [](ZVMECall& c) {
             c.setUseRemoteOffer(true);
             return c.useRemoteOffer();
         }},
        {"allowedAudioMode",
         [](ZVMECall& c) {
             c.setAllowedAudioMode(4);
             return c.allowedAudioMode();
         }},
        {"allowedVideoMode",
         [](ZVMECall& c) {
             c.setAllowedVideoMode(4);
             return c.allowedVideoMode();
         }},
        {"DTMFTransmitMode",
         [](ZVMECall& c) {
             c.setDTMFTransmitMode(1);
             return c.DTMFTransmitMode();
         }},
        {"negotiatedTransmitBitrate", [](ZVMECall& c) { return c.negotiatedTransmitBitrate(); }},
        {"negotiatedReceiveBitrate", [](ZVMECall& c) { return c.negotiatedReceiveBitrate(); }},
        {"videoWindowHandle",
         [](ZVMECall& c) {
             c.setVideoWindowHandle(zor::mediaengine::test::MakeView());
             return static_cast<std::int64_t>(c.videoWindowHandle() != nullptr);
         }},
    };
    // Where a setter exists the entry calls it first, with a value that would not read as 0. A
    // result of 0 therefore shows that the write was dropped as well as that the getter has its
    // fallback.
    for (const auto& [name, get] : getters) {
        EXPECT_EQ(get(*gone), 0) << name;
    }

    // The engine's own exceptions: a parameter exception is the validation
    // error of the selector, any other the code-0 error with its text.
    std::shared_ptr<BitrateCall> throwing = Make("throwing");
    std::shared_ptr<ZVMECall> call = Facade(throwing);
    for (const Limit& limit : kLimits) {
        SCOPED_TRACE(limit.selector);
        // The script is switched on DefDisp, where the facade's call into the setter will read it.
        OnDefDisp([&] { throwing->script = Script::ThrowsParameter; });
        // 100 lies within 24-15360, so the error can come only from the scripted exception and not
        // from the range check.
        EXPECT_EQ(Describe(limit.set(*call, 100)),
                  "error -1 ZVMECall " + std::string(limit.selector) + " [1 scripted 9]");
        OnDefDisp([&] { throwing->script = Script::ThrowsOther; });
        EXPECT_EQ(Describe(limit.set(*call, 100)), "error 0 \"scripted failure\"");
        OnDefDisp([&] { throwing->script = Script::Engine; });
        // Neither attempt stored the 100, as both exceptions were thrown before TestCall's setter
        // ran.
        EXPECT_EQ(limit.get(*call), 0);
    }
}

// A DTMF mode chosen before the call has its media session is kept and
// handed to the media session control when the session starts.
TEST_F(CallMediaFacadeTest, DTMFModeSetBeforeTheSessionAppliesWithIt) {
    // Declared outside the lambdas so that it lasts for the whole test, though it is created and
    // destroyed on DefDisp.
    std::unique_ptr<zor::mediaengine::test::ScriptedSessionHandler> handler;
    std::shared_ptr<BitrateCall> engine = Make("dtmf");
    OnDefDisp([&] {
        handler = std::make_unique<zor::mediaengine::test::ScriptedSessionHandler>("callmedia.hw");
        // The endpoint gets only a raw pointer and the test keeps ownership, so the pointer has to
        // be taken back before the handler is destroyed.
        engineEndpoint->SetHardwareHandler(handler.get());
    });
    std::shared_ptr<ZVMECall> call = Facade(engine);
    call->setDTMFTransmitMode(1);
    EXPECT_EQ(call->DTMFTransmitMode(), 1);
    // The facade already reads 1 while the handler still has 0: without a session the choice is
    // only kept on the call side.
    EXPECT_EQ(OnDefDisp([&] { return handler->GetDTMFTransmitMode(); }), 0u);
    // Giving the call a session is the step that passes the kept mode on; the handler reads 1
    // right after it with no further facade call.
    OnDefDisp([&] { engine->SetCurrentSession(std::make_shared<endpoint::Session>()); });
    EXPECT_EQ(OnDefDisp([&] { return handler->GetDTMFTransmitMode(); }), 1u);
    EXPECT_EQ(call->DTMFTransmitMode(), 1);
    // With the session, a change goes to the control at once.
    call->setDTMFTransmitMode(0);
    EXPECT_EQ(OnDefDisp([&] { return handler->GetDTMFTransmitMode(); }), 0u);
    EXPECT_EQ(call->DTMFTransmitMode(), 0);
    // The order matters: the session goes first, then the endpoint lets go of the handler, and
    // only then is the handler destroyed. The checks above are EXPECTs, so a failed one doesn't
    // skip this cleanup.
    OnDefDisp([&] {
        engine->SetCurrentSession(nullptr);
        engineEndpoint->SetHardwareHandler(nullptr);
        handler.reset();
    });
}

TEST_F(CallMediaFacadeTest, VideoWindowIsTheHoldersMainVideoTarget) {
    std::shared_ptr<BitrateCall> engine = Make("video");
    std::shared_ptr<ZVMECall> call = Facade(engine);
    const std::shared_ptr<zor::medialib::VideoView> view = zor::mediaengine::test::MakeView();
    call->setVideoWindowHandle(view);  // no holder yet: nothing
    // The setter reports no error when there is no holder, so reading back null is the only sign
    // that the view was not taken.
    EXPECT_EQ(call->videoWindowHandle(), nullptr);
    OnDefDisp([&] {
        // The engine call takes ownership of the holder through the unique_ptr, so the test later
        // reaches it through GetVideoWindowHolder.
        engine->SetVideoWindowHolder(std::make_unique<endpoint::DesktopVideoWindowHolder>());
    });
    call->setVideoWindowHandle(view);
    EXPECT_EQ(call->videoWindowHandle(), view);
    // Looks into the holder's main_video target itself, to show that the view arrived there and
    // isn't just echoed by the facade's getter.
    EXPECT_EQ(OnDefDisp([&] {
                  return engine->GetVideoWindowHolder()
                      ->get_video_target(endpoint::VideoWindowHolder::main_video)
                      .handle;
              }),
              view);
    // Null is a valid argument that clears the target, with the holder still in place.
    call->setVideoWindowHandle(nullptr);
    EXPECT_EQ(call->videoWindowHandle(), nullptr);
}

}  // namespace
