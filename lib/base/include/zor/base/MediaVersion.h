#pragma once

#include <cstdint>
#include <string>

// Version of the running engine. Two fixed version records exist; the
// process-wide current application number selects one of them (2 and 4 the
// first, every other number the second). The engine root sets application 1.
class MediaVersion {
public:
    enum WordLength : std::uint32_t {
        WordLengthUnknown = 0,
        WordLength32 = 1,
        WordLength64 = 2,
    };

    static std::uint32_t GetMajorVersion();
    static std::uint32_t GetMinorVersion();
    // Four numbers: the build level, then the build date (year, month, day).
    static const std::uint32_t* GetBuildLevel();
    static std::uint32_t GetBuildNumber();
    static std::uint32_t GetPatchNumber();
    static WordLength GetWordLength();
    static std::string GetCodeName();
    // "major.minor.patch.build wordlength codename", e.g. "6.2.0.64 64bit Orvo6_2".
    static std::string GetVersionString();

    static std::int32_t GetCurrentApplication();
    static void SetCurrentApplication(std::int32_t application);

    // Product name of the current application number (static text).
    static const char* GetApplicationName();
    // Product name, ", version " and the version text.
    static std::string GetNameAndVersionString();

    MediaVersion() = delete;
};
