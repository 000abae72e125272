#pragma once

#include "zor/base/SequenceGuard.h"

#include "zor/medialib/GLVideoLayer.h"
#include "zor/medialib/LetterBoxMode.h"

#include <cstdint>

namespace zor::medialib {

class VideoView;

// A picture surface of its own placed into a parent view, drawing on the
// parent's GL context: uploads every picture anew and re-places it only at
// Reshape once its texture exists. UI thread only. Nothing in the engine
// makes one; the renderer uses GLVideoLayer.
class GLVideoView {
public:
    GLVideoView() = default;
    ~GLVideoView();
    GLVideoView(const GLVideoView&) = delete;
    GLVideoView& operator=(const GLVideoView&) = delete;

    // The parent must outlive its use here (or be replaced by null first).
    // Nothing when it already is the parent; else takes the parent's bounds
    // (zero for none).
    void SetParentView(VideoView* parent);
    VideoView* GetParentView() const { return m_Parent; }
    void SetLetterBoxMode(LetterBoxMode mode) { m_LetterBoxMode = mode; }

    // Uploads a w x h R,G,B,A picture (rows packed, top first) and draws it.
    void DrawBuffer(const std::uint8_t* buf, int w, int h);
    void MakeTexture(const std::uint8_t* buf, int w, int h);
    // Viewport, projection and placement for the parent's bounds.
    void Reshape();
    void DrawRect();
    // Deletes the texture.
    void Clear();
    // Clear, then draw (the clear colour only).
    void Cleanup();
    void UpdateImageDestinationRect(double width, double height);

    VideoDestRect GetDestRect() const { return m_DestRect; }
    unsigned GetTexture() const { return m_Texture; }

private:
    bool LockContext();

    VideoView* m_Parent = nullptr;
    double m_BoundsWidth = 0;
    double m_BoundsHeight = 0;
    int m_ImageWidth = 0;
    int m_ImageHeight = 0;
    VideoDestRect m_DestRect;
    LetterBoxMode m_LetterBoxMode = LETTERBOX_NONE;
    unsigned m_Texture = 0;
    // The UI thread, bound at the first call.
    zor::base::SequenceGuard m_sequence;
};

}  // namespace zor::medialib
