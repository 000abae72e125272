#pragma once

// The device side of an audio stream for tests: a tone from the audio
// pattern generator (or a sound file, looped) is "captured", and what the
// codec graph decodes is recorded. Receive playout is paced by a 20 ms media
// clock of its own; a sound file is captured on the ticks of that clock's
// thread too, as a duplex device serves both directions in one period.

#include <memory>
#include <string>

#include "FilterGraphs/AudioIOGraph.h"
#include "RecordingSinks.h"

namespace zor::medialib {
class AudioPatternGenerator;
class DispatcherClock;
}  // namespace zor::medialib
namespace zor::net {
class IOChannelDispatcher;
}

namespace FilterGraphs::test {

class TestAudioIOGraph : public AudioIOGraph {
public:
    static constexpr int kClockMs = 20;

    // `toneHz` is the sine the source sends (16 kHz mono).
    explicit TestAudioIOGraph(double toneHz, const std::string& name = "test.audio", int index = 0);
    // Captures the sound file at `path` instead (anything AudioFileReader
    // reads; 16 kHz mono into the codec graph), from its start, looped, one
    // 20 ms block per 20 ms of the clock.
    TestAudioIOGraph(const std::string& path, const std::string& name, int index = 0);
    ~TestAudioIOGraph() override;

    void ConnectWith(RTPGraph& graph) override;
    void DisconnectFrom(RTPGraph& graph) override;
    void ConfigureReceiving(RTPGraph& graph) override;
    void UnconfigureReceiving(RTPGraph& graph) override;
    zor::medialib::Error StartReceiving() override;
    zor::medialib::Error StartTransmitting() override;
    void StopReceiving() override;
    void StopTransmitting() override;

    void ConnectWith(AudioCodecGraph& graph) override;
    void DisconnectFrom(AudioCodecGraph& graph) override;
    void ConfigureReceiving(AudioCodecGraph& graph) override;
    void SetEventListener(zor::medialib::AudioSessionEventListener* listener) override;

    RecordingAudioSink& Sink() { return m_sink; }
    // The thread of the receive clock that paces playout (and file capture).
    zor::net::IOChannelDispatcher* ClockDispatcherForTest();
    double ToneHz() const { return m_toneHz; }
    // Counts of the calls the channel made, for order checks.
    int ConfigureCount() const { return m_configured; }
    bool Receiving() const { return m_receiving; }
    bool Transmitting() const { return m_transmitting; }
    zor::medialib::AudioSessionEventListener* EventListener() const { return m_listener; }

private:
    class PlayoutClock;
    class FileCapture;

    // The device clock ticks while receiving or capturing a file.
    void UpdateClock();

    const double m_toneHz;
    std::unique_ptr<zor::net::IOChannelDispatcher> m_sourceThread;
    std::unique_ptr<zor::medialib::AudioPatternGenerator> m_source;
    RecordingAudioSink m_sink;
    std::shared_ptr<zor::medialib::DispatcherClock> m_clock;
    // The receive clock the RTP graph sees: m_clock's ticks while receiving.
    std::shared_ptr<PlayoutClock> m_playout;
    // Reads the sound file on m_clock's ticks.
    std::unique_ptr<FileCapture> m_file;
    bool m_clockOn = false;
    zor::medialib::AudioSessionEventListener* m_listener = nullptr;
    int m_configured = 0;
    bool m_receiving = false;
    bool m_transmitting = false;
};

}  // namespace FilterGraphs::test
