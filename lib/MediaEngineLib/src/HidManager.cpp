/*
 * Turns hook, button and number key events from telephony devices into call control, and shows
 * call and mute state on the LEDs of one active device. Devices are registered first, then one of
 * them is chosen as active; input from the others is logged and dropped. At most one followed call
 * is the active call, and it decides what an event means: with a call the hook answers or hangs up
 * and keys send tones, without one keys collect digits for off_hook_signal. LED changes mostly
 * follow signals from the calls and the handler rather than the button press itself. The state has
 * no lock: public entry points and slots that change it check that they run on one sequence, and
 * init needs the object to be owned by a shared_ptr.
 */
#include "MediaEngineLib/HidManager.h"

#include <algorithm>
#include <utility>

#include "MediaEngineLib/ISWEPHandler.h"
#include "endpoint/IEndpointCall.h"
#include "zor/base/Clock.h"
#include "zor/base/Dispatcher.h"
#include "zor/base/Timer.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/sip/PointCall.h"

namespace {

using zor::sip::KDCallState;

constexpr ZvHidLED kLedOffHook = ZvHidLED::OffHook;
constexpr ZvHidLED kLedRing = ZvHidLED::Ring;
constexpr ZvHidLED kLedMute = ZvHidLED::Mute;
constexpr ZvHidLED kLedHold = ZvHidLED::Hold;

// Telephony page Phone Key 0 ... 9, Star, Pound.
constexpr unsigned kFirstPhoneKey = 0xB0;
// The range is inclusive and has twelve usages: 0xB0 to 0xB9 are the digits, 0xBA is star and 0xBB
// is pound. Both dialling and tone sending subtract kFirstPhoneKey, so they depend on this order.
constexpr unsigned kLastPhoneKey = 0xBB;

const char* BoolText(bool on) {
    return on ? "true" : "false";
}

// Passing a null pointer to a %s format is undefined, so names from to_string go through here
// before they are logged.
const char* OrEmpty(const char* text) {
    return text ? text : "";
}

// Covers both directions: CALL_RINGING as well as RECV_RINGING. Code that may answer must compare
// with RECV_RINGING itself, as the hook button does.
bool IsRinging(KDCallState state) {
    return state == zor::sip::CALL_RINGING || state == zor::sip::RECV_RINGING;
}

}  // namespace

// Fires the collected digits on the dispatcher that handled the hook event.
class HidManager::DialTimer : public zor::base::Timer {
public:
    DialTimer(boost::asio::io_context& loop, HidManager* owner) : Timer(loop), m_owner(owner) {}
    // Shutdown is called here, while the OnExpired override still exists. Once the base destructor
    // runs, virtual calls no longer reach this class.
    ~DialTimer() override { Shutdown(); }

protected:
    // May destroy this timer (the owner drops it when the digits are fired).
    void OnExpired() override { m_owner->on_dial_timer_expired(); }

private:
    // A plain pointer is enough because the owner holds the timer in m_dialTimer and drops it in
    // its own destructor, so the timer never outlives it.
    HidManager* const m_owner;
};

// The table maps each supported button to a member function with the same signature. A button
// without an entry is logged and ignored by on_control_button, so a new button needs only a
// handler and a row here.
HidManager::HidManager(ISWEPHandler& handler)
    : m_log(zor::log::Category::GetInstance("HidManager")),
      m_handler(handler),
      m_buttonHandlers{
          {ZvHidButton::Hook, &HidManager::on_hook_button},
          {ZvHidButton::Flash, &HidManager::on_flash_button},
          {ZvHidButton::Mute, &HidManager::on_mute_button},
          {ZvHidButton::Redial, &HidManager::on_redial_button},
          {ZvHidButton::Delete, &HidManager::on_delete_button},
      } {}

HidManager::~HidManager() {
    // The last owner may let go anywhere; no sequence check here.
    m_dialTimer.reset();
    disconnect_all();
}

// Must run after the object is held by a shared_ptr, since shared_from_this throws otherwise; it
// therefore can't move into the constructor.
void HidManager::init() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "init");
    // Starts the debounce window, so a hook event that arrives within kHookDebounce of init is
    // dropped like a bounce.
    m_lastHookTime = zor::base::MonotonicNow();
    // Dropping the old connection first lets init be called again without the mute slot running
    // twice for one change.
    m_audioMuteConnection.disconnect();
    m_audioMuteConnection = m_handler.audio_input_mute_changed.connect(
        ISWEPHandler::bool_signal::slot_type(&HidManager::on_audio_input_mute_changed, this,
                                             boost::placeholders::_1)
            .track_foreign(std::weak_ptr<HidManager>(shared_from_this())),
        boost::signals2::at_back);
}

void HidManager::deinit() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "deinit");
    disconnect_all();
}

// Cuts the mute and call signals but leaves the entries in m_calls. on_call_end relies on
// connected() to tell such entries from live ones. Device connections are not touched here.
void HidManager::disconnect_all() {
    m_audioMuteConnection.disconnect();
    for (auto& [call, followed] : m_calls) {
        followed.connection.disconnect();
    }
}

// ---- registration

void HidManager::add_hid(const std::shared_ptr<ZvHumanInterfaceDevice>& hid) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "add_hid", "hid = %p", static_cast<const void*>(hid.get()));
    if (!hid) {
        m_log.Warn("Human interface device is not defined.");
        return;
    }
    if (hid->GetHidType() != ZvHidType::Telephony) {
        m_log.Trace("HID type %s is not supported. Skipped.",
                    OrEmpty(to_string(hid->GetHidType())));
        return;
    }
    // A second registration would connect the keys twice.
    const bool known = std::any_of(m_hids.begin(), m_hids.end(), [&](const auto& registered) {
        // The pointer comparison catches the same object, and isEqual catches another object that
        // stands for the same device.
        return registered == hid || registered->isEqual(hid.get());
    });
    if (known) {
        m_log.Trace("HID (%s) is already registered. Skipped.", hid->GetProduct().c_str());
        return;
    }
    m_log.Trace("added %s, %s", hid->GetProduct().c_str(), hid->GetUniqueId().c_str());
    m_hids.push_back(hid);
    // Tracking this weak pointer makes a signal hold a shared_ptr to the manager while a slot
    // runs, and skip the slot once the manager is gone. The raw this bound into the slots depends
    // on that.
    const std::weak_ptr<HidManager> self = shared_from_this();
    // Kept so that a removed HID registered again is not connected twice.
    HidConnections& connections = m_hidConnections[hid.get()];
    connections.keys = hid->phone_key_signal.connect(
        ZvHumanInterfaceDevice::PhoneKeySignal::slot_type(
            &HidManager::on_numpad_button, this, boost::placeholders::_1, boost::placeholders::_2)
            .track_foreign(self),
        boost::signals2::at_back);
    connections.buttons = hid->button_signal.connect(
        ZvHumanInterfaceDevice::ButtonSignal::slot_type(
            &HidManager::on_control_button, this, boost::placeholders::_1, boost::placeholders::_2,
            boost::placeholders::_3)
            .track_foreign(self),
        boost::signals2::at_back);
    // Registration starts the device with all four LEDs off; set_active_hid lights what the
    // current call needs later.
    reset_hid_state(hid);
}

void HidManager::remove_hid(const std::shared_ptr<ZvDevice>& device) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "remove_hid", "device = %p", static_cast<const void*>(device.get()));
    if (!device) {
        m_log.Warn("Device is not defined.");
        return;
    }
    std::erase_if(m_hids, [&](const auto& hid) {
        if (!hid->isEqual(device.get())) {
            return false;
        }
        // The connections are keyed by the registered object's address, so the lookup uses hid and
        // not device, which may be a different object for the same hardware.
        disconnect_hid(hid.get());
        return true;
    });
    // m_activeHid owns the device on its own, so erasing it from m_hids would not stop it from
    // being the active one.
    if (m_activeHid && m_activeHid->isEqual(device.get())) {
        m_log.Trace("Active HID (%s) has been removed.", m_activeHid->GetProduct().c_str());
        m_activeHid.reset();
    }
}

void HidManager::remove_all_hids() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "remove_all_hids");
    // The connections must go before the list is cleared, because the list supplies the keys for
    // finding them.
    for (const auto& hid : m_hids) {
        disconnect_hid(hid.get());
    }
    m_hids.clear();
    m_activeHid.reset();
}

// The pointer serves only as a lookup key and is not dereferenced. A device without an entry is
// ignored.
void HidManager::disconnect_hid(ZvHumanInterfaceDevice* hid) {
    if (auto it = m_hidConnections.find(hid); it != m_hidConnections.end()) {
        it->second.keys.disconnect();
        it->second.buttons.disconnect();
        m_hidConnections.erase(it);
    }
}

// Returns true only when the active device was changed or reset. False means either that the same
// pointer, including null over null, was given, or that the device is not registered; in both
// cases m_activeHid stays as it was and no signal is sent.
bool HidManager::set_active_hid(const std::shared_ptr<ZvDevice>& device) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "set_active_hid", "device = %p", static_cast<const void*>(device.get()));
    if (static_cast<const ZvDevice*>(m_activeHid.get()) == device.get()) {
        m_log.Trace("Active device is same. Skipped.");
        return false;
    }
    m_dialedDigits.clear();
    // Keeps the old device alive past the reassignment, so that its LEDs can still be turned off
    // below.
    std::shared_ptr<ZvHumanInterfaceDevice> previous = m_activeHid;
    if (!device) {
        m_log.Trace("Active device is reset.");
        m_activeHid.reset();
    } else {
        auto it = std::find_if(m_hids.begin(), m_hids.end(),
                               [&](const auto& hid) { return hid->isEqual(device.get()); });
        if (it == m_hids.end()) {
            m_log.Warn("Device (%s) is not registered. It can't be set as active device.",
                       device->GetUniqueId().c_str());
            return false;
        }
        // Stores the registered object rather than the argument. Signals pass the registered
        // object's address, and is_active_hid compares addresses, so storing an equal but separate
        // object would make its input look inactive.
        m_activeHid = *it;
        m_log.Trace("HID (%s) is using as active device.", m_activeHid->GetProduct().c_str());
        // A call may have become active while no device or another one was chosen. The new device
        // would otherwise stay dark until the next state change.
        if (m_activeCall) {
            const KDCallState state = m_activeCall->GetState();
            m_log.Trace("Active call with state %d", int(state));
            if (state == zor::sip::ESTABLISHED) {
                set_led(m_activeHid.get(), kLedOffHook, true);
            } else if (IsRinging(state)) {
                set_led(m_activeHid.get(), kLedRing, true);
            }
        }
    }
    // After the new HID's LEDs: the same device chosen again through another
    // pointer ends up reset.
    if (previous) {
        reset_hid_state(previous);
    }
    // Sent last, so slots see the new active device with the LED changes of both devices already
    // requested.
    active_hid_changed_signal();
    return true;
}

std::shared_ptr<ZvHumanInterfaceDevice> HidManager::get_active_hid() const {
    return m_activeHid;
}

bool HidManager::is_active_hid(ZvHumanInterfaceDevice* hid) const {
    return m_activeHid && m_activeHid.get() == hid;
}

void HidManager::reset_hid_state(const std::shared_ptr<ZvHumanInterfaceDevice>& hid) const {
    FlfTrace trace(m_log, "reset_hid_state", "hid = %p", static_cast<const void*>(hid.get()));
    if (!hid) {
        return;
    }
    set_led(hid.get(), kLedMute, false);
    set_led(hid.get(), kLedRing, false);
    set_led(hid.get(), kLedOffHook, false);
    set_led(hid.get(), kLedHold, false);
}

// Accepts null, which lets the call handlers update LEDs without checking whether a device is
// active.
void HidManager::set_led(ZvHumanInterfaceDevice* hid, ZvHidLED led, bool on) const {
    if (hid) {
        hid->SetLED(led, on);
    }
}

// Gate for every button and key handler. The debug flag matters only when function is null: a
// given name always logs at trace level.
bool HidManager::check_active(ZvHumanInterfaceDevice* hid, const char* function, bool debug) const {
    if (is_active_hid(hid)) {
        return true;
    }
    const std::string product = hid ? hid->GetProduct() : std::string();
    if (function) {
        m_log.Trace("%s: HID (%s) is not active. Skipped.", function, product.c_str());
    } else if (debug) {
        m_log.Debug("HID (%s) is not active. Skipped.", product.c_str());
    } else {
        m_log.Trace("HID (%s) is not active. Skipped.", product.c_str());
    }
    return false;
}

// Adds the demand for an active call. After it returns true, handlers may use m_activeCall without
// a null check.
bool HidManager::check_active_call(ZvHumanInterfaceDevice* hid, const char* function,
                                   bool debug) const {
    if (!check_active(hid, function, debug)) {
        return false;
    }
    if (!m_activeCall) {
        m_log.Trace("Active call is not defined. Skipped.");
        return false;
    }
    return true;
}

// ---- buttons

void HidManager::on_control_button(ZvHumanInterfaceDevice* hid, ZvHidButton button, bool on) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "on_control_button", "hid = %p, button = %d, on = %s",
                   static_cast<const void*>(hid), int(button), BoolText(on));
    // Whether the device is active is not tested here; each handler in the table does that first,
    // because some also need an active call.
    auto it = m_buttonHandlers.find(button);
    if (it == m_buttonHandlers.end()) {
        m_log.Trace("button %s is not supported.", OrEmpty(to_string(button)));
        return;
    }
    (this->*(it->second))(hid, on);
}

// The meaning depends on state, in this order: an active call is hung up or answered, collected
// digits are sent at once, and otherwise the event starts or ends dialling. Digits typed before
// the handset is lifted thus go out without waiting for the timer.
void HidManager::on_hook_button(ZvHumanInterfaceDevice* hid, bool on) {
    FlfTrace trace(m_log, "on_hook_button", "hid = %p, on = %s", static_cast<const void*>(hid),
                   BoolText(on));
    if (!check_active(hid, "on_hook_button", false)) {
        return;
    }
    const auto now = zor::base::MonotonicNow();
    if (now - m_lastHookTime < kHookDebounce) {
        // A rejected event restarts the window too, so a burst is dropped until a full quiet gap
        // has passed. With a window of 100 units and an accepted event at 0, events at 60 and 120
        // are both dropped: the second is only 60 after the first.
        m_lastHookTime = now;
        m_log.Trace("Avoid wrong button processing");
        return;
    }
    if (m_activeCall) {
        if (!on) {
            m_log.Info("%s: On hook button pressed hangup.", "on_hook_button");
            m_activeCall->Hangup();
        } else if (m_activeCall->GetState() == zor::sip::RECV_RINGING) {
            // The LEDs are set before Answer, so if answering changes the call state at once, the
            // LED updates from that change come last and win.
            set_led(hid, kLedRing, false);
            set_led(hid, kLedOffHook, true);
            m_log.Info("%s: On hook button pressed answered.", "on_hook_button");
            m_activeCall->Answer();
        } else {
            // Reached when the handset is lifted during a call that isn't an unanswered incoming
            // one, for example while an outgoing call rings.
            m_log.Trace("CallState is not RECV_RINGING. Skipped.");
        }
    } else if (!m_dialedDigits.empty()) {
        fire_off_hook_event();
    } else {
        set_led(hid, kLedOffHook, on);
        if (on) {
            start_dial_timer();
        } else {
            // Putting the handset down ends dialling.
            m_dialTimer.reset();
        }
    }
    // The time is read again, so the window counts from the end of the handling and not from the
    // arrival of the event.
    m_lastHookTime = zor::base::MonotonicNow();
}

// Needs a dispatcher on the calling thread. Without one there is no timeout, and collected digits
// wait for a later hook event.
void HidManager::start_dial_timer() {
    m_dialTimer.reset();
    auto* dispatcher = zor::base::Dispatcher::GetCurrentDispatcher();
    if (!dispatcher) {
        m_log.Error("No dispatcher on this thread; dial timer not started.");
        return;
    }
    m_dialTimer = std::make_unique<DialTimer>(*dispatcher, this);
    m_dialTimer->Start(kDialTimeoutMs);
}

void HidManager::on_flash_button(ZvHumanInterfaceDevice* hid, bool on) {
    FlfTrace trace(m_log, "on_flash_button", "hid = %p, on = %s", static_cast<const void*>(hid),
                   BoolText(on));
    if (!check_active_call(hid, nullptr, true)) {
        return;
    }
    // The call's own mode decides between hold and resume, so no separate flag can drift from it.
    // The LEDs change later, when the call returns to ESTABLISHED and on_call_updated runs.
    if (m_activeCall->GetMode() == zor::sip::KDCallMode_LocalHold) {
        m_activeCall->Resume();
    } else {
        m_activeCall->Hold(zor::sip::MODE_OFFERING);
    }
}

void HidManager::on_mute_button(ZvHumanInterfaceDevice* hid, bool on) {
    FlfTrace trace(m_log, "on_mute_button", "hid = %p, on = %s", static_cast<const void*>(hid),
                   BoolText(on));
    if (!check_active_call(hid, "on_mute_button", false)) {
        return;
    }
    m_log.Info("%s: Set mute: %d", "on_mute_button", int(on));
    // The mute LED follows the handler's answer (on_audio_input_mute_changed).
    m_handler.SetAudioInputMute(on);
}

void HidManager::on_delete_button(ZvHumanInterfaceDevice* hid, bool on) {
    FlfTrace trace(m_log, "on_delete_button", "hid = %p, on = %s", static_cast<const void*>(hid),
                   BoolText(on));
    if (!check_active_call(hid, nullptr, true)) {
        return;
    }
    // Only asks for the end of the call. m_activeCall and the LEDs are cleaned up by on_call_end
    // when FINISHED is reported.
    m_activeCall->Hangup();
}

void HidManager::on_redial_button(ZvHumanInterfaceDevice* hid, bool on) {
    FlfTrace trace(m_log, "on_redial_button", "hid = %p, on = %s", static_cast<const void*>(hid),
                   BoolText(on));
    if (!check_active(hid, nullptr, true)) {
        return;
    }
    if (m_activeCall) {
        m_log.Debug("Available active call. Redial can't be called.");
        return;
    }
    // Carries no number; choosing what to dial is left to the slots.
    redial_signal();
}

// ---- keys and dialling

void HidManager::on_numpad_button(ZvHumanInterfaceDevice* hid, unsigned usage) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "on_numpad_button", "hid = %p, button = %d",
                   static_cast<const void*>(hid), int(usage));
    if (!check_active(hid, nullptr, false)) {
        return;
    }
    // During a call keys are never added to m_dialedDigits: they become tones once it is
    // established and are dropped before that.
    if (m_activeCall) {
        if (m_activeCall->GetState() == zor::sip::ESTABLISHED) {
            process_dtmf_tones(usage);
        } else {
            m_log.Trace("Active call is not established. Numpad button will be skipped.");
        }
        return;
    }
    if (usage >= kFirstPhoneKey && usage <= kLastPhoneKey) {
        // Usage 0xB5 gives key 5 and appends '5'; 0xBA gives 10 and appends '*'; 0xBB gives 11 and
        // appends '#'.
        const unsigned key = usage - kFirstPhoneKey;
        m_dialedDigits += key < 10 ? char('0' + key) : (key == 10 ? '*' : '#');
    }
    if (m_dialTimer) {
        // Each key restarts the full timeout, so the number goes out only after a pause. The timer
        // exists only if the hook came first; keys pressed before that just collect.
        m_dialTimer->Start(kDialTimeoutMs);
    }
}

void HidManager::process_dtmf_tones(unsigned usage) {
    FlfTrace trace(m_log, "process_dtmf_tones", "button = %d", int(usage));
    if (usage >= kFirstPhoneKey && usage <= kLastPhoneKey) {
        // The offset, 0 to 11, is used directly as the tone value, so DTMFTone has to number its
        // tones in the same order as the phone keys. Usages outside the range send nothing.
        m_handler.SendDTMFTone(static_cast<zor::medialib::DTMFTone>(usage - kFirstPhoneKey), false);
    }
}

void HidManager::on_dial_timer_expired() {
    if (m_activeCall) {
        // A call arrived while dialling: the number is dropped and the LEDs,
        // which now show the call, stay.
        m_log.Trace("Dial timer expired during a call. Digits dropped.");
        m_dialedDigits.clear();
        m_dialTimer.reset();  // destroys the timer inside its own expiry
        return;
    }
    fire_off_hook_event();
}

// Reached from the dial timer or from a hook event with digits waiting. If the timer runs out
// before a key is pressed, the signal carries an empty string, so slots must accept one.
void HidManager::fire_off_hook_event() {
    FlfTrace trace(m_log, "fire_off_hook_event", "dialed digits: %s", m_dialedDigits.c_str());
    m_log.Trace("dialed digits: %s", m_dialedDigits.c_str());
    if (m_activeHid) {
        // Done before the signal, so that LEDs lit by a call which a slot starts are not turned
        // off again.
        reset_hid_state(m_activeHid);
    }
    // Cleared before the signal: a slot may start dialling again.
    const std::string digits = std::move(m_dialedDigits);
    // A moved-from string is valid but its content is unspecified; only the clear guarantees that
    // the next number starts empty.
    m_dialedDigits.clear();
    // When called from the timer's expiry this destroys the running timer,
    // which the timer allows; nothing touches it afterwards.
    m_dialTimer.reset();
    off_hook_signal(digits);
}

// ---- calls

void HidManager::handle_new_call(endpoint::IEndpointCall* call) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "handle_new_call", "call = %p", static_cast<const void*>(call));
    if (!call) {
        m_log.Warn("Call is not defined.");
        return;
    }
    // Following a call twice would run on_call_state twice for one change.
    if (m_calls.count(call)) {
        m_log.Trace("Call is already followed. Skipped.");
        return;
    }
    FollowedCall followed;
    // m_calls is keyed by pointer and doesn't keep arrival order, so this number records it for
    // the choice in on_call_end.
    followed.order = m_nextCallOrder++;
    followed.connection = call->call_state_signal.connect(
        endpoint::IEndpointCall::state_signal::slot_type(
            &HidManager::on_call_state, this, boost::placeholders::_1, boost::placeholders::_2,
            boost::placeholders::_3)
            .track_foreign(std::weak_ptr<HidManager>(shared_from_this())),
        boost::signals2::at_back);
    m_calls.emplace(call, std::move(followed));
    // The signal reports only later changes, so an incoming call that already rings when it is
    // handed over has to be picked up here.
    if (call->GetState() == zor::sip::RECV_RINGING) {
        m_log.Trace("CallState is RECV_RINGING");
        on_call_ringing(call);
    }
}

void HidManager::on_call_state(endpoint::IEndpointCall* call, KDCallState previous,
                               KDCallState next) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "on_call_state", "call = %p, prev_state = %d, new_state = %d",
                   static_cast<const void*>(call), int(previous), int(next));
    if (!call) {
        m_log.Warn("Call is not defined. Skipped.");
        return;
    }
    switch (next) {
        case zor::sip::CALL_RINGING:
        case zor::sip::RECV_RINGING:
            on_call_ringing(call);
            break;
        case zor::sip::FINISHED:
            on_call_end(call);
            break;
        case zor::sip::ESTABLISHED:
            // The previous state tells a new conversation from a changed one. Ringing or accepting
            // to ESTABLISHED means the call was just answered; MODE_OFFERING to ESTABLISHED means
            // a mode change such as hold or resume has finished. Other ways into ESTABLISHED
            // change no LEDs.
            if (previous == zor::sip::CALL_RINGING || previous == zor::sip::RECV_ACCEPTING) {
                on_call_established(call);
            } else if (previous == zor::sip::MODE_OFFERING) {
                on_call_updated(call);
            }
            break;
        default:
            break;
    }
}

void HidManager::on_call_ringing(endpoint::IEndpointCall* call) {
    FlfTrace trace(m_log, "on_call_ringing", "call = %p", static_cast<const void*>(call));
    // The first ringing call stays active until it ends. A second one gets no LED and no buttons,
    // but remains in m_calls and may take over then.
    if (m_activeCall) {
        return;
    }
    // Set even when there is no active device, so that set_active_hid can show the call on a
    // device chosen later.
    m_activeCall = call;
    set_led(m_activeHid.get(), kLedRing, true);
}

void HidManager::on_call_established(endpoint::IEndpointCall* call) {
    FlfTrace trace(m_log, "on_call_established", "call = %p", static_cast<const void*>(call));
    // Calls that aren't active must not touch the LEDs, which describe the active call alone.
    if (call != m_activeCall) {
        return;
    }
    set_led(m_activeHid.get(), kLedRing, false);
    set_led(m_activeHid.get(), kLedOffHook, true);
}

void HidManager::on_call_updated(endpoint::IEndpointCall* call) {
    FlfTrace trace(m_log, "on_call_updated", "call = %p", static_cast<const void*>(call));
    if (call != m_activeCall) {
        return;
    }
    // Hold and OffHook are shown as opposites: after a local hold the Hold LED is on and OffHook
    // off, and after a resume it is the other way round.
    const bool held = call->GetMode() == zor::sip::KDCallMode_LocalHold;
    set_led(m_activeHid.get(), kLedHold, held);
    set_led(m_activeHid.get(), kLedOffHook, !held);
}

void HidManager::on_call_end(endpoint::IEndpointCall* call) {
    FlfTrace trace(m_log, "on_call_end", "call = %p", static_cast<const void*>(call));
    // Remembered now because m_activeCall is cleared before the takeover below needs the answer.
    const bool wasActive = call == m_activeCall;
    if (wasActive) {
        reset_hid_state(m_activeHid);
        // Must be null before a successor is chosen, since on_call_ringing returns early while a
        // call is active.
        m_activeCall = nullptr;
    }
    if (auto it = m_calls.find(call); it != m_calls.end()) {
        it->second.connection.disconnect();
        // The ended call leaves the map before the search, so it can't be chosen as its own
        // successor.
        m_calls.erase(it);
    }
    if (!wasActive) {
        return;
    }
    // A followed call that is still ringing takes over, the earliest first.
    endpoint::IEndpointCall* next = nullptr;
    std::uint64_t order = 0;
    for (const auto& [other, followed] : m_calls) {
        // The connection is tested first, so a call cut off by disconnect_all is skipped without
        // using its pointer. Among the rest the lowest order wins: if ringing calls have orders 5
        // and 7, the one with 5 becomes active whichever the loop meets first.
        if (followed.connection.connected() && IsRinging(other->GetState()) &&
            (!next || followed.order < order)) {
            next = other;
            order = followed.order;
        }
    }
    if (next) {
        on_call_ringing(next);
    }
}

// ---- microphone mute

void HidManager::on_audio_input_mute_changed(bool on) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "on_audio_input_mute_changed", "on = %s", BoolText(on));
    if (!m_activeHid) {
        m_log.Trace("Default HID is not defined.");
        return;
    }
    // Runs for each mute change the handler reports, whether or not a button caused it, and needs
    // no active call.
    set_led(m_activeHid.get(), kLedMute, on);
}
