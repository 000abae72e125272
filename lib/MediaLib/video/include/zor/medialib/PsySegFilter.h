#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "zor/mediadescription/VideoResolution.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"

namespace zor::base {
class SettingsIO;
}
namespace zor::log {
class Category;
}

namespace psy_seg {
struct API;
}

namespace zor::medialib {

struct yuv420_image_t;

// Blurs the background of the camera picture, or replaces it with a
// picture from a file, through the background-segmentation library
// ("psyseg") loaded at run time from _frameworksFolderPath. Without the
// library every frame passes unchanged.
class PsySegFilter
    : public filter_with_out_pin<filter_with_in_pin<PutBufferPin, IPutBufferPinOwner>,
                                 PutBufferOutputPin> {
public:
    enum mode_t : std::int32_t { bypass = 0, blur = 1, background = 2 };

    PsySegFilter();
    ~PsySegFilter() override;

    const char* GetFilterName() const override { return "PsySegFilter"; }
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    // Engine-thread operations.
    void load_knowledge(const zor::base::SettingsIO& settings);
    bool is_supported();
    bool is_enabled() const;
    bool disable();
    bool enable_blur(std::uint8_t level);
    bool enable_background(const std::wstring& path);

    mode_t get_mode() const { return static_cast<mode_t>(m_mode.load()); }
    std::uint8_t get_blur_level() const { return m_blurLevel.load(); }
    int get_key_frame_rate() const { return m_keyFrameRate.load(); }
    // The padded size the library works on; media thread.
    zor::mediadescription::VideoResolution get_working_size() const { return {m_pw, m_ph}; }

    static const char* nameof_mode(std::int32_t mode);
    // The library, loaded once per folder; empty when it cannot be had.
    static std::shared_ptr<psy_seg::API> getAPI();

    // Absolute folder holding libpsyseg.so; empty: no library. Set before
    // the feature is first used.
    static std::string _frameworksFolderPath;

private:
    struct Buffers;

    bool init_psyseg();
    void free_psyseg();
    bool load_background_image();
    bool prepare_background_image(std::uint32_t width, std::uint32_t height);
    void set_bypass(const char* reason);

    zor::log::Category& m_log;
    std::atomic<bool> m_enabled{true};
    std::atomic<std::int32_t> m_mode{bypass};
    std::atomic<std::uint8_t> m_blurLevel{1};
    std::atomic<int> m_keyFrameRate{1};
    std::uint64_t m_frameCounter = 0;
    mutable std::mutex m_pathMutex;
    std::wstring m_backgroundPath;  // guarded by m_pathMutex
    VideoMedia m_media{VideoMedia::LIVE};
    std::uint32_t m_pw = 0;
    std::uint32_t m_ph = 0;
    std::unique_ptr<Buffers> m_buffers;
    std::unique_ptr<yuv420_image_t> m_source;  // media thread
    // A picture loaded on the engine thread, taken over by the media thread.
    std::atomic<yuv420_image_t*> m_waiting{nullptr};
    std::shared_ptr<psy_seg::API> m_api;
};

}  // namespace zor::medialib
