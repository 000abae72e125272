#pragma once

// File-system side of the settings store: where a store lives, how it is
// saved and what becomes of a file that cannot be read.

#include <string>
#include <string_view>

namespace zor::base::settings {

// The path that identifies a settings file: the real path of the file when it
// exists, else the real path of its directory followed by the file's name,
// else the path as given. Two spellings of one file give the same text.
std::string CanonicalSettingsPath(const std::string& path);

// Replaces the file at `path` with `content` so that a crash leaves either
// the old or the new file: a temporary file (mode 0600) in the same
// directory is written, flushed and synced, renamed over `path`, and the
// directory is synced. On failure the temporary file is removed, the old
// file stays, `error` describes the failed step and false is returned.
bool ReplaceFileContent(const std::string& path, std::string_view content, std::string& error);

// Moves an unreadable settings file aside to "<path>.bad-YYYYmmddHHMMSS"
// (local time; "-2", "-3", ... appended when that name is taken) and returns
// the new name, or an empty string (with `error` set) when it could not.
std::string MoveAsideUnreadable(const std::string& path, std::string& error);

// The kind of file system object at `path` (symbolic links followed).
enum class PathKind { Missing, RegularFile, Other };
PathKind KindOfPath(const std::string& path);

}  // namespace zor::base::settings
