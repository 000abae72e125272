#pragma once

namespace t140 {

// A call's real-time text manager as the call hands it out; the desktop
// endpoint's callers turn it into endpoint::DesktopTextManager.
class TextManager {
public:
    TextManager() = default;
    TextManager(const TextManager&) = delete;
    TextManager& operator=(const TextManager&) = delete;
    virtual ~TextManager() = default;
};

}  // namespace t140
