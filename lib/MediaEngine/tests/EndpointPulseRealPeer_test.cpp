// The desktop endpoint on a real desktop hardware handler over a private
// PulseAudio daemon: a volume change made with pactl reaches the endpoint's
// handlers as one event, through the mixer monitor and the handler's signal.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "EndpointTestSupport.h"
#include "MediaEngineLib/MixerControlMonitor.h"
#include "PulseAudioServer.h"
#include "PulseDevices.h"

namespace mediaengine::test {
namespace {

using namespace std::chrono_literals;
using zor::medialib::test::FindPulseDevice;
using zor::platform::test::Pactl;
using zor::platform::test::PulseAudioServer;

// Hands the mixer monitor's reports to the hardware handler.
class Forwarder : public MixerControlMonitorHandler {
public:
    explicit Forwarder(DesktopSWEPHandler& handler) : m_handler(handler) {}
    void OnMixerControlChanged(unsigned long controlId) override {
        m_handler.MixerControlChanged(controlId);
    }

private:
    DesktopSWEPHandler& m_handler;
};

class EndpointPulseRealPeer : public EndpointFixture {
protected:
    void SetUp() override {
        if (m_server.Server().empty()) {
            GTEST_SKIP() << m_server.Log();
        }
        Construct();
        Start();
        AddJournal(journal);
    }
    void TearDown() override {
        if (m_monitor) {
            m_monitor->RequestStop();
            m_monitor->Join();
        }
    }

    // Until `entry` is journalled; false after ten seconds.
    bool WaitFor(const std::string& entry, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (journal.Count(entry) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    PulseAudioServer m_server;
    std::unique_ptr<Forwarder> m_forwarder;
    std::unique_ptr<MixerControlMonitor> m_monitor;
};

TEST_F(EndpointPulseRealPeer, ASinkVolumeSetWithPactlReachesTheEndpointsHandlersOnce) {
    auto speaker = FindPulseDevice(ZvDevice::AUDIO_RENDER, PulseAudioServer::kSink);
    ASSERT_TRUE(speaker);
    ASSERT_TRUE(speaker->MixerInitialize());
    // The endpoint's media controls may have chosen it already.
    ASSERT_TRUE(OnDispatcher([&] {
        return speaker->isEqual(handler->get_media_device(KDDeviceType_AudioRender).get()) ||
               handler->set_media_device(KDDeviceType_AudioRender, speaker);
    }));
    m_forwarder = std::make_unique<Forwarder>(*handler);
    m_monitor = CreateMixerControlMonitor(m_forwarder.get());
    ASSERT_TRUE(m_monitor);
    // The monitor listens once a change comes back.
    bool live = false;
    for (int i = 0; i < 50 && !live; ++i) {
        ASSERT_TRUE(Pactl("set-sink-volume spk " + std::to_string(60 + i % 2) + "%"));
        live = WaitFor("output volume " + std::to_string(60 + i % 2), 200ms);
    }
    ASSERT_TRUE(live) << ::testing::PrintToString(journal.Journal());
    journal.Clear();

    ASSERT_TRUE(Pactl("set-sink-volume spk 40%"));
    ASSERT_TRUE(WaitFor("output volume 40"));
    // The next change shows the reports in between were handled.
    ASSERT_TRUE(Pactl("set-sink-volume spk 41%"));
    ASSERT_TRUE(WaitFor("output volume 41"));
    EXPECT_EQ(journal.Events(), (std::vector<std::string>{"output volume 40", "output volume 41"}));
}

}  // namespace
}  // namespace mediaengine::test
