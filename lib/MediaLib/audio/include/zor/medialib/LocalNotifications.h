#pragma once

#include <functional>
#include <string>

namespace zor::medialib {

// The process's in-process notification bus: a name with a Boolean, handed
// to every observer of that name on the thread that posts it.
class LocalNotifications {
public:
    using Handler = std::function<void(const std::string& name, bool value)>;

    // Returns an id for RemoveObserver.
    static int AddObserver(const std::string& name, Handler handler);
    // Once it returns, the handler is not running on any thread and will
    // not run again. Not for use from inside that handler.
    static void RemoveObserver(int id);
    static void Post(const std::string& name, bool value);
};

// Mutes (true) or unmutes the speaker.
inline constexpr const char* kLyncMuteNotification = "LYNC_MUTE_NOTIFICATION";

}  // namespace zor::medialib
