#pragma once

#include <memory>
#include <string>

#include "FilterGraphs/AudioIOGraph.h"

namespace recording {
class MultimediaRecorder;
}
namespace zor::medialib {
class audio_level_filter;
class MediaClock;
class PutBufferPinSplitter;
struct AudioSettings;
struct Codec;
}  // namespace zor::medialib
class ZvDevice;

// The numbers a channel's statistics take from the device side.
struct AudioStatInfo {
    float values[4] = {};
};

// The device end of a call's audio channel on the desktop: microphone (or a
// test signal, or a file) through echo cancellation, mute and level metering
// to the encoder; decoded audio through the playout gain and mute to the
// speaker, whose playout feeds the echo canceller. Provides the receive
// media clock, optional WAV dumps and two recorder taps.
//
// Every operation belongs to the engine thread that made the graph; audio
// flows on the device, source and clock threads.
class DesktopAudioIOGraph : public FilterGraphs::AudioIOGraph {
public:
    static constexpr const char* kName = "desktop.audio.io_graph";
    static constexpr const char* kRecorderPin = "multimedia_recorder";
    // Linear playout gain: received audio is played at the level it was
    // decoded (a boost here would clip a loud far end).
    static const float kPlayoutGain;

    explicit DesktopAudioIOGraph(std::shared_ptr<zor::medialib::audio_level_filter> level);
    ~DesktopAudioIOGraph() override;

    void UseSettingsIO(zor::base::SettingsIO* io) override;
    void SetErrorListener(zor::medialib::ErrorListener* listener) override;
    void ConnectWith(FilterGraphs::RTPGraph& graph) override;
    void DisconnectFrom(FilterGraphs::RTPGraph& graph) override;
    void ConfigureReceiving(FilterGraphs::RTPGraph& graph) override;
    void UnconfigureReceiving(FilterGraphs::RTPGraph& graph) override;
    zor::medialib::Error StartReceiving() override;
    zor::medialib::Error StartTransmitting() override;
    void StopReceiving() override;
    void StopTransmitting() override;
    void ConnectWith(FilterGraphs::AudioCodecGraph& graph) override;
    void DisconnectFrom(FilterGraphs::AudioCodecGraph& graph) override;
    void ConfigureReceiving(FilterGraphs::AudioCodecGraph& graph) override;
    void SetEventListener(zor::medialib::AudioSessionEventListener* listener) override;

    void SaveKnowledge();
    bool set_audio_capturer_device(const std::shared_ptr<ZvDevice>& device);
    bool set_audio_renderer_device(const std::shared_ptr<ZvDevice>& device);
    bool ConfigureCaptureForCodec(const zor::medialib::Codec& codec);
    zor::medialib::Error mute_capturer(bool mute);
    bool capturer_muted() const;
    zor::medialib::Error mute_renderer(bool mute);
    bool renderer_muted() const;
    unsigned capture_clock_rate() const;
    unsigned playout_clock_rate() const;
    zor::medialib::Error SetSettings(const zor::medialib::AudioSettings& settings);
    double GetMicInputLevel() const;
    void GetAudioStatistics(AudioStatInfo& info) const;
    zor::medialib::Error connect_with(recording::MultimediaRecorder& recorder);
    void disconnect_from(recording::MultimediaRecorder& recorder);

    // The clock the next ConfigureReceiving hands out.
    std::shared_ptr<zor::medialib::MediaClock> receive_clock() const;
    bool receiving() const { return m_receiving; }
    bool transmitting() const { return m_transmitting; }

    // Whether `folder` may take dumps: an existing folder (not a link) owned
    // by this user and writable by no one else.
    static bool IsSafeDumpFolder(const std::string& folder);

    // Fan-out of decoded sound (fed by the codec graph's decoder) and of
    // sound to be encoded (feeding its encoder).
    zor::medialib::PutBufferPinSplitter& incoming_splitter();
    zor::medialib::PutBufferPinSplitter& outgoing_splitter();
    std::string capture_device_id() const { return m_captureDeviceId; }
    int capture_source_type() const { return m_captureSourceType; }

    struct Filters;

private:
    bool StartSource(int type, bool fromSelection);
    void StopAllSources();

    std::unique_ptr<Filters> m_filters;
    zor::medialib::AudioSessionEventListener* m_eventListener = nullptr;
    int m_captureSourceType = 0;
    std::string m_captureDeviceId;
    int m_renderSourceType = 0;
    std::string m_renderDeviceId;
    bool m_receiving = false;
    bool m_transmitting = false;
};
