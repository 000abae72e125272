#pragma once

#include <cstdint>
#include <string>

#include "zor/medialib/DumpFile.h"
#include "zor/medialib/FilterTemplates.h"

namespace zor::base {
class SettingsIO;
}
namespace zor::log {
class Category;
}

class YUV420Block;

namespace zor::medialib {

// Pass-through filter that also appends the I420 pictures passing it to a
// headerless planar file (Y, then U and V, or V and U in YV12 order), one
// file per picture size. Dumping is off unless LoadKnowledge finds a dump
// folder: it must exist, belong to this user and be writable by nobody else.
// Files are made anew (never opened through a link or over an old file),
// readable by this user only.
class I420Dumper : public put_buffer_filter {
public:
    enum Direction : std::int32_t { BEFORE_ENCODING = 0, AFTER_DECODING = 1 };

    I420Dumper(const std::string& name, Direction direction);
    ~I420Dumper() override;

    const char* GetFilterName() const override { return m_name.c_str(); }

    void LoadKnowledge(const zor::base::SettingsIO& settings);

    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    // The folder files go to ("" while off), and the file being written.
    const std::string& dump_directory() const { return m_directory; }
    const std::string& dump_file_name() const { return m_fileName; }

private:
    void OpenFile(std::uint32_t width, std::uint32_t height, bool onMediaChange);
    void CloseFile();
    void WriteFrame(const YUV420Block& picture);
    bool WritePlane(const std::uint8_t* plane, std::uint32_t stride, std::uint32_t width,
                    std::uint32_t rows);

    std::string m_name;
    zor::log::Category& m_log;
    Direction m_direction;
    std::string m_directory;
    DumpFolder m_folder;
    bool m_yv12 = false;
    bool m_withStrides = false;
    int m_fd = -1;
    std::string m_fileName;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
};

}  // namespace zor::medialib
