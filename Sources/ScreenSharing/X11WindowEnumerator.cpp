/*
 * Produces the front-to-back window list from the server's stacking order and a cache of decoded
 * properties and geometry. Each enumerate() first drains the pending change notices to discard
 * stale entries, then fetches the order, reads what the cache lacks and finally prunes windows no
 * longer listed. The connection is borrowed and must outlive the enumerator.
 */
#include "ScreenSharing/X11WindowEnumerator.h"

#include <fcntl.h>
#include <unistd.h>

#include <set>

namespace orvo::x11 {

namespace {

// Larger icons than a few of 256 x 256 are not read at all.
constexpr long kMaxIconItems = 1 << 20;

}  // namespace

// The atoms not set here are predefined by the X protocol and keep the constants given in
// WindowAtoms.
WindowAtoms InternWindowAtoms(zor::screencapturelib::x11::Connection& c) {
    WindowAtoms a;
    a.utf8String = c.InternAtom("UTF8_STRING");
    a.netWmName = c.InternAtom("_NET_WM_NAME");
    a.netWmPid = c.InternAtom("_NET_WM_PID");
    a.netWmWindowOpacity = c.InternAtom("_NET_WM_WINDOW_OPACITY");
    a.netWmWindowType = c.InternAtom("_NET_WM_WINDOW_TYPE");
    a.typeNormal = c.InternAtom("_NET_WM_WINDOW_TYPE_NORMAL");
    a.typeDialog = c.InternAtom("_NET_WM_WINDOW_TYPE_DIALOG");
    a.netWmState = c.InternAtom("_NET_WM_STATE");
    a.stateHidden = c.InternAtom("_NET_WM_STATE_HIDDEN");
    a.netWmIcon = c.InternAtom("_NET_WM_ICON");
    return a;
}

std::string ProcessName(long pid) {
    if (pid <= 0) {
        return {};
    }
    std::string path = "/proc/" + std::to_string(pid) + "/comm";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    // Linux limits a comm name to 15 bytes and a line feed, so one read into this buffer takes it
    // whole.
    char buffer[64];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0) {
        return {};
    }
    std::string name(buffer, std::size_t(n));
    // "bash\n" becomes "bash".
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) {
        name.pop_back();
    }
    return ValidUtf8(name);
}

WindowEnumerator::WindowEnumerator(Connection& connection)
    : connection_(connection), atoms_(InternWindowAtoms(connection)) {
    // Watching starts before the first enumerate(), so changes to the top-level windows from here
    // on can be drained there.
    connection_.WatchTopLevels();
}

// These are the properties that cached() reads. One added there must be added here too, or its
// changes would leave the cached record stale.
bool WindowEnumerator::isWatchedProperty(unsigned long atom) const {
    return atom == atoms_.netWmName || atom == atoms_.wmName || atom == atoms_.wmClass ||
           atom == atoms_.netWmPid || atom == atoms_.netWmWindowOpacity ||
           atom == atoms_.netWmWindowType || atom == atoms_.netWmState ||
           atom == atoms_.netWmIcon;
}

// The reference points into the map and holds until that entry is erased. A new entry has no
// geometry yet; enumerate() reads it.
WindowEnumerator::Cached& WindowEnumerator::cached(unsigned long id) {
    auto it = cache_.find(id);
    if (it != cache_.end()) {
        return it->second;
    }
    // Watched before reading, so no change between the two is missed.
    connection_.WatchWindow(id);
    WindowProperties p;
    p.netWmName = connection_.Property(id, atoms_.netWmName);
    p.wmName = connection_.Property(id, atoms_.wmName);
    p.wmClass = connection_.Property(id, atoms_.wmClass);
    p.netWmPid = connection_.Property(id, atoms_.netWmPid);
    p.opacity = connection_.Property(id, atoms_.netWmWindowOpacity);
    p.windowType = connection_.Property(id, atoms_.netWmWindowType);
    p.state = connection_.Property(id, atoms_.netWmState);
    // The limit keeps an oversized icon property from being transferred.
    p.icon = connection_.Property(id, atoms_.netWmIcon, kMaxIconItems);
    Cached entry;
    entry.record = BuildRecord(p, atoms_);
    // A window that does not state its process gets the one the connection reports for its client.
    // The owner name below depends on this choice, so the pid must be settled first.
    entry.pid = entry.record.pid > 0 ? entry.record.pid : connection_.ClientPid(id);
    entry.ownerName =
        entry.record.className.empty() ? ProcessName(entry.pid) : entry.record.className;
    return cache_.emplace(id, std::move(entry)).first->second;
}

std::vector<WindowEntry> WindowEnumerator::enumerate() {
    using zor::screencapturelib::x11::WindowChange;
    for (const auto& change : connection_.DrainChanges()) {
        if (change.window == 0) {
            // A frame changed: which client it holds is not known here.
            for (auto& [id, entry] : cache_) {
                entry.geometry.reset();
            }
            continue;
        }
        auto it = cache_.find(change.window);
        if (it == cache_.end()) {
            continue;
        }
        if (change.kind == WindowChange::Destroyed ||
            (change.kind == WindowChange::Property && isWatchedProperty(change.atom))) {
            // Erasing drops record and geometry together, so cached() reads the window afresh
            // below. For a destroyed window this also keeps an id the server hands out again from
            // inheriting the old record.
            cache_.erase(it);
        } else {
            // Any other change (WM_STATE too) may have moved or hidden it.
            it->second.geometry.reset();
        }
    }
    std::vector<unsigned long> ids = connection_.TopLevelsFrontToBack();
    std::vector<WindowEntry> windows;
    windows.reserve(ids.size());
    for (unsigned long id : ids) {
        Cached& c = cached(id);
        // Geometry is requested only for new windows and for those a change notice has reset.
        if (!c.geometry) {
            c.geometry = connection_.Geometry(id);
        }
        if (!c.geometry) {
            // `c` refers to the erased entry, so it must not be used after this.
            cache_.erase(id);  // gone meanwhile
            continue;
        }
        // The entry copies the cached values, so the returned list stays valid when the cache
        // changes; icon pixels are shared through their pointer.
        windows.push_back(WindowEntry{id, c.record, *c.geometry, c.pid, c.ownerName});
    }
    // Windows gone from the list leave the cache.
    std::set<unsigned long> listed(ids.begin(), ids.end());
    // erase() returns the following iterator, so the loop advances in both cases.
    for (auto it = cache_.begin(); it != cache_.end();) {
        it = listed.count(it->first) ? std::next(it) : cache_.erase(it);
    }
    return windows;
}

}  // namespace orvo::x11
