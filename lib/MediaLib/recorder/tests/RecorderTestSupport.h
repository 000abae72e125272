/*
 * Stands in for a real output file when the recorder's stream control is tested. The base class
 * calls the container overrides, each one appends to a single mutex-guarded record and wakes
 * waiters, and a test reads that record as a copy or blocks until it meets a condition. Settable
 * switches make the file open or one video write fail. The captured video units can then be
 * searched by NAL type, or decoded and compared with the source luma.
 */
#pragma once

// A container that only records what the stream control hands it, and the
// pictures and decoding the recorder tests share.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "zor/medialib/Media.h"
#include "zor/medialib/MultimediaFileWriter.h"
#include "zor/medialib/Recorder/AudioEncoder.h"
#include "zor/medialib/VideoCodec.h"
#include "zor/medialib/VideoCodecFactory.h"

namespace zor::medialib::recorder_test {

struct ContainerRecord {
    // Holds opens and closes only; written units go to audio and video below, so their order
    // relative to these calls is not kept.
    std::vector<std::string> calls;  // container operations in order
    std::string path;
    AudioMedia audio_format;
    VideoMedia video_format;
    std::vector<Recorder::AudioEncoder::AccessUnit> audio;
    std::vector<compressed_video_t> video;
};

class FakeContainer : public MultimediaFileWriter {
public:
    explicit FakeContainer(std::unique_ptr<Recorder::AudioEncoder> encoder = nullptr)
        : MultimediaFileWriter(std::move(encoder)) {}
    // Stopping has to happen here: once the base destructor runs, virtual calls no longer reach
    // these overrides and the record is gone.
    ~FakeContainer() override { stop(); }

    using MultimediaFileWriter::audio_encoder;
    using MultimediaFileWriter::PauseWriting;
    using MultimediaFileWriter::request_key_frame;
    using MultimediaFileWriter::ResumeWriting;
    using MultimediaFileWriter::StartWriting;
    using MultimediaFileWriter::StopWriting;
    using MultimediaFileWriter::video_encoder;
    using MultimediaFileWriter::WriteAudio;
    using MultimediaFileWriter::WriteVideo;

    // The switches are plain members set without m_mutex, so change them only while no other
    // thread is writing.
    bool open_result = true;
    int open_errno = 0;
    // The video access unit of this index (0-based) fails with write_errno.
    std::size_t fail_video_at = std::numeric_limits<std::size_t>::max();
    int write_errno = 0;

    ContainerRecord record() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_record;
    }
    // The predicate runs with m_mutex held, so it must use the record it is given; calling
    // record() or count() from it would deadlock. Returns false if the limit passes first.
    bool wait(const std::function<bool(const ContainerRecord&)>& done,
              std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, limit, [&] { return done(m_record); });
    }
    std::size_t count(const std::string& call) const {
        const auto calls = record().calls;
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }

protected:
    bool open_file(const std::string& path) override {
        // Logged before the result is decided, so count("open_file") includes failed attempts.
        add([&](ContainerRecord& r) {
            r.calls.push_back("open_file");
            r.path = path;
        });
        if (!open_result) {
            fail_writing(open_errno);
        }
        return open_result;
    }
    bool open_audio_stream(const AudioMedia& format) override {
        add([&](ContainerRecord& r) {
            r.calls.push_back("open_audio_stream");
            r.audio_format = format;
        });
        return true;
    }
    bool write_audio(const Recorder::AudioEncoder::CompressedFrame& frame) override {
        add([&](ContainerRecord& r) {
            // Units of successive frames form one flat list; frame boundaries are lost.
            r.audio.insert(r.audio.end(), frame.units.begin(), frame.units.end());
        });
        return true;
    }
    void close_audio_stream() override {
        add([](ContainerRecord& r) { r.calls.push_back("close_audio_stream"); });
    }
    bool open_video_stream(const VideoMedia& format) override {
        add([&](ContainerRecord& r) {
            r.calls.push_back("open_video_stream");
            r.video_format = format;
        });
        return true;
    }
    bool write_video(const compressed_video_t& frame) override {
        bool fail = false;
        add([&](ContainerRecord& r) {
            // The size is the index of the incoming unit. With fail_video_at = 2, units 0 and 1
            // are kept and the third fails; as it is not stored, the size stays 2 and later writes
            // fail too.
            fail = r.video.size() == fail_video_at;
            if (!fail) {
                r.video.push_back(frame);
            }
        });
        if (fail) {
            // Called after add() has released the mutex, so a failure handler may read the record.
            fail_writing(write_errno);
            return false;
        }
        return true;
    }
    void close_video_stream() override {
        add([](ContainerRecord& r) { r.calls.push_back("close_video_stream"); });
    }
    void close_file() override {
        add([](ContainerRecord& r) { r.calls.push_back("close_file"); });
    }

private:
    template <class F>
    void add(F&& f) {
        std::lock_guard<std::mutex> lock(m_mutex);
        f(m_record);
        m_cv.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    ContainerRecord m_record;
};

// NAL unit types of an access unit, in order.
inline std::vector<int> nal_types(const compressed_video_t& au) {
    std::vector<int> types;
    for (const std::string& nal : au.nal_units) {
        // The type is the low five bits of the first byte, so 0x65 gives 5, an IDR slice. An empty
        // unit gives -1, which keeps positions aligned with nal_units.
        types.push_back(nal.empty() ? -1 : (static_cast<unsigned char>(nal[0]) & 0x1F));
    }
    return types;
}

inline bool has_nal(const compressed_video_t& au, int type) {
    const auto types = nal_types(au);
    return std::find(types.begin(), types.end(), type) != types.end();
}

// A decoded picture copied out of the decoder's memory.
struct DecodedPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> y;
};

// Decodes the access units with the codec kit's decoder (loaded by the
// caller); one picture per unit that gave one, then what a flush gives.
inline std::vector<DecodedPicture> decode_all(const std::vector<compressed_video_t>& units) {
    std::vector<DecodedPicture> pictures;
    std::unique_ptr<VideoDecoder> decoder;
    VideoDecoder::open_arg_t arg;
    // No decoder means an empty result, which callers notice by checking the picture count.
    if (!open_video_decoder(false, arg, decoder)) {
        return pictures;
    }
    auto keep = [&](const uncompressed_video_t& out) {
        DecodedPicture p;
        p.width = out.width;
        p.height = out.height;
        p.y.resize(static_cast<std::size_t>(out.width) * out.height);
        // Copied row by row because the stride may exceed the width; the result is packed, with
        // row r starting at r * width.
        for (std::uint32_t r = 0; r < out.height; ++r) {
            std::copy_n(out.y + static_cast<std::int64_t>(r) * out.y_stride, out.width,
                        p.y.begin() + static_cast<std::ptrdiff_t>(r) * out.width);
        }
        pictures.push_back(std::move(p));
    };
    for (const compressed_video_t& au : units) {
        uncompressed_video_t out;
        if (decoder->decode(au, out)) {
            keep(out);
        }
    }
    uncompressed_video_t out;
    // Pictures the decoder still holds come out here, so this must precede close().
    while (decoder->flush(out)) {
        keep(out);
    }
    decoder->close();
    return pictures;
}

// Luma PSNR of a decoded picture against a packed W x H luma plane.
inline double luma_psnr(const std::uint8_t* original, const DecodedPicture& decoded) {
    double sum = 0;
    // The decoded size sets the loop, so original must hold at least that many bytes, in the same
    // dimensions.
    const std::size_t n = decoded.y.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(original[i]) - decoded.y[i];
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(n);
    // Identical planes would divide by zero, hence the fixed 99. An error of 8 on each pixel gives
    // mse 64 and about 30.1 dB.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace zor::medialib::recorder_test
