/*
 * Records what playback code delivers and provides a reference to compare it with. The sink can be
 * fed directly by an engine or through an input pin, and both routes end in the same Deliver
 * methods, which append under one mutex. A test thread waits for a number of frames and then reads
 * copies. The test movie is made and decoded with ffmpeg, and its PSNR check brings the reference
 * into the plane order the sink stores.
 */
#pragma once

#include "TestFiles.h"
#include "zor/medialib/MLPushInterface.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/mem_block.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zor::medialib::playback_test {

// What a play engine delivered, in order, with the thread of each call.
class RecordingSink : public MLPushInterface, public IPutBufferPinOwner {
public:
    // Owns a copy of the delivered bytes, so it stays valid after the block is gone. Width and
    // height remain 0 for blocks that are not YUV420 pictures.
    struct Frame {
        std::int64_t time = 0;
        std::vector<std::uint8_t> bytes;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };

    // The event is recorded whatever the answer is, so a refused start also shows in Events().
    Error DeliverStart() override {
        std::lock_guard lock(m_mutex);
        m_events.push_back("start");
        m_changed.notify_all();
        return m_startAnswer;
    }
    void DeliverStop() override {
        std::lock_guard lock(m_mutex);
        m_events.push_back("stop");
        m_stopThread = std::this_thread::get_id();
        m_changed.notify_all();
    }
    Error DeliverMediaChange(const Media& media) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back("media");
        // Clones the media because the reference belongs to the caller. Only the latest one is
        // kept, and reset() frees the one before.
        m_media.reset(media.Clone());
        m_changed.notify_all();
        return m_mediaAnswer;
    }
    Error DeliverFrame(mem_block* block) override {
        // The frame is built before the mutex is taken, so copying a large picture does not block
        // a reading thread.
        Frame frame;
        frame.time = block->time;
        // The cast gives null for any other kind of block, which is then copied as plain bytes
        // further down.
        if (auto* picture = dynamic_cast<YUV420Block*>(block)) {
            frame.width = picture->width;
            frame.height = picture->height;
            // Packed Y, V, U of the picture's pitches.
            const std::uint32_t w = picture->width;
            const std::uint32_t h = picture->height;
            // Copies row by row because the pitch may be larger than the width, and the padding
            // must not end up in the packed bytes.
            for (std::uint32_t r = 0; r < h; ++r) {
                const std::uint8_t* row = picture->y + std::size_t(r) * picture->y_pitch;
                frame.bytes.insert(frame.bytes.end(), row, row + w);
            }
            // V goes before U, an order PsnrAgainst relies on. Each chroma plane has half the
            // width and height, so a 640x360 picture gives 230400 + 57600 + 57600 = 345600 bytes.
            for (const auto& [plane, pitch] : {std::pair{picture->v, picture->v_pitch},
                                               std::pair{picture->u, picture->u_pitch}}) {
                for (std::uint32_t r = 0; r < h / 2; ++r) {
                    const std::uint8_t* row = plane + std::size_t(r) * pitch;
                    frame.bytes.insert(frame.bytes.end(), row, row + w / 2);
                }
            }
        } else {
            frame.bytes.assign(block->data, block->data + block->length);
        }
        // Event and frame are added under one lock, so no reader can see the new frame without its
        // event.
        std::lock_guard lock(m_mutex);
        m_events.push_back("frame");
        m_frames.push_back(std::move(frame));
        m_changed.notify_all();
        return Error::Success;
    }

    // Input pin side, for the file source filter.
    Error OnMediaChange(IMediaPin*, const Media& media) override {
        // Passes on to the Deliver method, so events look the same whether they came from a pin or
        // from an engine.
        return DeliverMediaChange(media);
    }
    Error OnStart(IMediaPin*) override { return DeliverStart(); }
    void OnStop(IMediaPin*) override { DeliverStop(); }
    Error OnFrame(IPutBufferPin*, mem_block* block) override { return DeliverFrame(block); }

    // Waits (bounded) until `count` frames arrived; false at the limit.
    bool WaitForFrames(std::size_t count) {
        std::unique_lock lock(m_mutex);
        // The condition is tested before waiting and after each wake-up, so frames that are
        // already there return at once and a stray wake-up does no harm. `count` is the total
        // since the sink was made, not a number of further frames.
        return m_changed.wait_for(lock, std::chrono::seconds(20),
                                  [&] { return m_frames.size() >= count; });
    }
    std::size_t FrameCount() const {
        std::lock_guard lock(m_mutex);
        return m_frames.size();
    }
    Frame FrameAt(std::size_t i) const {
        std::lock_guard lock(m_mutex);
        // Throws std::out_of_range for a frame that has not arrived, so wait for it first.
        return m_frames.at(i);
    }
    // Returns a copy, which the caller can go through without the lock while more frames arrive.
    std::vector<Frame> Frames() const {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    std::vector<std::string> Events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::unique_ptr<Media> LastMedia() const {
        std::lock_guard lock(m_mutex);
        // Null until a media change has arrived; after that the caller owns a fresh clone.
        return std::unique_ptr<Media>(m_media ? m_media->Clone() : nullptr);
    }
    std::thread::id StopThread() const {
        std::lock_guard lock(m_mutex);
        return m_stopThread;
    }
    void AnswerStart(Error e) { m_startAnswer = e; }
    void AnswerMediaChange(Error e) { m_mediaAnswer = e; }

private:
    // Mutable so that the const readers can lock it too.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
    std::vector<Frame> m_frames;
    std::unique_ptr<Media> m_media;
    // Equals a default-constructed id, which stands for no thread, until a stop is delivered.
    std::thread::id m_stopThread;
    // Returned by each DeliverStart until AnswerStart changes it, which lets a test play a sink
    // that refuses to start.
    Error m_startAnswer = Error::Success;
    Error m_mediaAnswer = Error::Success;
};

inline void RunOrThrow(const std::string& command) {
    // Error output is merged into the normal output, so the exception carries the tool's own
    // message.
    auto result = zor::test::RunTool(command + " 2>&1", 120);
    if (result.status != 0) {
        throw std::runtime_error(command + " failed: " + result.output);
    }
}

// PSNR of two equally long byte planes; 99 for identical ones.
inline double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    // Identical planes would divide by zero below, hence the fixed value.
    if (sum == 0) {
        return 99;
    }
    // The mean squared error is sum / n, set against the peak value 255. If every byte is off by
    // one, sum equals n and the result is about 48.1 dB.
    return 10 * std::log10(255.0 * 255.0 * double(n) / sum);
}

// A 640x360 30 fps H.264 test movie of `seconds`, and ffmpeg's own decode of
// it as packed I420 frames.
struct TestMovie {
    std::string path;
    std::string rawI420;
    unsigned width = 640;
    unsigned height = 360;

    // A full luma plane and two quarter-size chroma planes: 640 * 360 * 3 / 2 = 345600 bytes.
    std::size_t FrameBytes() const { return std::size_t(width) * height * 3 / 2; }
    // The default three seconds at 30 fps give 90 frames.
    std::size_t FrameCount() const { return rawI420.size() / FrameBytes(); }

    // PSNR of a delivered picture (Y, V, U) against decoded frame `index`.
    double PsnrAgainst(const RecordingSink::Frame& frame, std::size_t index) const {
        const std::size_t luma = std::size_t(width) * height;
        const std::size_t chroma = luma / 4;
        // A picture of the wrong size scores 0, which fails any sensible threshold, and the
        // comparison never reads past its end. `index` has to be below FrameCount().
        if (frame.bytes.size() != FrameBytes()) {
            return 0;
        }
        const auto* ref =
            reinterpret_cast<const std::uint8_t*>(rawI420.data()) + index * FrameBytes();
        // The reference holds Y, U, V, so it is rebuilt as Y, V, U. For 640x360, U begins at byte
        // 230400 and V at 288000, and V is appended first.
        std::vector<std::uint8_t> yvu(ref, ref + luma);
        yvu.insert(yvu.end(), ref + luma + chroma, ref + luma + 2 * chroma);
        yvu.insert(yvu.end(), ref + luma, ref + luma + chroma);
        return Psnr(frame.bytes.data(), yvu.data(), yvu.size());
    }

    static TestMovie Make(const zor::test::TempDir& dir, const std::string& name, int seconds = 3) {
        TestMovie movie;
        movie.path = dir.Path(name);
        // The size in this command has to match the defaults of width and height, since the frame
        // offsets are computed from those.
        RunOrThrow("ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=30 -t " +
                   std::to_string(seconds) + " -c:v libx264 -pix_fmt yuv420p " +
                   zor::test::ShellQuote(movie.path));
        const std::string raw = dir.Path(name + ".yuv");
        // Decodes the encoded movie rather than the generated pattern, so the reference already
        // contains the compression loss and a correct decoder can come very close to it.
        RunOrThrow("ffmpeg -v error -y -i " + zor::test::ShellQuote(movie.path) +
                   " -f rawvideo -pix_fmt yuv420p " + zor::test::ShellQuote(raw));
        movie.rawI420 = zor::test::ReadWholeFile(raw);
        return movie;
    }
};

}  // namespace zor::medialib::playback_test
