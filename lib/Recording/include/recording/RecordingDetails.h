#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "recording/RecordingTypes.h"

// Names and places of recordings on disk, and opening them on the desktop.
namespace recording::details {

// Fewer bytes than this on a session's volume counts as full (250 MiB).
inline constexpr std::uint64_t kMinimumFreeSpace = 262144000;
// How sizes appear in messages.
inline constexpr std::uint64_t kBytesPerMiB = 1048576;

// The user's home: $HOME when set and not empty, else the password
// database's entry of the real user, else "".
std::string home_directory();
// home/"Documents"/"Orvo Recordings"/profile ("" adds no component); "" for
// an empty home.
std::string recording_path_under(const std::string& home, const std::string& profile_name);
// recording_path_under(home_directory(), profile_name).
std::string recording_default_path(const std::string& profile_name);

// "YYYY-MM-DD HH.MM.SS Orvo Meeting" of a broken-down local time.
std::string format_session_name(const std::tm& local_time);
// The session name of a time in seconds since 1970, in the local time zone.
std::string session_name_at(std::time_t seconds_since_1970);
// The session name of now: the engine clock's wall time, so a simulated
// clock moves it.
std::string generate_session_name();
bool is_session_name(const std::string& name);
// directory + "/session.mp4".
std::string get_session_filename(const std::string& directory);

// "Idle", "Recording", "Paused", "Stopped"; "???" for any other value.
const char* to_string(KDRecordingSessionState state);

// Bytes available to an unprivileged process on the volume that holds
// `path` (statvfs: f_bavail × f_frsize); 0 when it cannot be asked.
std::uint64_t available_space(const std::string& path);
using AvailableSpaceQuery = std::function<std::uint64_t(const std::string& path)>;
// Replaces the query behind available_space; an empty one restores statvfs.
// Returns the query it replaced (empty for statvfs).
AvailableSpaceQuery SetAvailableSpaceQueryForTest(AvailableSpaceQuery query);

// Starts the desktop's open program (xdg-open) with the absolute form of
// `path` as its one argument, no shell; does not wait for it (a detached
// waiter reaps it). True when it was started.
bool shell_execute_simple(const std::string& path);
// Receives the absolute path instead of xdg-open; an empty one restores
// xdg-open. Returns the one it replaced.
using Opener = std::function<bool(const std::string& absolute_path)>;
Opener SetOpenerForTest(Opener opener);
// The program the default opener runs in place of xdg-open (empty: xdg-open);
// returns the previous one.
std::string SetOpenProgramForTest(std::string program);
// shell_execute_simple(path) when something exists at `path`, else false.
bool open_with_default_application(const std::string& path);
// Opens `path` when it exists, else its parent directory when that exists;
// false when neither does.
bool show_in_shell(const std::string& path);

}  // namespace recording::details
