#pragma once

namespace zor::medialib {

// Routes FFmpeg's library messages (libavcodec, libavformat, libswscale) into
// the category "medialib.libav" instead of stderr: errors as errors, warnings
// as warnings, everything chattier as debug. Process-wide; the first call
// installs it, later calls do nothing. Call before opening a libav context.
void InstallLibavLogging();

}  // namespace zor::medialib
