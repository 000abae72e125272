#include "zor/base/MediaVersion.h"

#include <atomic>
#include <string>

namespace {

struct VersionRecord {
    std::uint32_t major;
    std::uint32_t minor;
    const std::uint32_t* buildLevel;
    std::uint32_t build;
    std::uint32_t patch;
    MediaVersion::WordLength wordLength;
    std::string codeName;
    std::string text;

    VersionRecord(std::uint32_t major_, std::uint32_t minor_, const std::uint32_t* buildLevel_,
                  std::uint32_t build_, std::uint32_t patch_, MediaVersion::WordLength wordLength_,
                  const char* codeName_)
        : major(major_),
          minor(minor_),
          buildLevel(buildLevel_),
          build(build_),
          patch(patch_),
          wordLength(wordLength_),
          codeName(codeName_) {
        static const char* const kWordLengthNames[] = {"unknown", "32bit", "64bit"};
        const char* wordName = wordLength < 3 ? kWordLengthNames[wordLength] : "unknown";
        text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) +
               "." + std::to_string(build) + " " + wordName + " " + codeName;
    }
};

// Build level 114, built 2021-05-12.
constexpr std::uint32_t kBuildLevel[4] = {114, 2021, 5, 12};

std::atomic<std::int32_t> g_currentApplication{0};

// Built on first use, so a reader during static initialisation of another
// unit still sees complete records.
const VersionRecord& Selected() {
    static const VersionRecord recordA(6, 0, kBuildLevel, 64, 0, MediaVersion::WordLength64,
                                       "Orvo6_2");
    static const VersionRecord recordB(6, 2, kBuildLevel, 64, 0, MediaVersion::WordLength64,
                                       "Orvo6_2");
    const std::int32_t application = g_currentApplication.load(std::memory_order_relaxed);
    return application == 2 || application == 4 ? recordA : recordB;
}

}  // namespace

std::uint32_t MediaVersion::GetMajorVersion() {
    return Selected().major;
}
std::uint32_t MediaVersion::GetMinorVersion() {
    return Selected().minor;
}
const std::uint32_t* MediaVersion::GetBuildLevel() {
    return Selected().buildLevel;
}
std::uint32_t MediaVersion::GetBuildNumber() {
    return Selected().build;
}
std::uint32_t MediaVersion::GetPatchNumber() {
    return Selected().patch;
}
MediaVersion::WordLength MediaVersion::GetWordLength() {
    return Selected().wordLength;
}
std::string MediaVersion::GetCodeName() {
    return Selected().codeName;
}
std::string MediaVersion::GetVersionString() {
    return Selected().text;
}

std::int32_t MediaVersion::GetCurrentApplication() {
    return g_currentApplication.load(std::memory_order_relaxed);
}

void MediaVersion::SetCurrentApplication(std::int32_t application) {
    g_currentApplication.store(application, std::memory_order_relaxed);
}

const char* MediaVersion::GetApplicationName() {
    switch (GetCurrentApplication()) {
        case 1:
            return "Zelvane Desktop";
        case 2:
            return "Zelvane Room";
        case 3:
            return "Zelvane Mobile";
        case 4:
            return "Zelvane Room Gateway";
        default:
            return "Zelvane Media Engine";
    }
}

std::string MediaVersion::GetNameAndVersionString() {
    return std::string(GetApplicationName()) + ", version " + GetVersionString();
}
