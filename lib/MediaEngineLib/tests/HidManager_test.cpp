/*
 * Drives a HidManager through fake headsets, fake calls and a fake handler, and checks the LED
 * writes, dialled numbers, call actions and log lines that result. Input enters through the
 * fixture's Button, Hook, Key, Follow and Move helpers, which run on the dispatcher, while Advance
 * moves the time that the hook debounce and the 10 s dial timer depend on. LED expectations
 * compare the whole ordered list of writes, so tests clear that list before the step they look at.
 * The fixture must initialise the manager and register a HID before making it active. The closing
 * test does without the fixture, to show that the manager needs a shared owner.
 */
#include "MediaEngineLib/HidManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CallFakes.h"
#include "DispatcherFixture.h"
#include "FakeHid.h"
#include "LogCapture.h"
#include "zor/sip/PointCall.h"

namespace {

using namespace std::chrono_literals;
using zor::mediaengine::test::FakeEndpointCall;
using zor::mediaengine::test::FakeHid;
using zor::mediaengine::test::FakeSWEPHandler;
using zor::net::test::LogCapture;
using Writes = std::vector<std::pair<ZvHidLED, bool>>;

// The writes, in this order, that put a HID back to its idle look. Tests expect them when a HID is
// added, when it stops being the active one, when the active call ends and when the dial timer
// dials.
const Writes kReset = {{ZvHidLED::Mute, false},
                       {ZvHidLED::Ring, false},
                       {ZvHidLED::OffHook, false},
                       {ZvHidLED::Hold, false}};

// Key usages are consecutive: digit n is kKey0 + n, so 7 is 0xB7, and star and pound follow the
// digit 9.
constexpr unsigned kKey0 = 0xB0;
constexpr unsigned kStar = 0xBA;
constexpr unsigned kPound = 0xBB;

// Gives each test a fresh manager with one registered, active HID and records what its signals
// deliver.
class HidManagerTest : public zor::net::test::DispatcherFixture {
protected:
    void SetUp() override {
        On([&] {
            manager = std::make_shared<HidManager>(handler);
            manager->init();
            manager->off_hook_signal.connect(
                [this](const std::string& d) { dialled.push_back(d); });
            manager->redial_signal.connect([this] { ++redials; });
            manager->active_hid_changed_signal.connect([this] { ++activeChanges; });
            manager->add_hid(hid);
            // A failed ASSERT returns only from this lambda, not from SetUp.
            ASSERT_TRUE(manager->set_active_hid(hid));
        });
        // Adding the HID and making it active already caused LED writes and a change signal;
        // dropping them lets tests compare against an empty list and a zero count.
        hid->writes.clear();
        activeChanges = 0;
        // Out of the hook debounce that init started.
        Advance(1s);
    }
    // Needs a live manager, so a test that destroys it has to put another in its place. Calling
    // deinit again after a test has done so must be harmless.
    void TearDown() override {
        On([&] {
            manager->deinit();
            manager.reset();
        });
    }

    // Has to finish before it returns: callers capture locals by reference and read the results
    // straight afterwards.
    template <class F>
    void On(F&& f) {
        m_dispatcher->SyncCall(std::forward<F>(f));
    }
    // The device passes itself as the sender, which is how the manager can tell the active HID
    // from another one. Without a device given, the event comes from the active fixture HID.
    void Button(ZvHidButton button, bool on, FakeHid* from = nullptr) {
        FakeHid* device = from ? from : hid.get();
        On([&] { device->button_signal(device, button, on); });
    }
    // A hook event well apart from the previous one.
    void Hook(bool offHook, FakeHid* from = nullptr) {
        // Twice the 0.1 s debounce, so the event is not dropped. These 200 ms also count towards a
        // dial timer that is already running.
        Advance(200ms);
        Button(ZvHidButton::Hook, offHook, from);
    }
    void Key(unsigned usage, FakeHid* from = nullptr) {
        FakeHid* device = from ? from : hid.get();
        On([&] { device->phone_key_signal(device, usage); });
    }
    void Follow(FakeEndpointCall& call) {
        On([&] { manager->handle_new_call(&call); });
    }
    void Move(FakeEndpointCall& call, zor::sip::KDCallState next) {
        On([&] { call.MoveTo(next); });
    }
    bool HasTimer() {
        bool has = false;
        On([&] { has = manager->has_dial_timer(); });
        return has;
    }
    std::string Digits() {
        std::string d;
        On([&] { d = manager->dialed_digits(); });
        return d;
    }
    // An incoming call, followed, ringing and answered to ESTABLISHED.
    void Establish(FakeEndpointCall& call) {
        Follow(call);
        Move(call, zor::sip::RECV_RINGING);
        Move(call, zor::sip::RECV_ACCEPTING);
        Move(call, zor::sip::ESTABLISHED);
        // Leaves only the writes made after the call was established for the test to compare.
        hid->writes.clear();
    }

    // Declared before the manager built from it, so it is destroyed after it.
    FakeSWEPHandler handler;
    std::shared_ptr<FakeHid> hid = std::make_shared<FakeHid>("hid-1", "Headset A");
    // Shared ownership is required: init, add_hid and handle_new_call throw std::bad_weak_ptr
    // without it.
    std::shared_ptr<HidManager> manager;
    // One entry for each off_hook_signal. An entry with an empty string is still a dial event, so
    // {""} and an empty vector mean different things.
    std::vector<std::string> dialled;
    int redials = 0;
    int activeChanges = 0;
};

// The debounce window runs from the last hook event, even a dropped one. The events fall at 0, 50,
// 130, 230 and 380 ms. The one at 130 ms is 130 ms after the last handled event but only 80 ms
// after the dropped one, so it is dropped; counted from the handled event it would have passed.
TEST_F(HidManagerTest, HookDebounceRestartsWithEachDroppedEvent) {
    LogCapture log("HidManager");
    // (advance before the event, off-hook?, off-hook LED writes after it)
    struct Step {
        std::chrono::milliseconds after;
        bool on;
        std::size_t writes;
    };
    const Step steps[] = {
        {0ms, true, 1},     // handled: LED on, dialling starts
        {50ms, false, 1},   // dropped
        {80ms, false, 1},   // 80 ms after the dropped one: dropped too
        {100ms, false, 2},  // exactly 0.1 s: handled, LED off
        {150ms, true, 3},
    };
    for (const auto& s : steps) {
        Advance(s.after);
        Button(ZvHidButton::Hook, s.on);
        // The expected number is a running total, so an unchanged value means that the event was
        // dropped.
        EXPECT_EQ(hid->writes.size(), s.writes) << s.after.count();
    }
    EXPECT_EQ(log.Count("Avoid wrong button processing"), 2u);
    EXPECT_TRUE(hid->Led(ZvHidLED::OffHook));
}

TEST_F(HidManagerTest, LiftKeysAndTimeoutDialTheDigits) {
    Hook(true);
    EXPECT_EQ(hid->writes, (Writes{{ZvHidLED::OffHook, true}}));
    EXPECT_TRUE(HasTimer());
    // Uses up half of the first 10 s. Without a restart by the keys, the timer would fire in the
    // middle of the 9999 ms wait below.
    Advance(5s);
    for (unsigned usage : {kKey0 + 1, kKey0 + 2, kPound}) {
        Key(usage);
    }
    EXPECT_EQ(Digits(), "12#");
    hid->writes.clear();
    // The last key restarted the 10 s timer.
    Advance(9999ms);
    EXPECT_TRUE(dialled.empty());
    Advance(1ms);
    EXPECT_EQ(dialled, std::vector<std::string>{"12#"});
    EXPECT_EQ(hid->writes, kReset);
    EXPECT_EQ(Digits(), "");
    EXPECT_FALSE(HasTimer());
    // The timer fires once; two more periods bring no second number.
    Advance(20s);
    EXPECT_EQ(dialled.size(), 1u);
}

// Expiry does not depend on digits having been typed: a lift followed by 10 s of silence raises
// the signal with an empty string.
TEST_F(HidManagerTest, LiftAloneDialsAnEmptyNumber) {
    Hook(true);
    Advance(10s);
    EXPECT_EQ(dialled, std::vector<std::string>{""});
    EXPECT_FALSE(HasTimer());
}

TEST_F(HidManagerTest, PuttingDownWithDigitsDialsAtOnce) {
    Hook(true);
    Key(kKey0 + 7);
    Key(kStar);
    // With digits waiting, the hook event dials them without waiting for the timeout and stops the
    // timer, so the later 20 s add no second entry.
    Hook(false);
    EXPECT_EQ(dialled, std::vector<std::string>{"7*"});
    EXPECT_FALSE(HasTimer());
    Advance(20s);
    EXPECT_EQ(dialled.size(), 1u);
}

// Only lifting the handset starts dialling; putting it down ends it.
TEST_F(HidManagerTest, PuttingDownWithoutCallOrDigitsCancelsDialling) {
    Hook(true);
    Advance(3s);
    Hook(false);
    EXPECT_EQ(hid->writes, (Writes{{ZvHidLED::OffHook, true}, {ZvHidLED::OffHook, false}}));
    EXPECT_FALSE(HasTimer());
    Advance(20s);
    EXPECT_TRUE(dialled.empty());

    Hook(false);  // down again: LED off, still no timer
    EXPECT_FALSE(HasTimer());
    Advance(20s);
    EXPECT_TRUE(dialled.empty());
}

// Keys typed with no timer running are collected but do not start one. The next hook event dials
// them, whether it is a lift or a put-down, and starts no timer either. The second pass also shows
// that dialling emptied the digits; otherwise it would give "5050".
TEST_F(HidManagerTest, KeysWithoutTimerWaitForTheNextHookEvent) {
    for (bool offHook : {true, false}) {
        SCOPED_TRACE(offHook);
        dialled.clear();
        Key(kKey0 + 5);
        Key(0x20);  // not a phone key: nothing collected
        Key(kKey0);
        EXPECT_FALSE(HasTimer());
        Advance(30s);
        EXPECT_TRUE(dialled.empty());
        Hook(offHook);
        EXPECT_EQ(dialled, std::vector<std::string>{"50"});
        EXPECT_FALSE(HasTimer());
    }
}

TEST_F(HidManagerTest, IncomingCallRingsIsAnsweredAndEnded) {
    FakeEndpointCall call;
    Follow(call);
    Move(call, zor::sip::RECV_RINGING);
    EXPECT_EQ(hid->writes, (Writes{{ZvHidLED::Ring, true}}));
    hid->writes.clear();

    // Lifting the handset while a call rings answers it instead of starting to dial. The ring LED
    // goes out before the off-hook LED comes on.
    Hook(true);
    EXPECT_EQ(call.answers, 1);
    EXPECT_EQ(hid->writes, (Writes{{ZvHidLED::Ring, false}, {ZvHidLED::OffHook, true}}));
    hid->writes.clear();

    // Reaching ESTABLISHED writes the same two LEDs again, although the hook event has already set
    // them.
    Move(call, zor::sip::RECV_ACCEPTING);
    Move(call, zor::sip::ESTABLISHED);
    EXPECT_EQ(hid->writes, (Writes{{ZvHidLED::Ring, false}, {ZvHidLED::OffHook, true}}));
    hid->writes.clear();

    // Putting down asks the call to hang up but writes no LED. The test moves the fake to FINISHED
    // itself, and that step brings the reset.
    Hook(false);
    EXPECT_EQ(call.hangups, 1);
    Move(call, zor::sip::FINISHED);
    EXPECT_EQ(hid->writes, kReset);
    On([&] { EXPECT_EQ(manager->active_call(), nullptr); });
    // The manager must drop its slot when the call ends, so that the finished call no longer
    // reaches it.
    EXPECT_EQ(call.call_state_signal.num_slots(), 0u);
    EXPECT_TRUE(dialled.empty());
}

TEST_F(HidManagerTest, OutgoingCallRingingBecomesActiveAndEstablishes) {
    FakeEndpointCall call;
    Follow(call);
    // Inviting neither makes the call active nor touches an LED; the first write comes with
    // CALL_RINGING.
    Move(call, zor::sip::CALL_INVITING);
    On([&] { EXPECT_EQ(manager->active_call(), nullptr); });
    Move(call, zor::sip::CALL_RINGING);
    On([&] { EXPECT_EQ(manager->active_call(), &call); });
    Move(call, zor::sip::ESTABLISHED);
    EXPECT_EQ(hid->writes,
              (Writes{{ZvHidLED::Ring, true}, {ZvHidLED::Ring, false}, {ZvHidLED::OffHook, true}}));
}

TEST_F(HidManagerTest, KeysInAnEstablishedCallSendTones) {
    FakeEndpointCall call;
    Establish(call);
    LogCapture log("HidManager");
    // There is nothing to answer in an established call, so the lift is logged and skipped.
    Hook(true);
    EXPECT_EQ(log.Count("CallState is not RECV_RINGING. Skipped."), 1u);
    EXPECT_EQ(call.answers, 0);
    // Thirteen usages give twelve tones. The tone is the usage minus 0xB0, so star (0xBA) is 10
    // and pound (0xBB) is 11; 0xBC lies past the range and sends nothing.
    for (unsigned usage = 0xB0; usage <= 0xBC; ++usage) {
        Key(usage);
    }
    ASSERT_EQ(handler.tones.size(), 12u);
    for (unsigned tone = 0; tone < 12; ++tone) {
        EXPECT_EQ(handler.tones[tone].first, tone);
        EXPECT_FALSE(handler.tones[tone].second);
    }
    // During a call, keys become tones and must not stay behind as digits for a later hook event
    // to dial.
    EXPECT_EQ(Digits(), "");
}

TEST_F(HidManagerTest, KeysInACallNotYetEstablishedAreIgnored) {
    FakeEndpointCall call;
    Follow(call);
    Move(call, zor::sip::RECV_RINGING);
    LogCapture log("HidManager");
    // With a call that only rings, the key is neither sent as a tone nor collected as a digit.
    Key(kKey0 + 3);
    EXPECT_TRUE(handler.tones.empty());
    EXPECT_EQ(Digits(), "");
    EXPECT_EQ(log.Count("Active call is not established. Numpad button will be skipped."), 1u);
}

TEST_F(HidManagerTest, FlashTogglesHoldAndTheLedsFollow) {
    FakeEndpointCall call;
    Establish(call);
    Button(ZvHidButton::Flash, false);
    EXPECT_EQ(call.holds, std::vector<zor::sip::KDCallState>{zor::sip::MODE_OFFERING});
    // The fake does not change its own mode, so the test plays the renegotiation: set the mode, go
    // to MODE_OFFERING and return to ESTABLISHED. The mode on return decides the LEDs: local hold
    // lights Hold and turns OffHook off, active does the reverse.
    call.mode = zor::sip::KDCallMode_LocalHold;
    Move(call, zor::sip::MODE_OFFERING);
    Move(call, zor::sip::ESTABLISHED);
    EXPECT_EQ(hid->writes, (Writes{{ZvHidLED::Hold, true}, {ZvHidLED::OffHook, false}}));
    hid->writes.clear();

    // The same button now resumes, because the call is in local hold; the number of hold requests
    // stays at one.
    Button(ZvHidButton::Flash, false);
    EXPECT_EQ(call.resumes, 1);
    EXPECT_EQ(call.holds.size(), 1u);
    call.mode = zor::sip::KDCallMode_Active;
    Move(call, zor::sip::MODE_OFFERING);
    Move(call, zor::sip::ESTABLISHED);
    EXPECT_EQ(hid->writes, (Writes{{ZvHidLED::Hold, false}, {ZvHidLED::OffHook, true}}));
}

TEST_F(HidManagerTest, ButtonsWithoutACall) {
    LogCapture log("HidManager");
    // These three buttons need an active call. Without one, each is logged and skipped, and the
    // mute request does not reach the handler.
    Button(ZvHidButton::Flash, false);
    Button(ZvHidButton::Delete, false);
    Button(ZvHidButton::Mute, true);
    EXPECT_EQ(log.Count("Active call is not defined. Skipped."), 3u);
    EXPECT_TRUE(handler.muteRequests.empty());
    // Two presses with no time between them both count, so the hook debounce does not apply to
    // this button.
    Button(ZvHidButton::Redial, false);
    Button(ZvHidButton::Redial, false);
    EXPECT_EQ(redials, 2);
    Button(ZvHidButton::Speaker, true);
    Button(ZvHidButton::VoiceMail, false);
    EXPECT_EQ(log.Count("button Speaker is not supported."), 1u);
    EXPECT_EQ(log.Count("button VoiceMail is not supported."), 1u);
    EXPECT_TRUE(hid->writes.empty());
}

TEST_F(HidManagerTest, ButtonsDuringACall) {
    FakeEndpointCall call;
    Establish(call);
    LogCapture log("HidManager");
    // Redial is the opposite case: it is refused as long as a call is active.
    Button(ZvHidButton::Redial, false);
    EXPECT_EQ(redials, 0);
    EXPECT_EQ(log.Count("Available active call. Redial can't be called."), 1u);

    // One press gives exactly one request to the handler and one LED write.
    Button(ZvHidButton::Mute, true);
    EXPECT_EQ(handler.muteRequests, std::vector<bool>{true});
    EXPECT_EQ(hid->writes, (Writes{{ZvHidLED::Mute, true}}));
    // Muting from the application lights the LED too.
    On([&] { handler.SetAudioInputMute(false); });
    EXPECT_FALSE(hid->Led(ZvHidLED::Mute));

    Button(ZvHidButton::Delete, false);
    EXPECT_EQ(call.hangups, 1);
}

TEST_F(HidManagerTest, MuteLedWithoutActiveHid) {
    // A null HID clears the active one. The fixture HID stays registered, yet a later mute change
    // must not write to it.
    On([&] { manager->set_active_hid(nullptr); });
    hid->writes.clear();
    LogCapture log("HidManager");
    On([&] { handler.SetAudioInputMute(true); });
    EXPECT_EQ(log.Count("Default HID is not defined."), 1u);
    EXPECT_TRUE(hid->writes.empty());
}

// The ringing call that was not followed while another was active takes over
// when that one ends.
TEST_F(HidManagerTest, SecondRingingCallBecomesActiveWhenTheFirstEnds) {
    FakeEndpointCall first;
    FakeEndpointCall second;
    FakeEndpointCall third;
    Establish(first);
    Follow(second);
    Follow(third);
    Move(second, zor::sip::RECV_RINGING);
    Move(third, zor::sip::RECV_RINGING);
    // Both waiting calls ring, but the LEDs keep showing the established call.
    EXPECT_TRUE(hid->writes.empty());
    Hook(true);  // about the established first call: ignored
    EXPECT_EQ(second.answers, 0);

    Move(first, zor::sip::FINISHED);
    // The reset for the finished call has to come before the ring LED of the next one; in the
    // other order the reset would put the ring LED out again.
    EXPECT_EQ(hid->writes, [] {
        Writes w = kReset;
        w.emplace_back(ZvHidLED::Ring, true);
        return w;
    }());
    // Two calls are waiting, and the one that was followed and rang first is taken.
    On([&] { EXPECT_EQ(manager->active_call(), &second); });
    Hook(true);
    EXPECT_EQ(second.answers, 1);
    EXPECT_EQ(third.answers, 0);
}

TEST_F(HidManagerTest, EndOfACallThatIsNotActiveChangesNothing) {
    FakeEndpointCall first;
    FakeEndpointCall second;
    Establish(first);
    Follow(second);
    // The ringing second call does not replace the active one, so its end must not reset LEDs that
    // belong to the first. Its slot is still released.
    Move(second, zor::sip::CALL_RINGING);
    Move(second, zor::sip::FINISHED);
    EXPECT_TRUE(hid->writes.empty());
    On([&] { EXPECT_EQ(manager->active_call(), &first); });
    EXPECT_EQ(second.call_state_signal.num_slots(), 0u);
}

TEST_F(HidManagerTest, CallHandedOverWhileRingingAndRepeatedHandOver) {
    // The call rings before it is handed over, so no state change will announce that.
    // handle_new_call has to act on the current state itself, and a second hand-over must neither
    // ring again nor connect again.
    FakeEndpointCall call(zor::sip::RECV_RINGING);
    LogCapture log("HidManager");
    Follow(call);
    Follow(call);
    EXPECT_EQ(log.Count("CallState is RECV_RINGING"), 1u);
    EXPECT_EQ(call.call_state_signal.num_slots(), 1u);
    EXPECT_EQ(hid->writes, (Writes{{ZvHidLED::Ring, true}}));
    On([&] { EXPECT_EQ(manager->active_call(), &call); });
    // One ring write plus two on ESTABLISHED make three; a second slot would make it five.
    Move(call, zor::sip::RECV_ACCEPTING);
    Move(call, zor::sip::ESTABLISHED);
    // One slot: the LEDs are set once.
    EXPECT_EQ(hid->writes.size(), 3u);
}

TEST_F(HidManagerTest, NullCalls) {
    LogCapture log("HidManager");
    // Both entry points accept a null call and only log it. RECV_RINGING is passed because, with a
    // real call, that state would make it active.
    On([&] {
        manager->handle_new_call(nullptr);
        manager->on_call_state(nullptr, zor::sip::IDLE, zor::sip::RECV_RINGING);
    });
    EXPECT_EQ(log.Count("Call is not defined."), 1u);
    EXPECT_EQ(log.Count("Call is not defined. Skipped."), 1u);
    On([&] { EXPECT_EQ(manager->active_call(), nullptr); });
}

TEST_F(HidManagerTest, InactiveHidIsIgnoredWithoutDebounceBookkeeping) {
    auto other = std::make_shared<FakeHid>("hid-2", "Handset B");
    On([&] { manager->add_hid(other); });
    // A newly added HID is reset at once, even though it does not become active.
    EXPECT_EQ(other->writes, kReset);
    other->writes.clear();
    LogCapture log("HidManager");
    Hook(true);  // active HID: handled
    hid->writes.clear();
    Advance(150ms);
    // The inactive HID's event must not restart the debounce. If it did, the active HID's hook
    // event 30 ms later would fall inside the 0.1 s window and be lost.
    Button(ZvHidButton::Hook, false, other.get());
    Key(kKey0 + 1, other.get());
    Button(ZvHidButton::Redial, false, other.get());
    EXPECT_EQ(log.Count("on_hook_button: HID (Handset B) is not active. Skipped."), 1u);
    EXPECT_EQ(log.Count("HID (Handset B) is not active. Skipped."), 2u);
    EXPECT_EQ(redials, 0);
    EXPECT_EQ(Digits(), "");
    // 30 ms after the inactive event, 180 ms after the last active one.
    Advance(30ms);
    Button(ZvHidButton::Hook, false);
    EXPECT_EQ(log.Count("Avoid wrong button processing"), 0u);
    EXPECT_EQ(hid->writes, (Writes{{ZvHidLED::OffHook, false}}));
    EXPECT_TRUE(other->writes.empty());
}

TEST_F(HidManagerTest, AddHidRefusals) {
    auto consumer = std::make_shared<FakeHid>("hid-c", "Remote", ZvHidType::Consumer);
    auto lync = std::make_shared<FakeHid>("hid-l", "Light", ZvHidType::LyncLED);
    LogCapture log("HidManager");
    On([&] {
        manager->add_hid(consumer);
        manager->add_hid(lync);
        manager->add_hid(nullptr);
        // A refused HID was not registered, so it cannot be made active. It also gets no LED
        // writes and no slot.
        EXPECT_FALSE(manager->set_active_hid(consumer));
    });
    EXPECT_EQ(log.Count("HID type Consumer is not supported. Skipped."), 1u);
    EXPECT_EQ(log.Count("HID type LyncLED is not supported. Skipped."), 1u);
    EXPECT_EQ(log.Count("Human interface device is not defined."), 1u);
    EXPECT_TRUE(consumer->writes.empty());
    EXPECT_EQ(consumer->button_signal.num_slots(), 0u);
}

TEST_F(HidManagerTest, RepeatedAddHidConnectsOnce) {
    // A separate object with the same id and name counts as the HID already registered, so it is
    // not connected.
    auto twin = std::make_shared<FakeHid>("hid-1", "Headset A");
    On([&] {
        manager->add_hid(hid);
        manager->add_hid(twin);
    });
    // Adding a known HID again must not reset its LEDs, as that could wipe the display of a
    // running call.
    EXPECT_TRUE(hid->writes.empty());
    EXPECT_EQ(hid->button_signal.num_slots(), 1u);
    EXPECT_EQ(hid->phone_key_signal.num_slots(), 1u);
    EXPECT_EQ(twin->button_signal.num_slots(), 0u);
    FakeEndpointCall call;
    Establish(call);
    // A duplicate slot would show here as two tones for one key.
    Key(kKey0 + 9);
    EXPECT_EQ(handler.tones.size(), 1u);
}

// The media controls register every HID again after each enumeration.
TEST_F(HidManagerTest, HidRegisteredAgainAfterRemovalConnectsOnce) {
    // Each removal has to disconnect the device's signals, or slots would pile up with every new
    // registration. The count goes to 0 after remove_hid and back to 1 after the last add_hid. The
    // HID must also be made active again, since removal ended that.
    On([&] {
        manager->remove_all_hids();
        manager->add_hid(hid);
        manager->remove_hid(hid);
        EXPECT_EQ(hid->button_signal.num_slots(), 0u);
        manager->add_hid(hid);
        ASSERT_TRUE(manager->set_active_hid(hid));
    });
    EXPECT_EQ(hid->button_signal.num_slots(), 1u);
    EXPECT_EQ(hid->phone_key_signal.num_slots(), 1u);
    FakeEndpointCall call;
    Establish(call);
    Key(kKey0 + 9);
    EXPECT_EQ(handler.tones.size(), 1u);
    Button(ZvHidButton::Delete, false);
    EXPECT_EQ(call.hangups, 1);
}

TEST_F(HidManagerTest, SetActiveHidTakesTheRegisteredObject) {
    auto other = std::make_shared<FakeHid>("hid-2", "Handset B");
    auto twin = std::make_shared<FakeHid>("hid-2", "Handset B");
    On([&] {
        manager->add_hid(other);
        // The argument only serves to find the registered HID. The manager keeps its own
        // registered object, and is_active_hid compares pointers, so the twin itself does not
        // count as active.
        EXPECT_TRUE(manager->set_active_hid(twin));
        EXPECT_EQ(manager->get_active_hid(), other);
        EXPECT_TRUE(manager->is_active_hid(other.get()));
        EXPECT_FALSE(manager->is_active_hid(twin.get()));
    });
    EXPECT_EQ(activeChanges, 1);
    EXPECT_EQ(hid->writes, kReset);  // the previous HID is reset
    Button(ZvHidButton::Redial, false, other.get());
    EXPECT_EQ(redials, 1);
    // Choosing the HID that is already active returns false and raises no signal, so false does
    // not always mean failure.
    On([&] { EXPECT_FALSE(manager->set_active_hid(other)); });
    EXPECT_EQ(activeChanges, 1);
}

TEST_F(HidManagerTest, UnregisteredDeviceKeepsTheActiveHidButClearsDigits) {
    Key(kKey0 + 4);
    EXPECT_EQ(Digits(), "4");
    auto stranger = std::make_shared<FakeHid>("hid-9", "Stranger");
    LogCapture log("HidManager");
    On([&] {
        // The failed switch returns false and leaves the active HID alone, but the digits typed so
        // far are lost all the same.
        EXPECT_FALSE(manager->set_active_hid(stranger));
        EXPECT_EQ(manager->get_active_hid(), hid);
    });
    EXPECT_EQ(log.Count("Device (hid-9) is not registered. It can't be set as active device."), 1u);
    EXPECT_EQ(Digits(), "");
    EXPECT_EQ(activeChanges, 0);
}

// A HID that becomes active during a call must show that call's state at once, without waiting for
// the next state change.
TEST_F(HidManagerTest, NewActiveHidShowsTheCall) {
    struct Case {
        zor::sip::KDCallState state;
        Writes lit;
    };
    const Case cases[] = {
        {zor::sip::ESTABLISHED, {{ZvHidLED::OffHook, true}}},
        {zor::sip::CALL_RINGING, {{ZvHidLED::Ring, true}}},
        {zor::sip::RECV_RINGING, {{ZvHidLED::Ring, true}}},
        {zor::sip::RECV_ACCEPTING, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(zor::sip::PointCall::getStateName(c.state));
        auto other = std::make_shared<FakeHid>("hid-2", "Handset B");
        FakeEndpointCall call(zor::sip::RECV_RINGING);
        Follow(call);
        // The state is set directly, without a signal, so the LEDs can come only from
        // set_active_hid. Starting from RECV_RINGING is what makes the call active beforehand.
        call.state = c.state;
        On([&] {
            manager->add_hid(other);
            other->writes.clear();
            EXPECT_TRUE(manager->set_active_hid(other));
        });
        EXPECT_EQ(other->writes, c.lit);
        Move(call, zor::sip::FINISHED);
        // The next pass adds a new object with the same id, which would be taken for a duplicate
        // if this one stayed registered.
        On([&] {
            manager->set_active_hid(hid);
            manager->remove_hid(other);
        });
    }
}

TEST_F(HidManagerTest, RemovedActiveHidStillDialsWithoutLeds) {
    Hook(true);
    hid->writes.clear();
    int changes = activeChanges;
    // Removing the active HID leaves none active, yet writes no LED and raises no change signal.
    // The dial timer belongs to the manager and keeps running, so the number still goes out.
    On([&] {
        manager->remove_hid(hid);
        EXPECT_EQ(manager->get_active_hid(), nullptr);
    });
    EXPECT_TRUE(hid->writes.empty());
    EXPECT_EQ(activeChanges, changes);
    Advance(10s);
    EXPECT_EQ(dialled, std::vector<std::string>{""});
    EXPECT_TRUE(hid->writes.empty());
    On([&] { EXPECT_FALSE(manager->set_active_hid(hid)); });  // no longer registered
}

// A call that arrives while dialling keeps its LEDs; the number is dropped.
TEST_F(HidManagerTest, DialTimerExpiringDuringACallRaisesNothing) {
    Hook(true);
    Key(kKey0 + 2);
    FakeEndpointCall call;
    Follow(call);
    Move(call, zor::sip::RECV_RINGING);
    hid->writes.clear();
    Advance(10s);
    EXPECT_TRUE(dialled.empty());
    EXPECT_TRUE(hid->writes.empty());
    // The writes were cleared, but the fake still holds the last LED state. A reset on expiry
    // would have turned the ring LED off during the call.
    EXPECT_TRUE(hid->Led(ZvHidLED::Ring));
    EXPECT_FALSE(HasTimer());
    EXPECT_EQ(Digits(), "");
    // After the call, the next hook event starts dialling afresh.
    Move(call, zor::sip::FINISHED);
    // Had the digit survived, this hook event would have dialled "2" at once instead of starting
    // the timer.
    Hook(true);
    EXPECT_TRUE(dialled.empty());
    EXPECT_TRUE(HasTimer());
}

TEST_F(HidManagerTest, DeinitStopsFollowingCallsAndMute) {
    FakeEndpointCall call;
    Follow(call);
    On([&] {
        manager->deinit();
        // The second call must do nothing; TearDown then adds a third.
        manager->deinit();
    });
    EXPECT_EQ(call.call_state_signal.num_slots(), 0u);
    EXPECT_EQ(handler.audio_input_mute_changed.num_slots(), 0u);
    Move(call, zor::sip::RECV_RINGING);
    On([&] { handler.SetAudioInputMute(true); });
    EXPECT_TRUE(hid->writes.empty());
}

TEST_F(HidManagerTest, DestroyedManagerIsNotCalledByDevices) {
    FakeEndpointCall call;
    Follow(call);
    Hook(true);
    // The manager goes without deinit while it is still connected to the device, the call and the
    // handler. Each of them then raises a signal, and 20 s pass the dial timeout, so a slot or
    // timer that still held the destroyed object would be hit here.
    On([&] { manager.reset(); });
    Button(ZvHidButton::Hook, false);
    Key(kKey0);
    Move(call, zor::sip::RECV_RINGING);
    On([&] { handler.SetAudioInputMute(true); });
    Advance(20s);
    EXPECT_TRUE(dialled.empty());
    On([&] { manager = std::make_shared<HidManager>(handler); });  // for TearDown
}

// The manager lives on the stack, so no shared_ptr owns it, and each of the three methods throws
// instead of going on.
TEST(HidManagerOwnership, NeedsASharedOwner) {
    FakeSWEPHandler handler;
    HidManager manager(handler);
    EXPECT_THROW(manager.init(), std::bad_weak_ptr);
    FakeEndpointCall call;
    EXPECT_THROW(manager.handle_new_call(&call), std::bad_weak_ptr);
    auto hid = std::make_shared<FakeHid>("hid-1", "Headset A");
    EXPECT_THROW(manager.add_hid(hid), std::bad_weak_ptr);
    // The exception comes before the device is connected, so no slot is left pointing at the
    // manager.
    EXPECT_EQ(hid->button_signal.num_slots(), 0u);
}

}  // namespace
