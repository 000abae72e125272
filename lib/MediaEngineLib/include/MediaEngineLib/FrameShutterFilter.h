#pragma once

#include "zor/medialib/FilterTemplates.h"

#include <atomic>

namespace zor::log {
class Category;
}

// Passes frames only while open; a frame that arrives while it is closed is
// dropped with Error::NotPassedOn. Start, stop and media changes always pass.
class FrameShutterFilter : public zor::medialib::put_buffer_filter {
public:
    FrameShutterFilter();
    ~FrameShutterFilter() override;

    const char* GetFilterName() const override { return "FrameShutterFilter"; }
    zor::medialib::Error OnFrame(zor::medialib::IPutBufferPin* pin, mem_block* block) override;

    // Any thread; the capture thread reads it per frame.
    void set_open(bool open) { m_open.exchange(open); }
    bool is_open() const { return m_open.load(); }

private:
    zor::log::Category& m_log;
    std::atomic<bool> m_open{false};
};
