#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "zor/base/SequenceGuard.h"
#include "zor/medialib/AudioCircularBuffer.h"
#include "zor/medialib/AudioDeviceEventHandler.h"
#include "zor/medialib/AudioDeviceFactory.h"
#include "zor/medialib/Filter.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/WorkerThread.h"

namespace zor::log {
class Category;
}

namespace zor::medialib {

class AudioSessionEventListener;
class ErrorListener;
class GenericAudioDevice;

// The microphone as a source filter: the input device's callback fills a
// timestamped ring of kRingSeconds, and a worker thread of the filter sends
// blocks of the requested frame count (at the device's rate, channels and
// sample format) on OUT_PIN_NAME.
//
// A callback that finds no room in the ring (the worker a whole ring behind)
// drops what the worker has not sent yet, the stalest audio of the call, and
// the ring starts again at that callback's time: one gap in the audio and
// its time stamps, logged with the counts, never a splice.
//
// set_device, set_format, start and stop belong to the owner's thread. The
// device is initialised once both an id and a format are known, and again on
// every change of either.
class AudioCapturerFilter : public Filter, public AudioDeviceEventHandler, public WorkerThread {
public:
    explicit AudioCapturerFilter(
        std::shared_ptr<AudioDeviceFactory> factory = AudioDeviceFactory::GetInstance());
    ~AudioCapturerFilter() override;

    // The ring's length. A stall of the device's callbacks (its thread held
    // up, the process paged out) ends in a burst of all it captured
    // meanwhile, faster than the worker sends it on: stalls of 1.3 to 1.8 s
    // have been seen on a loaded machine.
    static constexpr unsigned kRingSeconds = 4;

    const char* GetFilterName() const override { return "AudioCapturerFilter"; }

    bool set_device(const std::string& id);
    bool set_format(const AudioMedia& format);
    bool start();
    void stop();
    // The device's peak meter; 0 without a running device.
    float get_meter_peak_value() const;

    // Set by the owner before start; not owned; may be null.
    ErrorListener* error_listener = nullptr;
    AudioSessionEventListener* event_listener = nullptr;

    // AudioDeviceEventHandler, on the device's thread.
    void on_media_sample(media_sample_t& sample) override;
    void on_failure(failure_t failure) override;
    void on_volume_changed(float volume) override;
    void on_mute_changed(bool muted) override;

protected:
    void worker_thread() override;

private:
    bool init_capturer(const std::string& id, const AudioMedia& format);
    // Worker first, then the device.
    bool start_capture();

    zor::log::Category& m_category;
    PutBufferOutputPin m_out;
    std::optional<std::string> m_deviceId;
    std::optional<AudioMedia> m_format;
    std::unique_ptr<GenericAudioDevice> m_device;
    AudioCircularBuffer m_ring;
    std::mutex m_ringMutex;
    // Since the last start; guarded by m_ringMutex.
    std::uint64_t m_overruns = 0;
    std::uint64_t m_droppedFrames = 0;
    std::unique_ptr<std::uint8_t[]> m_block;
    unsigned m_blockFrames = 0;  // frames per output block
    bool m_dataReady = false;    // guarded by worker_mutex
    zor::base::SequenceGuard m_sequence;
};

}  // namespace zor::medialib
