#pragma once

// The media profiler's CSV report file of a media clean-up. The report is
// private: it is made only in an existing folder this user owns, with mode
// 0600 and never through a link; a file already there is replaced only when
// it is this user's regular file.

#include <string>

// Writes `text` followed by one newline to `path`. Empty on success, else the
// reason the file was not written (nothing was changed then).
std::string WriteProfilerReportFile(const std::string& path, const std::string& text);
