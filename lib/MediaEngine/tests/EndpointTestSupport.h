#pragma once

// A desktop endpoint on its own "DefDisp" dispatcher over the in-memory
// endpoint parts, with a real desktop hardware handler, and a handler that
// journals the endpoint events it gets (from any thread) and its own
// reference counting. For the tests against a real registrar: kamailio as
// registrar and proxy, and alice's registration with it.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KamailioEndpoint.h"
#include "KamailioPeer.h"
#include "MediaEngine/Endpoint.h"
#include "MediaEngineLib/DesktopSWEPHandler.h"
#include "MediaEngineLib/HidManager.h"
#include "TestEndpoint.h"
#include "TestFiles.h"
#include "endpoint/EndpointEventHandler.h"
#include "endpoint/NetworkingSettings.h"
#include "zor/base/SettingsIO.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SIPRegistration.h"

namespace mediaengine::test {

class JournalingHandler : public EndpointEventHandlerDefaultImpl {
public:
    void AddRef() override { Note("AddRef"); }
    void Release() override { Note("Release"); }
    void OnDeviceAvailabilityChanged() override { Note("availability"); }
    void OnDeviceSelectionChanged() override { Note("selection"); }
    void OnDeviceEnumerationFinished() override { Note("enumeration"); }
    void OnAudioInputVolumeChanged(long volume) override {
        Note("input volume " + std::to_string(volume));
    }
    void OnAudioOutputVolumeChanged(long volume) override {
        Note("output volume " + std::to_string(volume));
    }
    void OnRingingVolumeChanged(long volume) override {
        Note("ringing volume " + std::to_string(volume));
    }
    void OnOffHook(const std::string& digits) override { Note("off hook " + digits); }
    void OnRedial() override {
        Note("redial");
        if (throwOnRedial) {
            throw std::runtime_error("redial refused");
        }
    }
    void OnAudioInputMute(bool muted) override { Note(std::string("input mute ") + Bool(muted)); }
    void OnAudioOutputMute(bool muted) override { Note(std::string("output mute ") + Bool(muted)); }
    void OnCallLogRecordCreated(long long id,
                                std::shared_ptr<EndpointObject::CallInfo> info) override {
        NoteCallLog("created " + std::to_string(id) + " " + (info ? info->callId : "-"));
    }
    void OnCallLogRecordUpdated(long long id,
                                std::shared_ptr<EndpointObject::CallInfo> info) override {
        NoteCallLog("updated " + std::to_string(id) + " " + (info ? info->callId : "-"));
    }
    void OnCallLogRecordsDeleted(const std::vector<long long>& ids) override {
        std::string text = "deleted";
        for (const long long id : ids) {
            text += " " + std::to_string(id);
        }
        NoteCallLog(text);
    }

    std::vector<std::string> Journal() const {
        std::lock_guard lock(m_mutex);
        return m_journal;
    }
    // The journal without the reference counting.
    std::vector<std::string> Events() const {
        std::vector<std::string> events = Journal();
        events.erase(
            std::remove_if(events.begin(), events.end(),
                           [](const std::string& e) { return e == "AddRef" || e == "Release"; }),
            events.end());
        return events;
    }
    // The events without those of device choices, which the endpoint's media
    // controls raise whenever their devices change.
    std::vector<std::string> SignalEvents() const {
        std::vector<std::string> events = Events();
        events.erase(std::remove_if(events.begin(), events.end(),
                                    [](const std::string& e) {
                                        return e == "selection" || e == "enumeration" ||
                                               e == "availability";
                                    }),
                     events.end());
        return events;
    }
    int Count(const std::string& entry) const {
        const auto journal = Journal();
        return static_cast<int>(std::count(journal.begin(), journal.end(), entry));
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_journal.clear();
    }
    // Until `count` entries are journalled; false after ten seconds.
    bool WaitForEntries(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return m_journal.size() >= count; });
    }
    // Until `count` call-log events are journalled; false after ten seconds.
    bool WaitForCallLog(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return m_callLogThreads.size() >= count; });
    }
    // The names of the threads the call-log events came on.
    std::vector<std::string> CallLogThreads() const {
        std::lock_guard lock(m_mutex);
        return m_callLogThreads;
    }

    bool throwOnRedial = false;

private:
    static const char* Bool(bool on) { return on ? "true" : "false"; }
    void Note(const std::string& entry) {
        std::lock_guard lock(m_mutex);
        m_journal.push_back(entry);
        m_changed.notify_all();
    }
    void NoteCallLog(const std::string& entry) {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::lock_guard lock(m_mutex);
        m_callLogThreads.emplace_back(name);
        m_journal.push_back(entry);
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_journal;
    std::vector<std::string> m_callLogThreads;
};

// The desktop hardware handler, its signals raised by the tests.
class SignalingHandler : public DesktopSWEPHandler {
public:
    SignalingHandler()
        : DesktopSWEPHandler(DesktopSWEPHandler::kName,
                             zor::base::SettingsIO::CreateDummySettingsIO("handler")) {}
};

class EndpointFixture : public ::testing::Test {
protected:
    template <class F>
    decltype(auto) OnDispatcher(F&& work) {
        return dispatcher->SyncCall(std::forward<F>(work));
    }

    ~EndpointFixture() override {
        OnDispatcher([this] {
            if (endpoint != nullptr) {
                endpoint->SetHardwareHandler(nullptr);
            }
            endpoint.reset();
            handler.reset();
        });
    }

    // The endpoint on `dataDirectory` (the temporary directory's "a/b" by
    // default), not started.
    void Construct(std::string dataDirectory = {}) {
        if (dataDirectory.empty()) {
            dataDirectory = dir.MakeDirectory("a/b");
        }
        OnDispatcher([&] {
            handler = std::make_unique<SignalingHandler>();
            endpoint = std::make_shared<Endpoint>(std::string(), dataDirectory, store, true,
                                                  nullptr, false, parts);
        });
    }
    // Hands the endpoint its hardware handler, which runs Create.
    // Attaches the handler, then waits until the media controls' first
    // enumeration and the device choices after it are done, so the journals
    // of a test hear only what the test does.
    void Start() {
        OnDispatcher([this] { ASSERT_TRUE(endpoint->SetHardwareHandler(handler.get())); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!endpoint->IsDeviceEnumerationCompleted() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(endpoint->IsDeviceEnumerationCompleted());
        OnDispatcher([] {});
    }
    void Stop() {
        OnDispatcher([this] { endpoint->SetHardwareHandler(nullptr); });
    }
    void AddJournal(JournalingHandler& journal) {
        OnDispatcher([&] { endpoint->GetEventsSource().AddHandler(&journal); });
    }
    // Raises every hardware-handler and HID signal once.
    void RaiseSignals() {
        OnDispatcher([this] {
            handler->audio_input_mute_changed(true);
            handler->audio_output_mute_changed(false);
            handler->audio_input_volume_changed(11);
            handler->audio_output_volume_changed(22);
            handler->ringing_volume_changed(33);
            handler->device_selection_changed();
            if (const auto& hid = endpoint->GetHidManager()) {
                hid->off_hook_signal("123");
                hid->redial_signal();
                hid->active_hid_changed_signal();
            }
        });
    }

    zor::test::TempDir dir;
    zor::base::SettingsIO store =
        zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("settings.conf"));
    std::shared_ptr<endpoint::test::TestEndpointParts> parts =
        std::make_shared<endpoint::test::TestEndpointParts>();
    // Outlive the endpoint, which releases them.
    JournalingHandler journal;
    JournalingHandler other;
    std::unique_ptr<zor::net::IOChannelDispatcher> dispatcher =
        zor::net::IOChannelDispatcher::Create("DefDisp", zor::base::Thread::Normal);
    std::unique_ptr<SignalingHandler> handler;
    std::shared_ptr<Endpoint> endpoint;
};

// kamailio as registrar and proxy on 127.0.0.1: usrloc in memory, every
// other request to the registered contact (lookup and t_relay).
inline constexpr char kRegistrarAddress[] = "127.0.0.1";

inline std::string RegistrarConfig(std::uint16_t port) {
    const std::string at = std::string(kRegistrarAddress) + ":" + std::to_string(port);
    return zor::sip::test::KamailioConfig(
        {"udp:" + at},
        "loadmodule \"tm.so\"\nloadmodule \"usrloc.so\"\nloadmodule \"registrar.so\"\n",
        "    if (is_method(\"ACK\")) { exit; }\n"
        "    if (is_method(\"REGISTER\")) {\n"
        "        if (!save(\"location\")) { sl_reply_error(); }\n"
        "        exit;\n"
        "    }\n"
        "    if (!lookup(\"location\")) { sl_send_reply(\"404\", \"Not Here\"); exit; }\n"
        "    t_relay();\n",
        "modparam(\"usrloc\", \"db_mode\", 0)\n");
}

// The registrar started in `dir` on a free UDP port; that port.
inline void StartRegistrar(std::optional<zor::sip::test::KamailioProcess>& kamailio,
                           const zor::test::TempDir& dir, std::uint16_t& port) {
    port = zor::sip::test::StartKamailio(kamailio, dir, RegistrarConfig, {SOCK_DGRAM});
    ASSERT_NE(port, 0) << (kamailio ? kamailio->Log() : std::string());
}

// Before the endpoint starts: its SIP requests routed by the proxy, with no
// proxy of its own.
inline void StoreProxyRouting(const zor::base::SettingsIO& store) {
    endpoint::test::StoreNetworking(store, NW_SIP_PROXY_MODE, 2L);
    endpoint::test::StoreNetworking(store, NW_SIP_PROXY, std::string());
}

// On the endpoint's dispatcher: alice registering, password "secret", with
// the registrar on `port`.
inline void RegisterAlice(zor::sip::SIPRegistration& registration, std::uint16_t port) {
    const std::string registrar = std::string(kRegistrarAddress) + ":" + std::to_string(port);
    ASSERT_TRUE(registration.SetSIPRegistration(
        std::string("sip:alice@") + kRegistrarAddress, "sip:" + registrar, std::string("alice"),
        std::string("secret"), 3600L, 30L, 60L, false, true, std::nullopt, std::nullopt));
    ASSERT_TRUE(registration.Enable());
}

}  // namespace mediaengine::test
