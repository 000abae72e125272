/*
 * Delivers named boolean notifications inside the process, running the handlers on the posting
 * thread. One mutex guards the observer table but is not held during a handler, so a handler may
 * itself add observers or post. A count of running posts for each observer lets removal wait until
 * its handler can no longer be called.
 */
#include "zor/medialib/LocalNotifications.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zor::medialib {

namespace {

struct Observer {
    std::string name;
    LocalNotifications::Handler handler;
    // Guarded by the bus mutex. Post raises it for all its targets before calling the first.
    int running = 0;  // posts calling it now
};

struct Bus {
    std::mutex mutex;
    std::condition_variable idle;
    std::map<int, std::shared_ptr<Observer>> observers;
    int nextId = 1;
};

Bus& TheBus() {
    static Bus bus;
    return bus;
}

}  // namespace

int LocalNotifications::AddObserver(const std::string& name, Handler handler) {
    Bus& bus = TheBus();
    std::lock_guard lock(bus.mutex);
    const int id = bus.nextId++;
    bus.observers[id] = std::make_shared<Observer>(Observer{name, std::move(handler)});
    return id;
}

// An unknown id is ignored. Must not be called from a handler for an observer the same post has
// yet to finish, since the wait would be for the caller itself.
void LocalNotifications::RemoveObserver(int id) {
    Bus& bus = TheBus();
    std::unique_lock lock(bus.mutex);
    auto it = bus.observers.find(id);
    if (it == bus.observers.end()) {
        return;
    }
    std::shared_ptr<Observer> observer = it->second;
    bus.observers.erase(it);
    bus.idle.wait(lock, [&] { return observer->running == 0; });
}

void LocalNotifications::Post(const std::string& name, bool value) {
    Bus& bus = TheBus();
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard lock(bus.mutex);
        for (auto& [id, observer] : bus.observers) {
            if (observer->name == name) {
                ++observer->running;
                targets.push_back(observer);
            }
        }
    }
    for (auto& observer : targets) {
        bool removed = false;
        {
            // Looks again, because an earlier handler or another thread may have removed the
            // observer since the targets were collected. If it is removed after this check,
            // RemoveObserver still waits for the count to drop.
            std::lock_guard lock(bus.mutex);
            removed = true;
            for (auto& [id, live] : bus.observers) {
                if (live == observer) {
                    removed = false;
                    break;
                }
            }
        }
        if (!removed) {
            observer->handler(name, value);
        }
        std::lock_guard lock(bus.mutex);
        --observer->running;
        bus.idle.notify_all();
    }
}

}  // namespace zor::medialib
