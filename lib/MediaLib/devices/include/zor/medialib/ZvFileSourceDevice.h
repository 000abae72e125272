#pragma once

#include "zor/medialib/ZvMediaDevice.h"

#include <future>
#include <string>

// A media file that a capture graph plays instead of a camera or microphone.
class ZvFileSourceDevice : public ZvMediaDevice {
public:
    static constexpr const char* ID_FILESOURCE_VIDEO_INPUT = "2429B6C8-221B-43c7-9094-C28902F3B370";
    static constexpr const char* ID_FILESOURCE_AUDIO_INPUT = "CABE8A9D-DC5B-438d-9457-445ED75CA9B5";

    // Throws std::invalid_argument when the file cannot be read or the
    // category is neither video nor audio capture. Named by the path.
    ZvFileSourceDevice(DeviceCategory category, const std::string& path);
    // The path arrives later; nothing is opened, no name is set.
    ZvFileSourceDevice(DeviceCategory category, std::shared_future<std::string> path);

    // Valid only for a device made from a future.
    const std::shared_future<std::string>& GetPathFuture() const { return m_path; }

    static bool isSupported(std::int32_t category, const std::string& id);

private:
    std::shared_future<std::string> m_path;
};
