/*
 * Replaces the sound hardware and the filters downstream of it, so that a test can drive capture
 * and playout without a real device. The factory builds a fake device, lets the test's configure
 * hook set it up, and hands over ownership while keeping a raw pointer for the test. Blocks that
 * reach the sink are copied under its mutex, and each arrival wakes a thread waiting for a given
 * count. The listener turns callbacks into plain lists that a test can compare.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zor/medialib/AudioDevice.h"
#include "zor/medialib/AudioDeviceFactory.h"
#include "zor/medialib/AudioSessionEventListener.h"
#include "zor/medialib/ErrorListener.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/mem_block.h"

// Fakes around the capture and playout filters.
namespace zor::medialib::test {

// A device the test drives by hand: it records what it was asked and calls
// its handler only when the test does.
class AudioIoFakeDevice : public AudioDevice {
public:
    // Counts the call and stores the format even when initResult is false, so a failed init can
    // still be inspected. Without runsAt the device reports the requested format.
    bool init(const init_arg_t& a) override {
        ++inits;
        arg = a;
        actual = runsAt.value_or(a.media);
        return (initialized = initResult);
    }
    bool is_initialized() const override { return initialized; }
    const AudioMedia& audio_media() const override { return actual; }
    bool start() override {
        ++starts;
        return (started = startResult);
    }
    bool is_started() const override { return started; }
    float get_meter_peak_value() const override { return 0.5f; }
    void stop() override {
        ++stops;
        started = false;
    }
    void free() override {
        ++frees;
        initialized = false;
    }

    init_arg_t arg;
    AudioMedia actual;
    std::optional<AudioMedia> runsAt;  // the format the device picks instead
    bool initResult = true;
    bool startResult = true;
    bool initialized = false;
    bool started = false;
    int inits = 0, starts = 0, stops = 0, frees = 0;
};

// Hands out AudioIoFakeDevice objects and keeps a pointer to the last one.
class AudioIoFakeFactory : public AudioDeviceFactory {
public:
    std::unique_ptr<AudioDevice> CreateAudioDevice(AudioDeviceDirection direction,
                                                   const std::string& id) override {
        requests.push_back((direction == AudioDeviceDirection::Input ? "in " : "out ") + id);
        auto device = std::make_unique<AudioIoFakeDevice>();
        // Runs before the device is returned, so initResult, startResult or runsAt set here
        // already apply to its first init().
        if (configure) {
            configure(*device);
        }
        // Taken before ownership moves to the caller. Each call overwrites it, and it dangles once
        // the owner destroys the device.
        last = device.get();
        return device;
    }
    std::vector<std::string> requests;
    std::function<void(AudioIoFakeDevice&)> configure;
    AudioIoFakeDevice* last = nullptr;  // owned by the filter
};

// A put-buffer sink that copies what it gets, for any thread.
class AudioIoSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    struct Block {
        std::vector<std::uint8_t> bytes;
        std::int64_t time;
        std::uint32_t flags;
    };
    const char* GetFilterName() const override { return "AudioIoSink"; }
    Error OnMediaChange(IMediaPin*, const Media& media) override {
        std::lock_guard guard(mutex);
        if (media.GetMediaType() == AudioMedia::kType) {
            this->media.push_back(static_cast<const AudioMedia&>(media));
        }
        return Error::Success;
    }
    Error OnStart(IMediaPin*) override {
        std::lock_guard guard(mutex);
        ++starts;
        return Error::Success;
    }
    void OnStop(IMediaPin*) override {
        std::lock_guard guard(mutex);
        ++stops;
    }
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        std::lock_guard guard(mutex);
        // The bytes are copied so that a test can read them after the call returns. The block is
        // stored before onFrame runs, so the callback already finds it in blocks.
        blocks.push_back({std::vector<std::uint8_t>(block->data, block->data + block->length),
                          block->time, block->flags});
        // The mutex is held and not recursive, so a callback that calls BlockCount() or
        // WaitForBlocks() would lock it twice.
        if (onFrame) {
            onFrame();  // on the sender's thread
        }
        cv.notify_all();
        return Error::Success;
    }
    // Waits (bounded) until `count` blocks have come.
    bool WaitForBlocks(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex);
        // The predicate is tested before any waiting, so a count already reached returns true at
        // once; false means the limit passed with fewer blocks. Waiting releases the mutex, which
        // lets OnFrame add more.
        return cv.wait_for(lock, limit, [&] { return blocks.size() >= count; });
    }
    std::size_t BlockCount() {
        std::lock_guard guard(mutex);
        return blocks.size();
    }
    PutBufferPin& input() { return in_pin; }

    std::mutex mutex;
    std::condition_variable cv;
    std::vector<AudioMedia> media;
    std::vector<Block> blocks;
    int starts = 0, stops = 0;
    // Called on every block, under the mutex; set before the sender starts.
    std::function<void()> onFrame;
};

// A block's bytes as the 16-bit samples they carry.
inline std::vector<std::int16_t> AudioIoSamples(const AudioIoSink::Block& b) {
    // The division drops an odd last byte: 5 bytes give 2 samples. Copying avoids reading the byte
    // buffer through an int16_t pointer.
    std::vector<std::int16_t> v(b.bytes.size() / 2);
    std::memcpy(v.data(), b.bytes.data(), v.size() * 2);
    return v;
}

// Keeps calls in arrival order, as text such as "in 40" for an input volume of 40. It has no lock,
// so callbacks from another thread must be finished before the lists are read.
class AudioIoListener : public ErrorListener, public AudioSessionEventListener {
public:
    void OnMediaLibError(const Error& error) override { errors.push_back(static_cast<int>(error)); }
    void OnAudioInputVolumeChanged(int volume) override {
        events.push_back("in " + std::to_string(volume));
    }
    void OnAudioOutputVolumeChanged(int volume) override {
        events.push_back("out " + std::to_string(volume));
    }
    void OnRingingVolumeChanged(int volume) override {
        events.push_back("ring " + std::to_string(volume));
    }
    void OnAudioOutputMuteChanged(bool muted) override {
        events.push_back(muted ? "muted" : "unmuted");
    }
    std::vector<int> errors;
    std::vector<std::string> events;
};

}  // namespace zor::medialib::test
