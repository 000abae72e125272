/*
 * Lets a test drive an audio graph from outside and look at what comes out. AudioFeeder hands
 * blocks to its output pin, and AudioFrameSink copies what arrives into AudioFrame entries under a
 * mutex, where the test's thread can wait for them and read them. WavSamples and ProbeWav examine
 * a file on disk, one through its bytes and the other through ffprobe.
 */
#pragma once

// Helpers for the desktop audio graph tests: a sink that keeps what reaches
// it, a feeder that pushes blocks into a pin, and a reader of the 16-bit WAV
// files the dumps write.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"

namespace deskaudio::test {

using zor::medialib::Error;

// A copy of one block, independent of the block's memory. `level` has meaning only when `hasLevel`
// is set.
struct AudioFrame {
    std::vector<std::int16_t> samples;
    std::uint8_t level = 0;
    bool hasLevel = false;
};

class AudioFrameSink : public zor::medialib::filter_with_in_pin<zor::medialib::PutBufferPin,
                                                                zor::medialib::IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "AudioFrameSink"; }
    Error OnMediaChange(zor::medialib::IMediaPin*, const zor::medialib::Media& media) override {
        std::lock_guard lock(m_mutex);
        m_rate = media.clock_rate;
        return Error::Success;
    }
    Error OnStart(zor::medialib::IMediaPin*) override { return Error::Success; }
    void OnStop(zor::medialib::IMediaPin*) override {}
    Error OnFrame(zor::medialib::IPutBufferPin*, mem_block* block) override {
        AudioFrame frame;
        // A block without data still counts as a frame, with no samples.
        if (block->data != nullptr) {
            const auto* s = reinterpret_cast<const std::int16_t*>(block->data);
            // The length is in bytes: 960 bytes give 480 samples, and an odd last byte is dropped.
            frame.samples.assign(s, s + block->length / 2);
        }
        frame.level = block->audio_level;
        frame.hasLevel = (block->flags & MEMBLK_FLAG_AUDIO_LEVEL) != 0;
        // Taken only after the samples are copied, so that readers are held up no longer than the
        // append.
        std::lock_guard lock(m_mutex);
        m_frames.push_back(std::move(frame));
        m_changed.notify_all();
        return Error::Success;
    }
    // Until `count` frames arrived in all, or `timeout` passed (real time).
    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        // Frames that arrived before the call count too, so it may return at once; false means the
        // timeout passed first.
        return m_changed.wait_for(lock, timeout, [&] { return m_frames.size() >= count; });
    }
    std::vector<AudioFrame> Frames() const {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    std::size_t Count() const {
        std::lock_guard lock(m_mutex);
        return m_frames.size();
    }
    unsigned Rate() const {
        std::lock_guard lock(m_mutex);
        return m_rate;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<AudioFrame> m_frames;
    unsigned m_rate = 0;
};

class AudioFeeder : public zor::medialib::source_filter_impl<zor::medialib::put_buffer_filter> {
public:
    const char* GetFilterName() const override { return "AudioFeeder"; }
    Error OnFrame(zor::medialib::IPutBufferPin*, mem_block* block) override {
        return out_pin.OnFrame(block);
    }
    zor::medialib::PutBufferOutputPin& out() { return out_pin; }
    // The block only points into `samples`, which lives until this call returns. A receiver that
    // needs the data longer must copy it, as AudioFrameSink does.
    Error Push(std::vector<std::int16_t> samples) {
        mem_block block;
        block.data = reinterpret_cast<std::uint8_t*>(samples.data());
        block.length = static_cast<std::uint32_t>(samples.size() * 2);
        return out_pin.OnFrame(&block);
    }
};

// The samples of a 16-bit PCM WAV file (the "data" chunk); empty when none.
inline std::vector<std::int16_t> WavSamples(const std::string& path) {
    const std::string bytes = zor::test::ReadWholeFile(path);
    // Skips the RIFF header: a 4-byte id, a 4-byte size and the 4-byte "WAVE" tag. Chunks follow,
    // each with an 8-byte header.
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            // Bounded by what the file holds: a chunk that claims 1000 bytes with 600 left gives
            // 300 samples.
            const std::size_t n = std::min<std::size_t>(size, bytes.size() - at - 8) / 2;
            std::vector<std::int16_t> out(n);
            std::memcpy(out.data(), bytes.data() + at + 8, n * 2);
            return out;
        }
        // RIFF pads chunks to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return {};
}

// "channels sample_fmt sample_rate" of the file's first stream by ffprobe.
inline std::string ProbeWav(const std::string& path) {
    const auto r = zor::test::RunTool(
        "ffprobe -v error -select_streams a:0 -show_entries stream=channels,sample_fmt,sample_rate "
        "-of default=nw=1:nk=1 " +
            zor::test::ShellQuote(path),
        20);
    std::string out;
    for (char c : r.output) {
        out += c == '\n' ? ' ' : c;
    }
    // The last newline has become a space, which would spoil a comparison with the expected text.
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

}  // namespace deskaudio::test
