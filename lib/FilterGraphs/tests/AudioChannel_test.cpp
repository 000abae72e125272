/*
 * These tests pin down the order in which an audio channel drives its RTP graph and its device
 * graph. A recording device graph writes each interesting call into a shared log, together with
 * the RTP graph's receive and transmit state at that moment, and the tests compare the log with an
 * exact list. Receiving starts the device before RTP, transmitting starts RTP before the device,
 * and stopping reverses the order in both cases. The remaining tests cover starts that fail, the
 * release of the channel, bandwidth reports and the handing on of settings.
 */
#include "FilterGraphs/AudioChannel.h"

#include "FilterGraphs/AudioIOGraph.h"
#include "FilterGraphs/UdpRtpGraph.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/AudioBitrateEventListener.h"
#include "zor/medialib/ErrorListener.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace FilterGraphs {
namespace {

using zor::medialib::Error;

// Records every call with the RTP graph's receive (R) and transmit (T)
// state at that moment, so the tests see what ran before what.
class RecordingAudioIOGraph : public AudioIOGraph {
public:
    // Keeps a reference to the fixture's log, which therefore has to outlive this object.
    explicit RecordingAudioIOGraph(std::vector<std::string>& log)
        : AudioIOGraph("test.audio.io", zor::medialib::MEDIA_STREAM_AUDIO, 0), m_log(log) {}

    void ConnectWith(RTPGraph& g) override { Note("ConnectWith(rtp)", g); }
    void DisconnectFrom(RTPGraph& g) override { Note("DisconnectFrom(rtp)", g); }
    void ConfigureReceiving(RTPGraph& g) override { Note("ConfigureReceiving(rtp)", g); }
    void UnconfigureReceiving(RTPGraph& g) override { Note("UnconfigureReceiving(rtp)", g); }
    void ConnectWith(AudioCodecGraph&) override { m_log.push_back("ConnectWith(codec)"); }
    void DisconnectFrom(AudioCodecGraph&) override { m_log.push_back("DisconnectFrom(codec)"); }
    void ConfigureReceiving(AudioCodecGraph&) override {
        // The codec graph overloads are handed no RTP graph, so their log entries carry no state
        // suffix.
        m_log.push_back("ConfigureReceiving(codec)");
    }
    void SetEventListener(zor::medialib::AudioSessionEventListener*) override {}
    Error StartReceiving() override {
        // The four start and stop calls get no graph as an argument and use the one remembered
        // from an earlier call, so the device graph must have been connected first.
        Note("StartReceiving", *m_graph);
        // The call is logged before the preset result goes back, so a start that fails still shows
        // up in the log.
        return startReceivingResult;
    }
    Error StartTransmitting() override {
        Note("StartTransmitting", *m_graph);
        return startTransmittingResult;
    }
    void StopReceiving() override { Note("StopReceiving", *m_graph); }
    void StopTransmitting() override { Note("StopTransmitting", *m_graph); }

    RTPGraph* m_graph = nullptr;
    Error startReceivingResult = Error::Success;
    Error startTransmittingResult = Error::Success;

private:
    void Note(const char* what, RTPGraph& g) {
        // Remembers the graph and then adds two characters, receive first: " RT" with both
        // running, " -T" with transmission alone, " --" with neither.
        m_graph = &g;
        m_log.push_back(std::string(what) + (g.IsReceiving() ? " R" : " -") +
                        (g.IsTransmitting() ? "T" : "-"));
    }
    std::vector<std::string>& m_log;
};

class BitrateListener : public zor::medialib::AudioBitrateEventListener {
public:
    void OnNewMaximumAudioTransmitBitrate(std::uint32_t bps) override { calls.push_back(bps); }
    std::vector<std::uint32_t> calls;
};

// The log is declared first, so it is built before io, which refers to it, and is destroyed after
// the channel, whose release still writes into it.
class AudioChannelTest : public ::testing::Test {
protected:
    AudioChannelTest()
        : channel(std::make_unique<AudioChannel>(
              new UdpRtpGraph("udp.audio", zor::medialib::MEDIA_STREAM_AUDIO, 0))),
          io(std::make_shared<RecordingAudioIOGraph>(log)) {}

    RTPGraph& graph() { return *channel->GetRTPGraph(); }
    // Clears the log after attaching, so the tests that use this see just what their own calls
    // cause.
    void Attach() {
        channel->SetAudioIOGraph(io);
        log.clear();
    }

    std::vector<std::string> log;
    std::unique_ptr<AudioChannel> channel;
    std::shared_ptr<RecordingAudioIOGraph> io;
};

TEST_F(AudioChannelTest, StartWithoutDeviceGraphAnswers32AndStartsNothing) {
    EXPECT_EQ(channel->StartReceiving(), Error::NoDeviceGraph);
    EXPECT_EQ(channel->StartTransmitting(), Error::NoDeviceGraph);
    EXPECT_FALSE(graph().IsReceiving());
    EXPECT_FALSE(graph().IsTransmitting());
    // Pins the numeric value as well as the name, so that renumbering the enumeration is noticed.
    EXPECT_EQ(static_cast<unsigned>(Error::NoDeviceGraph), 32u);
}

TEST_F(AudioChannelTest, AttachingConnectsAndDetachingDisconnectsBothGraphs) {
    channel->SetAudioIOGraph(io);
    EXPECT_EQ(log, (std::vector<std::string>{"ConnectWith(rtp) --", "ConnectWith(codec)"}));
    log.clear();
    channel->SetAudioIOGraph(nullptr);
    // Detaching keeps the order of attaching, RTP graph first and codec graph second; it does not
    // reverse it.
    EXPECT_EQ(log, (std::vector<std::string>{"DisconnectFrom(rtp) --", "DisconnectFrom(codec)"}));
    EXPECT_EQ(channel->GetAudioIOGraph(), nullptr);
}

TEST_F(AudioChannelTest, ReceiveConfiguresDeviceFirstAndStopsRtpFirst) {
    Attach();
    ASSERT_EQ(channel->StartReceiving(), Error::Success);
    // The device graph is configured and started while the RTP graph is not
    // yet receiving.
    EXPECT_EQ(log, (std::vector<std::string>{"ConfigureReceiving(rtp) --",
                                             "ConfigureReceiving(codec)", "StartReceiving --"}));
    EXPECT_TRUE(graph().IsReceiving());
    log.clear();
    // Again: nothing is touched.
    EXPECT_EQ(channel->StartReceiving(), Error::Success);
    EXPECT_TRUE(log.empty());
    channel->StopReceiving();
    // The RTP graph has stopped before the device graph is.
    EXPECT_EQ(log, (std::vector<std::string>{"StopReceiving --", "UnconfigureReceiving(rtp) --"}));
    log.clear();
    channel->StopReceiving();
    EXPECT_TRUE(log.empty());
}

TEST_F(AudioChannelTest, TransmitStartsRtpFirstAndStopsDeviceFirst) {
    Attach();
    ASSERT_EQ(channel->StartTransmitting(), Error::Success);
    EXPECT_EQ(log, (std::vector<std::string>{"StartTransmitting -T"}));
    log.clear();
    EXPECT_EQ(channel->StartTransmitting(), Error::Success);
    EXPECT_TRUE(log.empty());
    channel->StopTransmitting();
    // The T shows that RTP is still transmitting while the device stops, so the device never
    // delivers into a stopped RTP graph.
    EXPECT_EQ(log, (std::vector<std::string>{"StopTransmitting -T"}));
    EXPECT_FALSE(graph().IsTransmitting());
}

TEST_F(AudioChannelTest, DeviceFailuresAreReturned) {
    Attach();
    io->startReceivingResult = Error::DeviceNotInitialized;
    EXPECT_EQ(channel->StartReceiving(), Error::DeviceNotInitialized);
    // Configured, but reception not started.
    EXPECT_FALSE(graph().IsReceiving());
    io->startTransmittingResult = Error::CaptureObjectsFailed;
    // Clearing here drops the entries of the failed receive start, so the list below holds the
    // transmit attempt alone.
    log.clear();
    EXPECT_EQ(channel->StartTransmitting(), Error::CaptureObjectsFailed);
    // The channel's own stop undid the RTP side.
    EXPECT_FALSE(graph().IsTransmitting());
    // The device is told to stop although its start failed, so a device graph must accept a stop
    // that follows a failed start.
    EXPECT_EQ(log, (std::vector<std::string>{"StartTransmitting -T", "StopTransmitting -T"}));
}

TEST_F(AudioChannelTest, ReleaseStopsTransmitThenReceiveThenDetaches) {
    Attach();
    ASSERT_EQ(channel->StartReceiving(), Error::Success);
    ASSERT_EQ(channel->StartTransmitting(), Error::Success);
    log.clear();
    channel.reset();
    // "RT" in the first entry means that both directions were still running when the release
    // began. By the second entry the RTP graph has stopped both ways, and the disconnects come
    // last. The channel is gone after this, so graph() may no longer be called.
    EXPECT_EQ(log, (std::vector<std::string>{"StopTransmitting RT", "StopReceiving --",
                                             "UnconfigureReceiving(rtp) --",
                                             "DisconnectFrom(rtp) --", "DisconnectFrom(codec)"}));
}

TEST_F(AudioChannelTest, MaximumBandwidthReachesTheListenerFrom4000AndAfterAStop) {
    BitrateListener listener;
    channel->audio_bitrate_listener = &listener;
    channel->OnNewMaximumTransmitBandwidth(3999);
    channel->OnNewMaximumTransmitBandwidth(4000);
    // The limit is inclusive: 3999 is dropped and 4000 passed on. No device graph is needed for
    // this, as none has been attached yet.
    EXPECT_EQ(listener.calls, std::vector<std::uint32_t>{4000});
    Attach();
    ASSERT_EQ(channel->StartReceiving(), Error::Success);
    channel->StopReceiving();
    // Kept across a stop: only the release clears it.
    channel->OnNewMaximumTransmitBandwidth(64000);
    EXPECT_EQ(listener.calls, (std::vector<std::uint32_t>{4000, 64000}));
}

class CountingErrorListener : public zor::medialib::ErrorListener {
public:
    void OnMediaLibError(const Error&) override {}
};

TEST_F(AudioChannelTest, SettingsAndErrorListenerReachOnlyAnAttachedDeviceGraph) {
    zor::base::SettingsIO settings = zor::base::SettingsIO::CreateDummySettingsIO("audio");
    CountingErrorListener errors;
    channel->UseSettingsIO(&settings);
    channel->SetErrorListener(&errors);
    channel->SetAudioIOGraph(io);
    // Given before the attachment: the device graph never hears of them.
    EXPECT_EQ(io->Settings(), nullptr);
    EXPECT_EQ(io->GetErrorListener(), nullptr);
    // The channel does not replay earlier values to a device graph attached later, so whoever
    // attaches one has to hand over the settings and the listener again.
    channel->UseSettingsIO(&settings);
    channel->SetErrorListener(&errors);
    EXPECT_EQ(io->Settings(), &settings);
    EXPECT_EQ(io->GetErrorListener(), &errors);
    EXPECT_TRUE(channel->IsResolutionAdaptationEnabled());
}

}  // namespace
}  // namespace FilterGraphs
