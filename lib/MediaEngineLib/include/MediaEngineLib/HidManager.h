#pragma once

// Call control from a USB telephony headset or handset. The hook switch
// answers and ends calls and starts dialling, the keypad sends DTMF in a
// call or collects a number to dial, flash holds and resumes, mute mutes the
// microphone, delete hangs up and redial asks the endpoint for a redial. The
// device's off-hook, ring, mute and hold LEDs follow the call the manager
// follows and the microphone mute.
//
// Only the active HID (chosen by the endpoint's media controls) is obeyed.
// Every entry runs on the engine's dispatcher, which also runs the dial timer
// and raises the HID, call and mute signals; the manager has no lock. It must
// be owned by a shared pointer (its slots track its weak pointer).

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/dummy_mutex.hpp>
#include <boost/signals2/signal_type.hpp>

#include "zor/base/SequenceGuard.h"
#include "zor/medialib/ZvHumanInterfaceDevice.h"

class ISWEPHandler;
class ZvDevice;

namespace endpoint {
class IEndpointCall;
}

namespace zor::log {
class Category;
}

namespace zor::sip {
enum KDCallState : std::int32_t;
}

class HidManager : public std::enable_shared_from_this<HidManager> {
public:
    using digits_signal = boost::signals2::signal_type<
        void(const std::string&),
        boost::signals2::keywords::mutex_type<boost::signals2::dummy_mutex>>::type;
    using void_signal = boost::signals2::signal_type<
        void(), boost::signals2::keywords::mutex_type<boost::signals2::dummy_mutex>>::type;

    // After the last key or the hook event that started dialling.
    static constexpr unsigned kDialTimeoutMs = 10000;
    // Hook events closer than this to the previous one are dropped.
    static constexpr std::chrono::milliseconds kHookDebounce{100};

    explicit HidManager(ISWEPHandler& handler);
    HidManager(const HidManager&) = delete;
    HidManager& operator=(const HidManager&) = delete;
    ~HidManager();

    // Starts the hook debounce and follows the capture mute on the mute LED.
    // Throws std::bad_weak_ptr unless owned by a shared pointer.
    void init();
    // Disconnects the mute and call connections; harmless twice.
    void deinit();

    // Registers a telephony HID once (a HID equal to a registered one is
    // ignored), connects its keys and buttons and resets its LEDs. Removing
    // a HID disconnects them.
    void add_hid(const std::shared_ptr<ZvHumanInterfaceDevice>& hid);
    // Unregisters every HID equal to `device`; clears the active HID when it
    // is equal (no LED change, no signal).
    void remove_hid(const std::shared_ptr<ZvDevice>& device);
    void remove_all_hids();
    // Makes the registered HID equal to `device` the active one, or clears it
    // for an empty pointer; true when the active HID changed.
    bool set_active_hid(const std::shared_ptr<ZvDevice>& device);
    std::shared_ptr<ZvHumanInterfaceDevice> get_active_hid() const;
    bool is_active_hid(ZvHumanInterfaceDevice* hid) const;
    // Mute, ring, off-hook and hold LEDs off.
    void reset_hid_state(const std::shared_ptr<ZvHumanInterfaceDevice>& hid) const;

    // Follows a call's states once; a call handed over while ringing may
    // become the active call.
    void handle_new_call(endpoint::IEndpointCall* call);

    // Slots the manager connects itself.
    void on_control_button(ZvHumanInterfaceDevice* hid, ZvHidButton button, bool on);
    void on_numpad_button(ZvHumanInterfaceDevice* hid, unsigned usage);
    void on_call_state(endpoint::IEndpointCall* call, zor::sip::KDCallState previous,
                       zor::sip::KDCallState next);
    void on_audio_input_mute_changed(bool on);

    // The call the buttons and LEDs refer to, or none.
    endpoint::IEndpointCall* active_call() const { return m_activeCall; }
    const std::string& dialed_digits() const { return m_dialedDigits; }
    bool has_dial_timer() const { return m_dialTimer != nullptr; }

    // The dialled digits, at the dial timer's expiry or at the next hook event.
    digits_signal off_hook_signal;
    void_signal redial_signal;
    void_signal active_hid_changed_signal;

private:
    class DialTimer;
    using ButtonHandler = void (HidManager::*)(ZvHumanInterfaceDevice*, bool);
    struct HidConnections {
        boost::signals2::connection keys;
        boost::signals2::connection buttons;
    };
    struct FollowedCall {
        boost::signals2::connection connection;
        std::uint64_t order = 0;
    };

    void on_hook_button(ZvHumanInterfaceDevice* hid, bool on);
    void on_flash_button(ZvHumanInterfaceDevice* hid, bool on);
    void on_mute_button(ZvHumanInterfaceDevice* hid, bool on);
    void on_delete_button(ZvHumanInterfaceDevice* hid, bool on);
    void on_redial_button(ZvHumanInterfaceDevice* hid, bool on);

    void on_call_ringing(endpoint::IEndpointCall* call);
    void on_call_established(endpoint::IEndpointCall* call);
    void on_call_updated(endpoint::IEndpointCall* call);
    void on_call_end(endpoint::IEndpointCall* call);

    void process_dtmf_tones(unsigned usage);
    void fire_off_hook_event();
    void on_dial_timer_expired();
    void start_dial_timer();
    void disconnect_all();
    void disconnect_hid(ZvHumanInterfaceDevice* hid);

    // Logs the skip (with `function` in front when given) unless `hid` is
    // the active HID.
    bool check_active(ZvHumanInterfaceDevice* hid, const char* function, bool debug) const;
    // check_active, then whether there is an active call to act on (the
    // skip logged when not).
    bool check_active_call(ZvHumanInterfaceDevice* hid, const char* function, bool debug) const;
    void set_led(ZvHumanInterfaceDevice* hid, ZvHidLED led, bool on) const;

    zor::log::Category& m_log;
    ISWEPHandler& m_handler;
    std::vector<std::shared_ptr<ZvHumanInterfaceDevice>> m_hids;
    std::map<ZvHumanInterfaceDevice*, HidConnections> m_hidConnections;
    std::shared_ptr<ZvHumanInterfaceDevice> m_activeHid;
    endpoint::IEndpointCall* m_activeCall = nullptr;
    std::map<ZvHidButton, ButtonHandler> m_buttonHandlers;
    boost::signals2::connection m_audioMuteConnection;
    std::map<endpoint::IEndpointCall*, FollowedCall> m_calls;
    std::uint64_t m_nextCallOrder = 0;
    std::string m_dialedDigits;
    std::unique_ptr<DialTimer> m_dialTimer;
    std::chrono::nanoseconds m_lastHookTime{0};
    zor::base::SequenceGuard m_sequence;
};
