#pragma once

// A camera engine for tests: records every command it is given (command and
// camera id) and answers with a set result; movements keep running after
// their command returns. Poll can be told to throw once, as a lost link does.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fecc/CamEngine.h"
#include "zor/base/Clock.h"

namespace deskaudio::test {

struct CamJournal {
    struct Entry {
        unsigned command;
        unsigned camId;  // 0xFFFFFFFF: no record
        bool operator==(const Entry&) const = default;
    };

    std::vector<Entry> Commands() const {
        std::lock_guard lock(mutex);
        return commands;
    }
    std::vector<unsigned> CommandCodes() const {
        std::lock_guard lock(mutex);
        std::vector<unsigned> out;
        for (const Entry& e : commands) {
            out.push_back(e.command);
        }
        return out;
    }
    // Until `count` commands came in all, or `timeout` passed (real time).
    bool WaitForCommands(std::size_t count, std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, timeout, [&] { return commands.size() >= count; });
    }
    void Clear() {
        std::lock_guard lock(mutex);
        commands.clear();
        times.clear();
    }
    int Polls() const {
        std::lock_guard lock(mutex);
        return polls;
    }
    // When each command came, on the process clock.
    std::vector<std::chrono::nanoseconds> Times() const {
        std::lock_guard lock(mutex);
        return times;
    }
    int Engines() const {
        std::lock_guard lock(mutex);
        return engines;
    }

    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::vector<Entry> commands;
    std::vector<std::chrono::nanoseconds> times;
    int polls = 0;
    int engines = 0;
    int result = fecc::RC_Success;
    bool throwOnPoll = false;
};

class FakeCamEngine : public fecc::CamEngine {
public:
    FakeCamEngine(std::shared_ptr<fecc::CamInfo> info, Callback* callback, zor::log::Category& log,
                  const zor::base::SettingsIO& settings, std::shared_ptr<CamJournal> journal)
        : CamEngine(std::move(info), callback, log, settings), m_journal(std::move(journal)) {
        std::lock_guard lock(m_journal->mutex);
        ++m_journal->engines;
    }

    bool Poll() override {
        std::lock_guard lock(m_journal->mutex);
        ++m_journal->polls;
        if (m_journal->throwOnPoll) {
            m_journal->throwOnPoll = false;
            throw std::runtime_error("link lost");
        }
        return false;
    }
    bool IsRunningAfterReturn(unsigned command) const override {
        return (command & (fecc::CG_Pan | fecc::CG_Tilt | fecc::CG_Zoom | fecc::CG_Focus)) != 0 &&
               (command & fecc::CG_Stop) == 0;
    }
    int Cmd(unsigned command, fecc::CamInfo* camera) override {
        std::lock_guard lock(m_journal->mutex);
        m_journal->commands.push_back({command, camera != nullptr ? camera->camId : 0xFFFFFFFFu});
        m_journal->times.push_back(zor::base::MonotonicNow());
        m_journal->arrived.notify_all();
        return m_journal->result;
    }

private:
    std::shared_ptr<CamJournal> m_journal;
};

// A steerable camera description: pan, tilt, zoom, focus; video system known.
inline std::shared_ptr<fecc::CamInfo> MakeCam(unsigned id, const std::string& name, int presets) {
    auto cam = std::make_shared<fecc::CamInfo>(fecc::CamInfo::TypeSimple);
    cam->camId = id;
    cam->name = name;
    cam->presetsCount = presets;
    cam->videoSystem = 1;
    cam->qualityCaps = 1;
    for (int c :
         {fecc::CMD_MoveLeft, fecc::CMD_MoveRight, fecc::CMD_MoveUp, fecc::CMD_MoveDown,
          fecc::CMD_ZoomTele, fecc::CMD_ZoomWide, fecc::CMD_FocusFar, fecc::CMD_FocusNear}) {
        cam->commands.insert(c);
    }
    return cam;
}

}  // namespace deskaudio::test
