// The audio level analyzer filter in a receive chain that is stopped and
// started again from another thread, as a new receive clock does.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "zor/medialib/audio_level_analyzer_source_filter.h"
#include "zor/medialib/mem_block.h"

namespace {

using zor::medialib::audio_level_analyzer_source_filter;

// One start, a frame and a stop.
void RunOnce(audio_level_analyzer_source_filter& filter) {
    filter.OnStart(nullptr);
    mem_block block;
    filter.OnFrame(nullptr, &block);
    filter.OnStop(nullptr);
}

TEST(audio_level_analyzer_source_filter, RestartsOnAnotherThread) {
    audio_level_analyzer_source_filter filter(nullptr);
    // The first thread stays alive while the second runs, so the two are
    // never the same thread.
    std::promise<void> secondDone;
    std::thread first([&] {
        RunOnce(filter);
        std::thread second([&] {
            // A frame here would trip the sequence check had the filter
            // stayed bound to the first thread.
            RunOnce(filter);
            secondDone.set_value();
        });
        second.join();
    });
    first.join();
    EXPECT_EQ(secondDone.get_future().wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

}  // namespace
