// What the X11 suites of screen sharing and annotation share: waiting with
// the event loop turning, this process's open descriptors, and the X
// resources `xrestop -b -m 1` lists.
#pragma once

#include <dirent.h>

#include <QTest>

#include <sstream>
#include <string>

namespace orvo::x11test {

// Whether `done` holds within `ms`, events handled meanwhile.
template <class Predicate>
bool WaitFor(Predicate done, int ms = 30000) {
    return QTest::qWaitFor(done, ms);
}

inline int OpenFds() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir)) {
            ++count;
        }
        ::closedir(dir);
    }
    return count;
}

// Windows, pixmaps and GCs of all clients as `xrestop -b -m 1` lists them
// (it names a client's process only by a window's _NET_WM_PID, and our
// connections own none).
struct Counted {
    long windows = 0, pixmaps = 0, gcs = 0;
    bool operator==(const Counted&) const = default;
};

inline Counted Xrestop(const std::string& output) {
    Counted c;
    std::istringstream in(output);
    std::string line;
    auto value = [](const std::string& l) { return std::stol(l.substr(l.find(':') + 1)); };
    while (std::getline(in, line)) {
        if (line.find("\twindows") == 0) {
            c.windows += value(line);
        } else if (line.find("\tGCs") == 0) {
            c.gcs += value(line);
        } else if (line.find("\tpixmaps ") == 0) {
            c.pixmaps += value(line);
        }
    }
    return c;
}

}  // namespace orvo::x11test
