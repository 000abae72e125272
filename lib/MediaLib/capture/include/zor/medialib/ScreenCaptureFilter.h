#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zor/medialib/AreaCaptureData.h"
#include "zor/medialib/Filter.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/StartStopControlInterface.h"

class RGBBlock;

namespace zor::base {
class SettingsIO;
}
namespace zor::log {
class Category;
}
namespace zor::medialib {
class ErrorListener;
struct VideoSourceInfo;
}  // namespace zor::medialib

namespace zor::screencapturelib {

using zor::medialib::AreaCaptureData;

struct SCRect {
    long left = 0;
    long top = 0;
    long right = 0;
    long bottom = 0;
};

// The small whole-number ratio closest to width:height (1920x1080 -> 16:9).
void AspectRatioOf(long width, long height, long& arX, long& arY);

// Ticks of 90 kHz per frame clamped to 1..90000.
unsigned ClampTicksPerFrame(unsigned ticks);

// The media a delivery announces for a rate of `fps` frames a second: the
// period is whole milliseconds, so 15 fps gives 66 ms and 5940 ticks.
unsigned AnnouncedTicksPerFrame(unsigned fps);

// The capture after the one due at `previous`, for a wake at `now`: one
// interval later on the same grid, so wake-up latency does not add up. After
// missed slots it is the latest slot not after `now` (one capture at once, the
// rest skipped).
std::int64_t NextCaptureDeadline(std::int64_t previous, std::int64_t interval, std::int64_t now);

struct ScreenImage {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t stride = 0;
    std::uint8_t bitsPerPixel = 0;
    std::unique_ptr<std::uint8_t[]> pixels;
    std::int64_t time = 0;  // monotonic ns of the capture

    static std::uint32_t StrideOf(unsigned width, unsigned bitsPerPixel);
    bool allocate(unsigned width, unsigned height, unsigned bitsPerPixel);
    void free();
    bool isMediaChanged(const zor::medialib::VideoMedia& media) const;
    void fill(zor::medialib::VideoMedia& media) const;
    void fill(RGBBlock& block) const;
};

// Source filter of content sharing: a capture thread grabs the source into
// the back image of a two-image swap chain; a delivery thread pushes the
// newest front image through the output pin at the frame rate.
class ScreenCaptureFilter : public zor::medialib::Filter,
                            public zor::medialib::StartStopControlInterface {
public:
    enum CaptureFilterType { Monitor = 0, Window = 1, Area = 2 };

    using Image = ScreenImage;

    ~ScreenCaptureFilter() override;

    std::string get_pin_name(const zor::medialib::IPin* pin) const override;
    zor::medialib::IPin* find_pin(const std::string& name) override;
    virtual void load_knowledge(const zor::base::SettingsIO& settings);
    zor::medialib::Error Start() override;
    void Stop() override;
    virtual void SetWindowHandle(long handle);
    virtual void SetMonitorNumber(long monitor);
    virtual void SetAreaData(const AreaCaptureData& data);
    virtual bool GetRGBImage(Image& back) = 0;
    virtual bool IsValidCaptureSource() = 0;
    virtual bool GetContainerRectangle(SCRect& rect) = 0;

    void SetTicksPerFrame(unsigned ticks);
    void OptimizeDataSharing(bool on);
    void GetSourceInfo(zor::medialib::VideoSourceInfo& info) const;
    bool SetResolutionToTransmit();
    void SetErrorListener(zor::medialib::ErrorListener* listener) { m_errorListener = listener; }

    CaptureFilterType captureType() const { return m_captureType; }
    const std::string& failureReason() const { return m_failureReason; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // Process-wide list of X window ids hidden from shared content.
    static bool AddMaskedWindowHandle(unsigned long handle);
    static bool RemoveMaskedWindowHandle(unsigned long handle);
    static bool IsWindowMasked(unsigned long handle);
    static void GetMaskedWindowHandles(std::vector<unsigned long>& handles);

    class CaptureThread;
    class DeliverThread;

protected:
    explicit ScreenCaptureFilter(CaptureFilterType type);

    CaptureFilterType m_captureType;
    long m_sourceNumber = 0;
    std::string m_failureReason;
    SCRect m_containerRect;
    zor::log::Category& m_log;
    // Set by GetRGBImage (on the capture thread) when it refuses this one
    // frame but the source is still there: capture goes on, nothing is sent.
    bool m_frameDropped = false;

    // With a listener: warns and reports the source as gone (16 or 17).
    void ReportInvalidSource();

private:
    friend class CaptureThread;
    void ReportCaptureFailure();

    zor::medialib::PutBufferOutputPin m_outPin;
    int m_width = 0;
    int m_height = 0;
    long m_arX = 0;
    long m_arY = 0;
    double m_nominalRate = 0;
    double m_currentRate = 0;
    double m_averageRate = 0;
    std::string m_format;
    zor::medialib::ErrorListener* m_errorListener = nullptr;
    std::unique_ptr<CaptureThread> m_captureThread;
    std::unique_ptr<DeliverThread> m_deliverThread;
    unsigned m_ticksPerFrame = 18000;

    static std::mutex m_maskedWindowHandlesMutex;
    static std::vector<unsigned long> m_maskedWindowHandles;
};

}  // namespace zor::screencapturelib
