/*
 * Uploads RGBA pictures to a GL texture and draws it, letterboxed, into the view the layer is
 * attached to. RenderTheFrame uploads a picture and asks the view for a redraw; the painting
 * happens later, when the view calls Draw. The destination rectangle links the two steps: it is
 * recomputed when the picture size or the bounds change, and is kept as fractions of the view. The
 * GL work needs the view's context to be current. Placement, projection and the textured quad are
 * free functions that use no layer state.
 */
#include "zor/medialib/GLVideoLayer.h"

#include "zor/log/Category.h"
#include "zor/medialib/VideoView.h"

// Must come before the GL headers, which otherwise may leave out the prototypes of glGenBuffers,
// glBindBuffer and the other buffer calls.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

namespace zor::medialib {

// Fits an iw x ih picture into a W x H view and returns the result as fractions of the view. A
// centred 640 x 480 picture in 1280 x 720 has a = 1.33 and v = 1.78, so w = 960 and x = 160, which
// gives {0.125, 0, 0.75, 1}.
VideoDestRect PlaceVideoPicture(LetterBoxMode mode, double iw, double ih, double W, double H,
                                const VideoDestRect& previous) {
    // With no picture height or no view height there is no ratio to work with, so the former
    // rectangle stands.
    if (ih == 0 || H == 0) {
        return previous;
    }
    double x = 0, y = 0, w = W, h = H;
    if (mode != LETTERBOX_NONE) {
        // Single precision on purpose: equal aspects take the second rule.
        const float a = static_cast<float>(iw / ih);
        const float v = static_cast<float>(W / H);
        const bool centred = mode == LETTERBOX_CENTERED || mode == LETTERBOX_PREVIEW;
        if (v > a) {
            w = static_cast<double>(static_cast<long long>(static_cast<double>(a) * H));
            if (centred) {
                x = (W - w) * 0.5;
            }
        } else {
            // The picture is at least as wide in shape as the view: 800 x 400 in 400 x 400 gives h
            // = 200 and y = 200, the lower half because y grows downwards. Centring halves y to
            // 100.
            h = static_cast<double>(static_cast<long long>(W / static_cast<double>(a)));
            y = H - h;
            if (centred) {
                y /= 2;
            }
        }
    }
    return VideoDestRect{x / W, y / H, w / W, h / H};
}

GLVideoLayer::GLVideoLayer() : m_Log(zor::log::Category::GetInstance("medialib.GLVideoLayer")) {
    m_Log.Debug("%s (%p)", "GLVideoLayer::internalInit", static_cast<const void*>(this));
}

GLVideoLayer::~GLVideoLayer() = default;

void GLVideoLayer::Setup() {
    m_Asynchronous = false;
    m_NeedsDisplayOnBoundsChange = true;
}

void GLVideoLayer::Start() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_Running = true;
    // Reports at once, so a callback set before Start learns the size without waiting for a bounds
    // change.
    ReportGeometry();
    if (m_View != nullptr) {
        m_View->RequestRedraw();
    }
}

void GLVideoLayer::Stop() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // This makes RenderTheFrame refuse new pictures; the layer stays attached and keeps its
    // texture.
    m_Running = false;
}

void GLVideoLayer::SetGeometryUpdateCallback(GeometryCallback callback) {
    m_GeometryUpdateCallback = std::move(callback);
}

void GLVideoLayer::RemoveFromSuperlayer() {
    if (m_View != nullptr) {
        // DetachLayer calls back into OnDetached, which clears m_View. The temporary shared_ptr
        // keeps this layer alive until the call returns, so the layer must be owned by a
        // shared_ptr.
        m_View->DetachLayer(shared_from_this());
    }
}

void GLVideoLayer::OnAttached(VideoView* view) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_View = view;
    const VideoView::Bounds b = view->GetBounds();
    m_BoundsWidth = b.width;
    m_BoundsHeight = b.height;
    m_ContentsScale = view->GetScale();
}

void GLVideoLayer::OnDetached() {
    m_View = nullptr;
}

void GLVideoLayer::ContextCreated() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    glClearColor(0, 0, 0, 0);
    glEnable(GL_TEXTURE_2D);
    CreateTexture();
    m_HasContext = true;
}

void GLVideoLayer::ContextReleased() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_Texture != 0) {
        m_Log.Debug("%s (%p): release texture %d", "GLVideoLayer::ContextReleased",
                    static_cast<const void*>(this), static_cast<int>(m_Texture));
        const GLuint t = m_Texture;
        glDeleteTextures(1, &t);
        // Zero stands for "no texture": DrawVideoPicture then stops after clearing.
        m_Texture = 0;
    }
    if (m_PBO != 0) {
        m_Log.Debug("%s (%p): release PBO %d", "GLVideoLayer::ContextReleased",
                    static_cast<const void*>(this), static_cast<int>(m_PBO));
        const GLuint b = m_PBO;
        glDeleteBuffers(1, &b);
        m_PBO = 0;
    }
    m_HasContext = false;
}

void GLVideoLayer::SetBounds(double width, double height) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_BoundsWidth = width;
    m_BoundsHeight = height;
    // Placement is updated before the redraw is requested, so that the redraw uses the new
    // rectangle.
    UpdateImageDestinationRect(width, height);
    ReportGeometry();
    m_Log.Debug("%s (%p): bounds: %2.0f x %2.0f, contentScale: %2.2f", "GLVideoLayer::SetBounds",
                static_cast<const void*>(this), width, height, m_ContentsScale);
    if (m_NeedsDisplayOnBoundsChange && m_View != nullptr) {
        m_View->RequestRedraw();
    }
}

void GLVideoLayer::SetContentsScale(double scale) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // The destination rectangle is a fraction of the view, so a new scale needs no new placement.
    m_ContentsScale = scale;
    ReportGeometry();
    m_Log.Debug("%s (%p): contentScale: %2.2f", "GLVideoLayer::SetContentsScale",
                static_cast<const void*>(this), scale);
}

void GLVideoLayer::ReportGeometry() {
    if (m_GeometryUpdateCallback) {
        m_GeometryUpdateCallback(m_BoundsWidth, m_BoundsHeight, m_ContentsScale);
    }
}

void GLVideoLayer::UpdateImageDestinationRect(double width, double height) {
    m_DestRect =
        PlaceVideoPicture(m_LetterBoxMode, m_ImageWidth, m_ImageHeight, width, height, m_DestRect);
}

void GLVideoLayer::CreateTexture() {
    m_Log.Trace("%s (%p)", "GLVideoLayer::CreateTexture", static_cast<const void*>(this));
    // The current texture binding is saved here and put back below, so creating the texture does
    // not disturb other drawing in this context.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLuint t = 0;
    glGenTextures(1, &t);
    m_Texture = t;
    m_Log.Trace("%s (%p): new texture %d is created", "GLVideoLayer::CreateTexture",
                static_cast<const void*>(this), static_cast<int>(t));
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // Limiting the texture to level 0 makes it complete without mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    GLuint b = 0;
    glGenBuffers(1, &b);
    m_PBO = b;
}

void GLVideoLayer::MakeTexture(const std::uint8_t* buf, int w, int h) {
    bool full = false;
    if (w != m_ImageWidth || h != m_ImageHeight) {
        m_ImageWidth = w;
        m_ImageHeight = h;
        UpdateImageDestinationRect(m_BoundsWidth, m_BoundsHeight);
        full = true;
    }
    if (m_Texture == 0) {
        CreateTexture();
        full = true;
    }
    m_Log.Trace("%s (%p): update texture %d from bytes %p, width = %d, height = %d",
                "GLVideoLayer::MakeTexture", static_cast<const void*>(this),
                static_cast<int>(m_Texture), static_cast<const void*>(buf), w, h);
    glBindTexture(GL_TEXTURE_2D, m_Texture);
    const void* pixels = buf;
    if (m_PBO != 0) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, m_PBO);
        // The cast comes first so that the product is computed in GLsizeiptr, not int. A 1920 x
        // 1080 picture takes 8294400 bytes.
        glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(w) * h * 4, buf,
                     GL_STREAM_DRAW);
        // While an unpack buffer is bound, GL reads this pointer as a byte offset into it, so null
        // means the start of the buffer.
        pixels = nullptr;
    }
    if (full) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
    if (m_PBO != 0) {
        // If the buffer stayed bound, later uploads from client memory would have their pointers
        // read as offsets.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
}

void GLVideoLayer::RenderTheFrame(const std::uint8_t* buf, int w, int h) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (buf == nullptr || m_View == nullptr || w <= 0 || h <= 0) {
        return;
    }
    if (!m_Running) {
        m_Log.Trace("%s (%p): render layes stopped already - skip", "GLVideoLayer::RenderTheFrame",
                    static_cast<const void*>(this));
        return;
    }
    if (!m_View->MakeCurrent()) {
        return;
    }
    if (!m_HasContext) {
        // The view had no context when it took the layer: it has one now.
        ContextCreated();
    }
    // GL has copied the bytes by the time this returns, so `buf` need only live for the call.
    MakeTexture(buf, w, h);
    ++m_Counts.given;
    m_View->RequestRedraw();
}

void GLVideoLayer::CountDecoded(std::uint64_t frames) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_Counts.decoded += frames;
}

GLVideoLayer::PictureCounts GLVideoLayer::GetPictureCounts() const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    PictureCounts counts = m_Counts;
    counts.width = m_ImageWidth;
    counts.height = m_ImageHeight;
    return counts;
}

void SetVideoProjection() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // x = 1 is the left edge and y = 0 the top: the quad below is upright
    // and unmirrored with the first picture row at the top.
    glOrtho(1, 0, 1, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void DrawVideoPicture(unsigned texture, const VideoDestRect& d) {
    // Clearing comes before the texture test, so texture 0 gives an empty view and the bars around
    // a picture hold no old pixels.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    if (texture == 0) {
        return;
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    // White leaves the picture's colours unchanged, since the default texture environment
    // multiplies them by the current colour.
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    // x grows to the left in this projection, so d.x + d.w is the left side on screen and takes
    // texture column 0.
    glVertex2d(d.x + d.w, d.y);
    glTexCoord2f(0, 1);
    glVertex2d(d.x + d.w, d.y + d.h);
    glTexCoord2f(1, 1);
    glVertex2d(d.x, d.y + d.h);
    glTexCoord2f(1, 0);
    glVertex2d(d.x, d.y);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
}

void GLVideoLayer::Draw() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    SetVideoProjection();
    // The texture exists with the context; it holds a picture only later.
    DrawVideoPicture(m_ImageWidth != 0 ? m_Texture : 0, m_DestRect);
    // Counts a picture once however often it is repainted. If `given` goes from 5 to 7 between two
    // draws, `drawn` rises by one.
    if (m_ImageWidth != 0 && m_Texture != 0 && m_DrawnPicture != m_Counts.given) {
        m_DrawnPicture = m_Counts.given;
        ++m_Counts.drawn;
    }
}

}  // namespace zor::medialib
