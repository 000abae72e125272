/*
 * Hands each frame on to the output pin while the open flag is set, and otherwise answers
 * NotPassedOn without touching the block.
 */
#include "MediaEngineLib/FrameShutterFilter.h"

#include "zor/log/Category.h"

using zor::medialib::Error;

FrameShutterFilter::FrameShutterFilter()
    : m_log(zor::log::Category::GetInstance("FrameShutterFilter")) {}

FrameShutterFilter::~FrameShutterFilter() = default;

Error FrameShutterFilter::OnFrame(zor::medialib::IPutBufferPin*, mem_block* block) {
    if (!m_open.load()) {
        return Error::NotPassedOn;
    }
    return out_pin.OnFrame(block);
}
