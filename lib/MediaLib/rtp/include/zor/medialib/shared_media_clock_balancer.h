#pragma once

#include <memory>
#include <string>

#include "zor/base/NamedObject.h"
#include "zor/base/Thread.h"

namespace zor::medialib {

class MediaClock;

// Hands out media clocks so that at most a given number of users share one;
// the clocks are named after the balancer: "<name>-0", "<name>-1", ... Not
// locked: its owner calls it from one thread at a time.
class shared_media_clock_balancer : public zor::base::NamedObject {
public:
    shared_media_clock_balancer(int maxUsersPerClock, zor::base::Thread::Priority priority,
                                std::string name, bool autoEnable);
    ~shared_media_clock_balancer() override;

    std::shared_ptr<MediaClock> get_media_clock();
    // Makes a new current clock.
    void new_media_clock();

private:
    std::string m_prefix;
    zor::base::Thread::Priority m_priority;
    unsigned m_clocksMade = 0;
    int m_maxUsersPerClock;
    std::shared_ptr<MediaClock> m_current;
    int m_users = 0;
    bool m_autoEnable;
};

}  // namespace zor::medialib
