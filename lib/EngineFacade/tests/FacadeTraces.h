#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RootCapture.h"
#include "zor/log/Event.h"
#include "zor/log/Priority.h"

namespace facade::test {

// The facade's method trace records ("-[...") of `category` in `capture`.
inline std::vector<std::string> MethodTraces(const zor::log::test::RootCapture& capture,
                                             const std::string& category) {
    std::vector<std::string> traces;
    for (const auto& event : capture.Events()) {
        const std::string text(event->data(), event->size());
        if (event->GetCategoryName() == category &&
            event->GetPriority() == zor::log::Priority::Trace && text.rfind("-[", 0) == 0) {
            traces.push_back(text);
        }
    }
    return traces;
}

// The getter's trace record alone when `traced` names one, else none.
inline void ExpectTraced(const std::vector<std::string>& traces, const char* traced) {
    if (traced) {
        EXPECT_EQ(traces, std::vector<std::string>{traced});
    } else {
        EXPECT_TRUE(traces.empty());
    }
}

// Every trace record of `category` in `capture`.
inline std::vector<std::string> TraceRecords(const zor::log::test::RootCapture& capture,
                                             const std::string& category) {
    std::vector<std::string> traces;
    for (const auto& event : capture.Events()) {
        if (event->GetCategoryName() == category &&
            event->GetPriority() == zor::log::Priority::Trace) {
            traces.emplace_back(event->data(), event->size());
        }
    }
    return traces;
}

// Appends the trace and the debug records of `category` in `capture`.
inline void TraceAndDebugRecords(const zor::log::test::RootCapture& capture,
                                 const std::string& category, std::vector<std::string>& traces,
                                 std::vector<std::string>& debug) {
    for (const auto& event : capture.Events()) {
        if (event->GetCategoryName() != category) {
            continue;
        }
        if (event->GetPriority() == zor::log::Priority::Trace) {
            traces.emplace_back(event->data(), event->size());
        } else if (event->GetPriority() == zor::log::Priority::Debug) {
            debug.emplace_back(event->data(), event->size());
        }
    }
}

}  // namespace facade::test
