#pragma once

#include <cstddef>
#include <string>

#include "MediaEngine/MediaEngine.h"

// Profile names and the paths of a profile:
//   settings  ${XDG_DATA_HOME:-$HOME/.local/share}/<P>  (settings.conf, Profile.lck)
//   logs      ${XDG_STATE_HOME:-$HOME/.local/state}/Logs/<P>
// HOME unset: the passwd entry's home. Without any home both lie in the
// temporary-files folder (the logs without "Logs"). A profile "a\b" (or
// "a/b") gives nested directories.
class MediaEngine::OsUtils {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    OsUtils() = delete;

    // Checks and rewrites a profile name in place: the position of the first
    // "." or else of the first character of the first bad kind (double quote,
    // ":", "?", "*", "|", "<", ">" in that order); otherwise the parts
    // between "/" and "\" without empty ones, joined by "\", and npos. A name
    // with no part left gives position 0.
    static std::size_t app_profile_normalize(std::string& profile);
    // Every "\" becomes "/".
    static void string_normalize(std::string& text);

    // Makes the settings directory of a normalised profile (mode 0700 for
    // what it creates; failures are left to the lock step).
    static void app_local_settings_path_create_osx(const std::string& profile,
                                                   std::string& directory);
    static void app_local_settings_file_path_get_osx(const std::string& directory,
                                                     std::string& file);
    static void custom_logging_path_create_osx(const std::string& profile, std::string& directory);
    // base + "/" + the profile's parts; the profile must be normalised.
    static std::string profile_directory(const std::string& base, const std::string& profile);
    static std::string settings_base_directory();
    static std::string logs_base_directory();

    // The folder holding lib<name>.so beside the loaded engine library:
    // "velmora/" (installed), then "codecs/" (build tree); empty when neither.
    static std::string dylib_path_find_osx(const std::string& name);
    // Folder and file name (up to ".so") of the loaded engine library.
    static std::string engine_library_folder();
    static std::string engine_module_name();
    // Tests: look beside this folder instead of the engine library's (empty
    // restores the library's).
    static void set_engine_library_folder_for_test(const std::string& folder);
};
