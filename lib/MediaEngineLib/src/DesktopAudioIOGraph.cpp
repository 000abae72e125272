#include "MediaEngineLib/DesktopAudioIOGraph.h"

#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include "FilterGraphs/AudioCodecGraph.h"
#include "FilterGraphs/RTPGraph.h"
#include "recording/MultimediaRecorder.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/medialib/AudioCapturerFilter.h"
#include "zor/medialib/AudioFileSourceFilter.h"
#include "zor/medialib/AudioGainChanger.h"
#include "zor/medialib/AudioPatternGenerator.h"
#include "zor/medialib/AudioProcessingModuleFilter.h"
#include "zor/medialib/AudioRendererFilter.h"
#include "zor/medialib/AudioSettings.h"
#include "zor/medialib/DispatcherClock.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/InputVolumeControl.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/PutBufferPinSplitter.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/WaveFilePassThruWriter.h"
#include "zor/medialib/ZvDevice.h"
#include "zor/medialib/ZvFileSourceDevice.h"
#include "zor/medialib/ZvMediaDevice.h"
#include "zor/medialib/audio_level_filter.h"
#include "zor/medialib/audio_mute.h"
#include "zor/medialib/put_buffer_y_connector.h"

namespace zm = zor::medialib;
using zm::Error;

const float DesktopAudioIOGraph::kPlayoutGain = 1.0f;

namespace {

constexpr const char* kMicPin = "mic";
constexpr const char* kSimulatedPin = "sim";
constexpr const char* kFilePin = "file";
constexpr const char* kSplitterCategory = "medialib.PutBufferPinSplitter";
constexpr auto kReceiveInterval = std::chrono::nanoseconds(20'000'000);

// Source types of the device model.
enum SourceType : int {
    kPhysical = 0,
    kSimulated = 1,
    kFileByPath = 2,
    kFileByFuture = 7,
};

std::shared_ptr<zm::MediaClock> MakeReceiveClock(const char* name) {
    return std::make_shared<zm::LazyDispatcherClock>(zor::base::Thread::Highest, name);
}

// What the graph reads of a chosen device.
struct DeviceChoice {
    std::string id;
    int type = 0;
    std::string name;
    std::shared_ptr<zm::InputVolumeControl> volume;
    std::shared_future<std::string> path;
};

bool Describe(const std::shared_ptr<ZvDevice>& device, DeviceChoice& choice) {
    auto media = std::dynamic_pointer_cast<ZvMediaDevice>(device);
    if (!media) {
        return false;
    }
    choice.id = media->GetId();
    choice.type = static_cast<int>(media->GetSourceType());
    choice.name = media->GetName();
    choice.volume = std::dynamic_pointer_cast<zm::InputVolumeControl>(device);
    if (auto file = std::dynamic_pointer_cast<ZvFileSourceDevice>(device)) {
        choice.path = file->GetPathFuture();
    }
    return true;
}

}  // namespace

struct DesktopAudioIOGraph::Filters {
    explicit Filters(std::shared_ptr<zm::audio_level_filter> levelFilter)
        : level(std::move(levelFilter)),
          receiveClock(MakeReceiveClock("audio_clock")),
          incoming(kSplitterCategory),
          outgoing(kSplitterCategory) {}

    zm::AudioCapturerFilter capturer;
    zm::WaveFilePassThruWriter preDump;
    zm::AudioRendererFilter renderer;
    zm::WaveFilePassThruWriter renderedDump;
    zm::AudioProcessingModuleFilter processing;
    zm::WaveFilePassThruWriter postDump;
    zm::AudioFileSourceFilter fileSource;
    zm::AudioPatternGenerator generator;
    zm::put_buffer_y_connector connector;
    zm::audio_mute captureMute;
    std::shared_ptr<zm::audio_level_filter> level;
    std::shared_ptr<zm::MediaClock> receiveClock;
    zm::AudioGainChanger gain;
    zm::audio_mute renderMute;
    zm::PutBufferPinSplitter incoming;
    zm::PutBufferPinSplitter outgoing;

    // The capture format set for the codec; 0 before.
    std::atomic<unsigned> captureRate{0};
    // The source that is (or is to be) configured: file path or its future.
    std::string filePath;
    std::shared_future<std::string> fileFuture;
};

DesktopAudioIOGraph::DesktopAudioIOGraph(std::shared_ptr<zm::audio_level_filter> level)
    : AudioIOGraph(kName, zm::MEDIA_STREAM_AUDIO, 0),
      m_filters(std::make_unique<Filters>(std::move(level))) {
    Filters& f = *m_filters;
    f.generator.SetGenerationPattern(zm::AudioPatternGenerator::Silence);
    f.gain.gain = 1.0f;
    bool ok = true;
    auto check = [&ok](Error e) { ok = ok && e == Error::Success; };
    check(zm::connect_out_to_in_sequentially(f.capturer, f.preDump, f.processing, f.postDump));
    check(f.connector.AddPin(kMicPin));
    check(zm::connect_out_to_in(f.postDump, OUT_PIN_NAME, kMicPin, f.connector));
    check(f.connector.AddPin(kSimulatedPin));
    check(zm::connect_out_to_in(f.generator, OUT_PIN_NAME, kSimulatedPin, f.connector));
    check(f.connector.AddPin(kFilePin));
    check(zm::connect_out_to_in(f.fileSource, zm::AudioFileSourceFilter::OUT_PIN, kFilePin,
                                f.connector));
    if (f.level) {
        check(zm::connect_out_to_in_sequentially(f.connector, f.captureMute, *f.level, f.outgoing));
    } else {
        check(zm::connect_out_to_in_sequentially(f.connector, f.captureMute, f.outgoing));
    }
    check(f.outgoing.add_pin_to_back(OUT_PIN_NAME, true));
    check(f.outgoing.add_pin_to_back(kRecorderPin, false));
    check(f.incoming.add_pin_to_back(OUT_PIN_NAME, true));
    check(f.incoming.add_pin_to_back(kRecorderPin, false));
    f.gain.gain = kPlayoutGain;
    check(zm::connect_out_to_in_sequentially(f.incoming, f.gain, f.renderMute, f.renderedDump,
                                             f.renderer));
    check(zm::connect_out_to_in(f.renderer, zm::AudioRendererFilter::kFeedbackPinName,
                                zm::AudioProcessingModuleFilter::FEEDBACK_PIN_NAME, f.processing));
    if (!ok) {
        Log().Error("failed to build the audio network");
    }
}

DesktopAudioIOGraph::~DesktopAudioIOGraph() {
    // Sources first, so nothing flows while the filters go.
    StopAllSources();
    m_filters->receiveClock->Disable();
}

void DesktopAudioIOGraph::UseSettingsIO(zor::base::SettingsIO* io) {
    IOGraph::UseSettingsIO(io);
    Filters& f = *m_filters;
    std::string folder = io != nullptr ? io->ReadString(settingkeys::MEDIA_DUMP_FOLDER, "") : "";
    const bool any =
        io != nullptr && (io->ReadBoolean(settingkeys::DUMP_RENDERED_AUDIO, false) ||
                          io->ReadBoolean(settingkeys::DUMP_CAPTURED_PREPROCESSED_AUDIO, false) ||
                          io->ReadBoolean(settingkeys::DUMP_CAPTURED_POSTPROCESSED_AUDIO, false));
    if (!folder.empty() && any && !IsSafeDumpFolder(folder)) {
        Log().Error("dump folder refused: %s", folder.c_str());
        folder.clear();
    }
    if (!folder.empty()) {
        folder += "/";
    }
    auto choose = [&](zm::WaveFilePassThruWriter& dump, const std::string& key, const char* file) {
        const bool on = !folder.empty() && io->ReadBoolean(key, false);
        dump.SetFileName(on ? folder + file : std::string());
    };
    choose(f.renderedDump, settingkeys::DUMP_RENDERED_AUDIO, "rendered.wav");
    choose(f.preDump, settingkeys::DUMP_CAPTURED_PREPROCESSED_AUDIO, "captured_preprocessed.wav");
    choose(f.postDump, settingkeys::DUMP_CAPTURED_POSTPROCESSED_AUDIO,
           "captured_postprocessed.wav");
}

bool DesktopAudioIOGraph::IsSafeDumpFolder(const std::string& folder) {
    struct stat st {};
    if (folder.empty() || ::lstat(folder.c_str(), &st) != 0) {
        return false;
    }
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void DesktopAudioIOGraph::SetErrorListener(zm::ErrorListener* listener) {
    IOGraph::SetErrorListener(listener);
    m_filters->capturer.error_listener = listener;
    m_filters->renderer.error_listener = listener;
}

void DesktopAudioIOGraph::SetEventListener(zm::AudioSessionEventListener* listener) {
    m_eventListener = listener;
    m_filters->capturer.event_listener = listener;
    m_filters->renderer.event_listener = listener;
}

void DesktopAudioIOGraph::ConnectWith(FilterGraphs::RTPGraph&) {}

void DesktopAudioIOGraph::DisconnectFrom(FilterGraphs::RTPGraph&) {}

void DesktopAudioIOGraph::ConfigureReceiving(FilterGraphs::RTPGraph& graph) {
    m_filters->receiveClock->set_interval(kReceiveInterval);
    graph.set_input_media_clock(m_filters->receiveClock);
}

void DesktopAudioIOGraph::UnconfigureReceiving(FilterGraphs::RTPGraph& graph) {
    graph.set_input_media_clock(nullptr);
}

Error DesktopAudioIOGraph::StartReceiving() {
    m_filters->receiveClock->Enable();
    m_receiving = true;
    return Error::Success;
}

void DesktopAudioIOGraph::StopReceiving() {
    m_filters->receiveClock->Disable();
    // Every later receive session runs on a fresh clock thread.
    m_filters->receiveClock = MakeReceiveClock("audioClock");
    m_receiving = false;
}

zm::PutBufferPinSplitter& DesktopAudioIOGraph::incoming_splitter() {
    return m_filters->incoming;
}

zm::PutBufferPinSplitter& DesktopAudioIOGraph::outgoing_splitter() {
    return m_filters->outgoing;
}

std::shared_ptr<zm::MediaClock> DesktopAudioIOGraph::receive_clock() const {
    return m_filters->receiveClock;
}

void DesktopAudioIOGraph::ConnectWith(FilterGraphs::AudioCodecGraph& graph) {
    graph.ConnectDecoderTo(m_filters->incoming);
    graph.ConnectToEncoder(m_filters->outgoing);
}

void DesktopAudioIOGraph::DisconnectFrom(FilterGraphs::AudioCodecGraph& graph) {
    graph.DisconnectEncoder();
    graph.DisconnectDecoder();
}

void DesktopAudioIOGraph::ConfigureReceiving(FilterGraphs::AudioCodecGraph&) {}

void DesktopAudioIOGraph::StopAllSources() {
    m_filters->fileSource.Stop();
    m_filters->generator.Stop();
    m_filters->capturer.stop();
}

// Starts the source of `type` as configured. For a device change the
// failures take that step's log texts.
bool DesktopAudioIOGraph::StartSource(int type, bool fromSelection) {
    Filters& f = *m_filters;
    switch (type) {
        case kPhysical:
            if (!f.capturer.start()) {
                if (fromSelection) {
                    Log().Error("failed to start audio capturer");
                } else {
                    Log().Error("failed to start audio capture");
                }
                return false;
            }
            return true;
        case kSimulated:
            if (!f.generator.Start()) {
                Log().Error("failed to start audio pattern generator");
                return false;
            }
            return true;
        case kFileByPath:
        case kFileByFuture: {
            const Error r = f.fileSource.Start();
            if (r != Error::Success) {
                const int code = static_cast<int>(r);
                if (!fromSelection) {
                    Log().Error("failed to start audio file source, error %d", code);
                } else if (type == kFileByPath) {
                    Log().Error("failed to start file source, error %d", code);
                } else {
                    Log().Error("failed to start async file source, error %d", code);
                }
                return false;
            }
            return true;
        }
        default:
            return true;
    }
}

bool DesktopAudioIOGraph::set_audio_capturer_device(const std::shared_ptr<ZvDevice>& device) {
    zor::log::FlfTrace trace(Log(), "set_audio_capturer_device");
    DeviceChoice choice;
    if (!device || !Describe(device, choice)) {
        Log().Error("invalid audio capturer device");
        return false;
    }
    Log().Trace("device id: %s", choice.id.c_str());
    if (choice.id == m_captureDeviceId && choice.type == m_captureSourceType) {
        Log().Trace("this device already set");
        return true;
    }
    Filters& f = *m_filters;
    StopAllSources();

    // What the previous source needs to run again.
    const std::string previousPath = f.filePath;
    const std::shared_future<std::string> previousFuture = f.fileFuture;

    switch (choice.type) {
        case kPhysical:
            f.capturer.set_device(choice.id);
            f.processing.set_mic_gain_device(choice.volume);
            break;
        case kFileByPath:
            f.filePath = choice.name;
            f.fileFuture = {};
            f.fileSource.SetFile(choice.name);
            break;
        case kFileByFuture:
            f.filePath.clear();
            f.fileFuture = choice.path;
            f.fileSource.SetFile(choice.path);
            break;
        default:
            break;
    }
    if (m_transmitting && !StartSource(choice.type, true)) {
        // Back to the previous source, with its id and type.
        switch (m_captureSourceType) {
            case kPhysical:
                f.capturer.set_device(m_captureDeviceId);
                break;
            case kFileByPath:
                f.filePath = previousPath;
                f.fileFuture = {};
                f.fileSource.SetFile(previousPath);
                break;
            case kFileByFuture:
                f.filePath.clear();
                f.fileFuture = previousFuture;
                f.fileSource.SetFile(previousFuture);
                break;
            default:
                break;
        }
        StopAllSources();
        if (!StartSource(m_captureSourceType, false)) {
            Log().Error("failed to restart the previous audio source");
            m_transmitting = false;
        }
        return false;
    }
    m_captureSourceType = choice.type;
    m_captureDeviceId = choice.id;
    return true;
}

bool DesktopAudioIOGraph::set_audio_renderer_device(const std::shared_ptr<ZvDevice>& device) {
    zor::log::FlfTrace trace(Log(), "set_audio_renderer_device");
    DeviceChoice choice;
    if (!device || !Describe(device, choice)) {
        Log().Error("invalid audio renderer device");
        return false;
    }
    Log().Trace("device id: %s", choice.id.c_str());
    if (choice.id == m_renderDeviceId && choice.type == m_renderSourceType) {
        Log().Trace("this device already set");
        return true;
    }
    m_filters->renderer.set_device(choice.id);
    m_renderSourceType = choice.type;
    m_renderDeviceId = choice.id;
    return true;
}

Error DesktopAudioIOGraph::StartTransmitting() {
    zor::log::FlfTrace trace(Log(), "StartTransmitting");
    Error result = Error::Success;
    switch (m_captureSourceType) {
        case kPhysical:
        case kSimulated:
            if (!StartSource(m_captureSourceType, false)) {
                result = Error::SourceStartFailed;
            }
            break;
        case kFileByPath:
        case kFileByFuture: {
            const Error r = m_filters->fileSource.Start();
            if (r != Error::Success) {
                Log().Error("failed to start audio file source, error %d", static_cast<int>(r));
                result = r;
            }
            break;
        }
        default:
            Log().Error("Unrecognized capture source type");
            result = Error::SourceStartFailed;
            break;
    }
    if (result != Error::Success) {
        StopTransmitting();
        return result;
    }
    m_transmitting = true;
    return Error::Success;
}

void DesktopAudioIOGraph::StopTransmitting() {
    StopAllSources();
    m_transmitting = false;
}

void DesktopAudioIOGraph::SaveKnowledge() {
    Log().Trace("SaveKnowledge");
}

bool DesktopAudioIOGraph::ConfigureCaptureForCodec(const zm::Codec& codec) {
    const unsigned rate = codec.payload_class == zm::PayloadClass::G722 ? 16000u : codec.clock_rate;
    m_filters->capturer.set_format(zm::AudioMedia(1, rate, rate / 100, zm::AudioMedia::PCM_S16LE));
    m_filters->captureRate.store(rate);
    return m_filters->processing.set_output_format(
        zm::AudioMedia(1, rate, rate / 50, zm::AudioMedia::PCM_S16LE));
}

Error DesktopAudioIOGraph::mute_capturer(bool mute) {
    m_filters->captureMute.set_muted(mute);
    if (m_filters->level) {
        m_filters->level->on_muted(mute);
    }
    return Error::Success;
}

bool DesktopAudioIOGraph::capturer_muted() const {
    return m_filters->captureMute.muted();
}

Error DesktopAudioIOGraph::mute_renderer(bool mute) {
    m_filters->renderMute.set_muted(mute);
    return Error::Success;
}

bool DesktopAudioIOGraph::renderer_muted() const {
    return m_filters->renderMute.muted();
}

unsigned DesktopAudioIOGraph::capture_clock_rate() const {
    return m_filters->captureRate.load();
}

unsigned DesktopAudioIOGraph::playout_clock_rate() const {
    return m_filters->renderMute.clock_rate();
}

Error DesktopAudioIOGraph::SetSettings(const zm::AudioSettings& settings) {
    m_filters->processing.set_settings(settings);
    return Error::Success;
}

double DesktopAudioIOGraph::GetMicInputLevel() const {
    const double peak = m_filters->capturer.get_meter_peak_value();
    return peak * 100.0 - 100.0;
}

void DesktopAudioIOGraph::GetAudioStatistics(AudioStatInfo& info) const {
    info.values[0] = static_cast<float>(GetMicInputLevel());
}

namespace {

zm::PutBufferOutputPin* RecorderPin(zm::PutBufferPinSplitter& splitter) {
    return dynamic_cast<zm::PutBufferOutputPin*>(
        splitter.find_pin(DesktopAudioIOGraph::kRecorderPin));
}

}  // namespace

Error DesktopAudioIOGraph::connect_with(recording::MultimediaRecorder& recorder) {
    Filters& f = *m_filters;
    f.incoming.enable(kRecorderPin);
    Error result = recorder.connect_incoming_audio(RecorderPin(f.incoming));
    if (result != Error::Success) {
        return result;
    }
    f.outgoing.enable(kRecorderPin);
    return recorder.connect_outgoing_audio(RecorderPin(f.outgoing));
}

void DesktopAudioIOGraph::disconnect_from(recording::MultimediaRecorder& recorder) {
    Filters& f = *m_filters;
    f.incoming.disable(kRecorderPin);
    recorder.disconnect_incoming_audio();
    f.outgoing.disable(kRecorderPin);
    recorder.disconnect_outgoing_audio();
}
