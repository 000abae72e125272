#pragma once

#include <string>

namespace zor::log {

class Event;

// Turns an event into the text an appender writes.
class Layout {
public:
    virtual ~Layout() = default;
    virtual std::string Format(const Event& event) = 0;
};

// The engine's line layout:
//   [app[pid]: ]Mon dd HH:MM:SS.mmm [thread/context[tid]] category priority: message\n
// A message of several lines gives one full line, with the same prefix, per
// non-empty message line.
class BasicLayout : public Layout {
public:
    std::string Format(const Event& event) override;

    // A non-empty name makes every line start with the name and "[pid]: ".
    // May be called while other threads format.
    static void SetApplicationName(const std::string& name);
    // The current line prefix; empty by default.
    static std::string GetApplicationPrefix();
};

}  // namespace zor::log
