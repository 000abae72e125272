#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zor/medialib/ScreenCaptureFilter.h"

namespace zor::screencapturelib {

namespace x11 {
class Connection;
struct Rect;
}

// Screen capture on an X server: images of the root window (monitor, area)
// or of one window (XComposite), with masked windows painted as grey boxes.
// Our own overlay windows, titled "Annotation-Editor", are left out of a
// monitor's picture and laid over a shared window's.
class X11ScreenCaptureFilter : public ScreenCaptureFilter {
public:
    ~X11ScreenCaptureFilter() override;

    bool GetRGBImage(Image& back) override;
    bool IsValidCaptureSource() override;
    zor::medialib::Error Start() override;

protected:
    explicit X11ScreenCaptureFilter(CaptureFilterType type);

    // Fills `image` with the source's picture, masks painted; false with a
    // failure reason.
    virtual bool CaptureImage(Image& image) = 0;
    // Paints every listed window over the picture of screen area (x, y, w,
    // h); false when a listed window cannot be placed (the frame is dropped).
    bool ShadowMaskedWindows(Image& image, long x, long y, long w, long h);
    x11::Connection* connection();

private:
    std::unique_ptr<x11::Connection> m_connection;
};

class X11MonitorCaptureFilter final : public X11ScreenCaptureFilter {
public:
    X11MonitorCaptureFilter();
    ~X11MonitorCaptureFilter() override;
    const char* GetFilterName() const override { return "X11MonitorCaptureFilter"; }
    void SetMonitorNumber(long monitor) override;
    bool GetContainerRectangle(SCRect& rect) override;
    void Stop() override;

protected:
    bool CaptureImage(Image& image) override;

private:
    // Our own overlay windows (the sharing outline) left out of the picture
    // of `monitor`: where they show, what lies below them.
    void LeaveOutOverlays(Image& image, const x11::Rect& monitor);

    long m_display = 0;
    // Found at a capture that knew none; forgotten when gone and at Stop.
    std::vector<unsigned long> m_overlays;
};

class X11AreaCaptureFilter final : public X11ScreenCaptureFilter {
public:
    X11AreaCaptureFilter();
    ~X11AreaCaptureFilter() override;
    const char* GetFilterName() const override { return "X11AreaCaptureFilter"; }
    void SetAreaData(const AreaCaptureData& data) override;
    bool GetContainerRectangle(SCRect& rect) override;

protected:
    bool CaptureImage(Image& image) override;

private:
    unsigned long m_window = 0;
    long m_windowX = 0;
    long m_windowY = 0;
    long m_windowW = 0;
    long m_windowH = 0;
    bool m_windowRelative = false;
    long m_areaX = 0;
    long m_areaY = 0;
    long m_areaW = 0;
    long m_areaH = 0;
    Image m_grab;
};

class X11WindowCaptureFilter final : public X11ScreenCaptureFilter {
public:
    X11WindowCaptureFilter();
    ~X11WindowCaptureFilter() override;
    const char* GetFilterName() const override { return "X11WindowCaptureFilter"; }
    void load_knowledge(const zor::base::SettingsIO& settings) override;
    void SetWindowHandle(long handle) override;
    bool GetContainerRectangle(SCRect& rect) override;
    zor::medialib::Error Start() override;
    void Stop() override;

    long capturingMode() const { return m_mode; }
    bool dumpUsable() const { return m_dumpEnabled && m_dumpFolderUsable; }
    // Writes `image` as PNG into the dump folder; false when not written.
    bool DumpImage(const Image& image, unsigned number, const char* name);

protected:
    bool CaptureImage(Image& image) override;

private:
    void FindAnnotationWindow();

    unsigned long m_window = 0;
    unsigned long m_annotation = 0;
    long m_mode = 4;
    bool m_separate = true;
    bool m_dumpEnabled = false;
    bool m_dumpFolderUsable = false;
    std::string m_dumpFolder;
    Image m_annotationImage;
};

// Factory: 0 monitor, 1 window, 2 area; any other value gives none.
std::unique_ptr<ScreenCaptureFilter> CreateCaptureFilter(int type);
std::unique_ptr<ScreenCaptureFilter> CreateMonitorCaptureFilter();
std::unique_ptr<ScreenCaptureFilter> CreateWindowCaptureFilter();
std::unique_ptr<ScreenCaptureFilter> CreateAreaCaptureFilter();

// Source checks; all false without a display.
bool IsValidMonitorNumber(long monitor);
bool IsValidWindow(unsigned long window);
bool IsValidArea(long width, long height);

// Whether a directory may take dumps: owned by this user, not writable by
// group or others, not a symbolic link.
bool IsSafeDumpFolder(const std::string& folder);

}  // namespace zor::screencapturelib
