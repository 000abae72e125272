/*
 * Writes the raw planes of passing YUV frames into files and hands every frame on downstream,
 * whatever the dump's outcome. LoadKnowledge sets the folder, OnMediaChange opens a file for the
 * announced size, and OnFrame writes while a file is open, changing to a new one when the picture
 * size changes. After a failed open or write, dumping rests until a media change brings another
 * size.
 */
#include "zor/medialib/I420Dumper.h"

#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>

#include "zor/base/NtpTime.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/mem_block.h"
#include "zor/platform/FileDescriptor.h"

namespace zor::medialib {

namespace {

// Tells dumpers of one process apart in their file names.
std::atomic<std::uint64_t> g_dumperCounter{0};

std::string TimeOfDay() {
    const zor::base::NtpTime now = zor::base::NtpTime::SystemNow();
    // NTP seconds count from 1900, so the offset is taken off to get Unix time. The result is
    // local time, such as "_09-05-07.042" for 42 ms past 9:05:07.
    const std::time_t seconds =
        static_cast<std::time_t>(now.seconds) - zor::base::NtpTime::kEpochOffset;
    std::tm local{};
    localtime_r(&seconds, &local);
    const long long millis = static_cast<long long>(now.Microseconds() / 1000);
    char text[32];
    std::snprintf(text, sizeof(text), "_%02d-%02d-%02d.%03lld", local.tm_hour, local.tm_min,
                  local.tm_sec, millis);
    return text;
}

}  // namespace

I420Dumper::I420Dumper(const std::string& name, Direction direction)
    : m_name(name),
      m_log(zor::log::Category::GetInstance("medialib." + name)),
      m_direction(direction) {}

I420Dumper::~I420Dumper() {
    CloseFile();
}

void I420Dumper::LoadKnowledge(const zor::base::SettingsIO& settings) {
    m_yv12 = settings.ReadBoolean(settingkeys::ENABLE_DUMP_YV12, false);
    m_withStrides = settings.ReadBoolean(settingkeys::ENABLE_DUMP_WITH_STRIDES, false);
    std::string path = settings.ReadString(m_direction == BEFORE_ENCODING
                                               ? settingkeys::YUV_DUMP_HOMEDIR_BEFORE_ENC
                                               : settingkeys::YUV_DUMP_HOMEDIR_FROM_DEC,
                                           "");
    // An empty m_directory means no dumping to OnMediaChange, so clearing it first makes each
    // early return below leave dumping off.
    m_directory.clear();
    m_folder.close();
    if (path.empty()) {
        return;
    }
    // Checked and later used through one descriptor, so the folder cannot be
    // swapped for another between the check and the files made in it.
    switch (m_folder.open(path)) {
        case DumpFolder::Status::Ok:
            break;
        case DumpFolder::Status::Missing:
            m_log.Warn("path %s doesn't exist", path.c_str());
            return;
        case DumpFolder::Status::NotPrivate:
            m_log.Error("path %s is not a folder of this user only; no YUV dumps", path.c_str());
            return;
    }
    m_directory = path + "/";
    m_log.Info("YUV dump files will be placed into %s", m_directory.c_str());
}

void I420Dumper::CloseFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_fileName.clear();
}

void I420Dumper::OpenFile(std::uint32_t width, std::uint32_t height, bool onMediaChange) {
    CloseFile();
    // The size is recorded even if the open below fails, so a media change of the same size does
    // not try again.
    m_width = width;
    m_height = height;
    // Gives names such as "cam_640x360_09-05-07.042_1.yuv". The counter keeps two files opened
    // within the same millisecond apart.
    const std::string file = m_name + "_" + std::to_string(width) + "x" + std::to_string(height) +
                             TimeOfDay() + "_" + std::to_string(++g_dumperCounter) + ".yuv";
    const std::string name = m_directory + file;
    // The file is created by its bare name relative to the open folder; the full path serves only
    // for log messages.
    const int fd = m_folder.create(file);
    if (fd < 0) {
        if (onMediaChange) {
            m_log.Error("can't open file %s for writing", name.c_str());
        } else {
            m_log.Error("Can't open file %s for writing", name.c_str());
        }
        return;
    }
    m_fd = fd;
    m_fileName = name;
    m_log.Warn("dumping raw video into %s", name.c_str());
}

Error I420Dumper::OnMediaChange(IMediaPin*, const Media& media) {
    const auto* video = dynamic_cast<const VideoMedia*>(&media);
    if (video == nullptr) {
        return Error::MediaNotSupported;
    }
    // The format is checked only while dumping is on. Without a folder, video media of any format
    // goes on downstream.
    if (!m_directory.empty()) {
        if (video->color_kind != VideoMedia::COLOR_YUV || video->pixel_format != VideoMedia::YV12 ||
            video->width == 0 || video->height == 0) {
            return Error::MediaNotSupported;
        }
        if (video->width != m_width || video->height != m_height) {
            OpenFile(video->width, video->height, true);
        }
    }
    return out_pin.OnMediaChange(media);
}

// Writes a plane in one piece if its rows are adjacent or the padding is wanted, and otherwise row
// by row without padding. For 640x360 with stride 704 that is 253440 bytes with strides or 230400
// without. An empty plane counts as written.
bool I420Dumper::WritePlane(const std::uint8_t* plane, std::uint32_t stride, std::uint32_t width,
                            std::uint32_t rows) {
    if (plane == nullptr || rows == 0 || width == 0) {
        return true;
    }
    if (stride == width || (m_withStrides && stride > width)) {
        return zor::platform::WriteAll(m_fd, plane, std::size_t{stride} * rows);
    }
    for (std::uint32_t r = 0; r < rows; ++r) {
        if (!zor::platform::WriteAll(m_fd, plane + std::size_t{r} * stride, width)) {
            return false;
        }
    }
    return true;
}

void I420Dumper::WriteFrame(const YUV420Block& picture) {
    const std::uint32_t w = picture.width;
    const std::uint32_t h = picture.height;
    // A pitch narrower than the picture is no I420 layout we could write.
    if (picture.y_pitch < w || picture.u_pitch < w / 2 || picture.v_pitch < w / 2) {
        return;
    }
    // YV12 stores V before U and I420 the reverse. The pitches must swap together with the planes,
    // since they may differ.
    const std::uint8_t* first = m_yv12 ? picture.v : picture.u;
    const std::uint8_t* second = m_yv12 ? picture.u : picture.v;
    const std::uint32_t firstPitch = m_yv12 ? picture.v_pitch : picture.u_pitch;
    const std::uint32_t secondPitch = m_yv12 ? picture.u_pitch : picture.v_pitch;
    // The first failing plane ends the frame. Closing the file then keeps later frames from being
    // appended after an incomplete one, which would shift every picture behind it.
    if (!WritePlane(picture.y, picture.y_pitch, w, h) ||
        !WritePlane(first, firstPitch, w / 2, h / 2) ||
        !WritePlane(second, secondPitch, w / 2, h / 2)) {
        m_log.Error("writing %s failed; dump stopped", m_fileName.c_str());
        CloseFile();
    }
}

Error I420Dumper::OnFrame(IPutBufferPin*, mem_block* block) {
    if (m_fd >= 0) {
        const auto* picture = dynamic_cast<const YUV420Block*>(block);
        // A null block or one of another type is not dumped, but still goes downstream.
        if (picture != nullptr) {
            if (picture->width != m_width || picture->height != m_height) {
                OpenFile(picture->width, picture->height, false);
            }
            // Checked again because OpenFile closes the old file first and may fail to create the
            // new one.
            if (m_fd >= 0) {
                WriteFrame(*picture);
            }
        }
    }
    return out_pin.OnFrame(block);
}

}  // namespace zor::medialib
