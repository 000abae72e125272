#pragma once

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace zor::medialib::desktop_video_test {

// Counts the pictures that reach it and keeps the size and the luma of the
// middle row of the newest one; safe to read from the test thread while sources deliver.
class PictureSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "PictureSink"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (auto* yuv = dynamic_cast<YUV420Block*>(block)) {
            m_size = {yuv->width, yuv->height};
            m_middleRow.clear();
            if (yuv->y != nullptr && yuv->height > 0) {
                const std::uint8_t* row = yuv->y + std::size_t(yuv->height / 2) * yuv->y_pitch;
                m_middleRow.assign(row, row + yuv->width);
            }
        }
        ++m_frames;
        m_changed.notify_all();
        return Error::Success;
    }

    // Waits for `count` more pictures, each of that size when given; false on
    // the time-out.
    bool WaitPictures(int count, std::pair<std::uint32_t, std::uint32_t> size = {0, 0},
                      std::chrono::seconds timeout = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        int seen = 0;
        std::uint64_t last = m_frames;
        return m_changed.wait_for(lock, timeout, [&] {
            if (m_frames != last) {
                if (size.first == 0 || m_size == size) {
                    seen += static_cast<int>(m_frames - last);
                }
                last = m_frames;
            }
            return seen >= count;
        });
    }
    // Waits until `total` pictures have arrived in all.
    bool WaitTotal(std::uint64_t total, std::chrono::seconds timeout = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_frames >= total; });
    }
    std::uint64_t Frames() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }
    std::pair<std::uint32_t, std::uint32_t> Size() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_size;
    }
    std::vector<std::uint8_t> MiddleRow() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_middleRow;
    }
    PutBufferPin& input() { return in_pin; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_frames = 0;
    std::pair<std::uint32_t, std::uint32_t> m_size{0, 0};
    std::vector<std::uint8_t> m_middleRow;
};

}  // namespace zor::medialib::desktop_video_test
