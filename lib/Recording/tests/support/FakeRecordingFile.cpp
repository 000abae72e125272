/*
 * Writes one byte to a real file for each access unit and passes errors, real or injected, to
 * fail_writing. With no failure the file's length equals audio_units plus video_units.
 */
#include "FakeRecordingFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace recording::test {

FakeRecordingFile::~FakeRecordingFile() {
    // Called here because virtual calls made from the base destructor no longer reach the
    // overrides of this class.
    stop();
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool FakeRecordingFile::open_file(const std::string& path) {
    // O_EXCL makes an existing file an error (EEXIST) instead of overwriting it.
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        fail_writing(errno);
        return false;
    }
    return true;
}

bool FakeRecordingFile::open_audio_stream(const zor::medialib::AudioMedia&) {
    return true;
}

bool FakeRecordingFile::open_video_stream(const zor::medialib::VideoMedia&) {
    return true;
}

bool FakeRecordingFile::append(char c) {
    // The value is read, not reset, so every write fails until the test stores 0 again.
    if (const int error = fail_writes_with.load(); error != 0) {
        fail_writing(error);
        return false;
    }
    if (m_fd < 0 || ::write(m_fd, &c, 1) != 1) {
        // A closed descriptor or a short write may leave errno at 0, so EIO stands in.
        fail_writing(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

bool FakeRecordingFile::write_audio(const Recorder::AudioEncoder::CompressedFrame&) {
    // Counts attempts: a unit whose write fails is included.
    ++audio_units;
    return append('a');
}

bool FakeRecordingFile::write_video(const zor::medialib::compressed_video_t&) {
    ++video_units;
    return append('v');
}

void FakeRecordingFile::close_file() {
    // An injected error is reported, yet the descriptor is still closed below.
    if (const int error = fail_close_with.load(); error != 0) {
        fail_writing(error);
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

}  // namespace recording::test
