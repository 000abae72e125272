#pragma once

#include "zor/base/SequenceGuard.h"

#include "zor/medialib/LetterBoxMode.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace zor::log {
class Category;
}

namespace zor::medialib {

class VideoView;

// Placement of a picture in units of its bounds (0..1 each). x is measured
// from the right edge and y from the top, as the layer's projection draws.
struct VideoDestRect {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    friend bool operator==(const VideoDestRect&, const VideoDestRect&) = default;
};

// The picture placement for an iw x ih picture in W x H bounds; `previous`
// unchanged when ih or H is 0. Aspects are compared in single precision, so
// a picture of the view's own aspect loses a point (1280x720 in 1280x720,
// centred: 719 high, 0.5 from the top).
VideoDestRect PlaceVideoPicture(LetterBoxMode mode, double iw, double ih, double W, double H,
                                const VideoDestRect& previous);

// In the current GL context: the projection that puts x = 1 left and y = 0
// at the top, identity model-view.
void SetVideoProjection();
// Clears to transparent black and, when `texture` is not 0, draws it as one
// quad at `d` (upright and unmirrored under SetVideoProjection).
void DrawVideoPicture(unsigned texture, const VideoDestRect& d);

// The backing layer of a VideoView: one texture with the current RGBA
// picture, placed by the letterbox mode, the rest transparent black. Every
// call is made on the UI thread; the GL calls run on the view's context.
class GLVideoLayer : public std::enable_shared_from_this<GLVideoLayer> {
public:
    using GeometryCallback = std::function<void(double width, double height, double scale)>;

    // What became of the frames on their way to the screen, since the
    // layer's creation: decoded (taken by the renderer that feeds it), given
    // to the layer as pictures, and drawn by its view (each picture once);
    // and the size of the picture held.
    struct PictureCounts {
        std::uint64_t decoded = 0;
        std::uint64_t given = 0;
        std::uint64_t drawn = 0;
        int width = 0;
        int height = 0;
    };

    GLVideoLayer();
    ~GLVideoLayer();
    GLVideoLayer(const GLVideoLayer&) = delete;
    GLVideoLayer& operator=(const GLVideoLayer&) = delete;

    void SetLetterBoxMode(LetterBoxMode mode) { m_LetterBoxMode = mode; }
    LetterBoxMode GetLetterBoxMode() const { return m_LetterBoxMode; }
    // Draw only when asked and on bounds changes.
    void Setup();
    void Start();
    void Stop();
    bool IsRunning() const { return m_Running; }
    void SetGeometryUpdateCallback(GeometryCallback callback);
    // A picture of w x h R,G,B,A pixels, rows packed, top row first; the
    // caller may free it once this returns.
    void RenderTheFrame(const std::uint8_t* buf, int w, int h);
    // From the renderer with each picture: the frames it took since the
    // previous one, this picture's frame among them.
    void CountDecoded(std::uint64_t frames);
    PictureCounts GetPictureCounts() const;
    // Detaches the layer from its view.
    void RemoveFromSuperlayer();

    // Called by the view. The context calls run with the view's context
    // current.
    void OnAttached(VideoView* view);
    void OnDetached();
    void ContextCreated();
    void ContextReleased();
    void SetBounds(double width, double height);
    void SetContentsScale(double scale);
    bool CanDraw() const { return m_Running; }
    // Clears and draws the quad; the caller set the viewport to the bounds.
    void Draw();

    void ReportGeometry();
    void UpdateImageDestinationRect(double width, double height);
    VideoDestRect GetDestRect() const { return m_DestRect; }
    unsigned GetTexture() const { return m_Texture; }

private:
    void CreateTexture();
    void MakeTexture(const std::uint8_t* buf, int w, int h);

    zor::log::Category& m_Log;
    int m_ImageWidth = 0;
    int m_ImageHeight = 0;
    VideoDestRect m_DestRect;
    LetterBoxMode m_LetterBoxMode = LETTERBOX_NONE;
    unsigned m_Texture = 0;
    unsigned m_PBO = 0;
    bool m_HasContext = false;
    bool m_Running = false;
    bool m_Asynchronous = true;
    bool m_NeedsDisplayOnBoundsChange = false;
    VideoView* m_View = nullptr;
    double m_BoundsWidth = 0;
    double m_BoundsHeight = 0;
    double m_ContentsScale = 1;
    GeometryCallback m_GeometryUpdateCallback;
    PictureCounts m_Counts;
    std::uint64_t m_DrawnPicture = 0;  // the `given` count of the picture drawn last
    // The UI thread, bound at the first call.
    zor::base::SequenceGuard m_sequence;
};

}  // namespace zor::medialib
