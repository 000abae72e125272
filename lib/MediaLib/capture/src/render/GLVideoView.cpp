/*
 * Draws RGBA pictures straight into a parent view: DrawBuffer uploads a picture and paints it in
 * the same call, with no layer and no redraw request. The parent supplies the GL context and the
 * bounds, and must stay valid while it is set, the destructor included. The texture is made at the
 * first upload and dropped by Clear, while Reshape renews the viewport and the placement.
 */
#include "zor/medialib/GLVideoView.h"

#include "zor/medialib/VideoView.h"

#include <GL/gl.h>

namespace zor::medialib {

GLVideoView::~GLVideoView() {
    Clear();
}

bool GLVideoView::LockContext() {
    return m_Parent != nullptr && m_Parent->MakeCurrent();
}

void GLVideoView::SetParentView(VideoView* parent) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (parent == m_Parent) {
        return;
    }
    // Clear must run before m_Parent changes, because the texture belongs to the old parent's
    // context.
    Clear();
    m_Parent = parent;
    const VideoView::Bounds b = parent ? parent->GetBounds() : VideoView::Bounds{};
    m_BoundsWidth = b.width;
    m_BoundsHeight = b.height;
}

void GLVideoView::DrawBuffer(const std::uint8_t* buf, int w, int h) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!LockContext()) {
        return;
    }
    // A null or empty picture leaves the texture as it is, and DrawRect then repaints the earlier
    // one.
    MakeTexture(buf, w, h);
    DrawRect();
}

void GLVideoView::MakeTexture(const std::uint8_t* buf, int w, int h) {
    if (buf == nullptr || w <= 0 || h <= 0) {
        return;
    }
    if (w != m_ImageWidth || h != m_ImageHeight) {
        // Re-placed at the next Reshape only.
        m_ImageWidth = w;
        m_ImageHeight = h;
    }
    if (m_Texture == 0) {
        GLuint t = 0;
        glGenTextures(1, &t);
        m_Texture = t;
        // Runs after the picture size is stored, so the first placement already uses it.
        Reshape();
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, m_Texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, buf);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

void GLVideoView::Reshape() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_Parent == nullptr) {
        return;
    }
    const VideoView::Bounds b = m_Parent->GetBounds();
    m_BoundsWidth = b.width;
    m_BoundsHeight = b.height;
    if (!LockContext()) {
        return;
    }
    glViewport(0, 0, static_cast<GLsizei>(b.width), static_cast<GLsizei>(b.height));
    SetVideoProjection();
    UpdateImageDestinationRect(b.width, b.height);
}

void GLVideoView::DrawRect() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Draws even when the context cannot be made current, as asked.
    LockContext();
    SetVideoProjection();
    DrawVideoPicture(m_Texture, m_DestRect);
    glFinish();
}

void GLVideoView::Clear() {
    if (m_Texture != 0 && LockContext()) {
        const GLuint t = m_Texture;
        glDeleteTextures(1, &t);
    }
    // The name is dropped in either case, so it cannot be used in a later parent's context.
    m_Texture = 0;
}

void GLVideoView::Cleanup() {
    Clear();
    if (LockContext()) {
        // The texture is 0 by now, so this just blanks the view.
        DrawRect();
    }
}

void GLVideoView::UpdateImageDestinationRect(double width, double height) {
    m_DestRect =
        PlaceVideoPicture(m_LetterBoxMode, m_ImageWidth, m_ImageHeight, width, height, m_DestRect);
}

}  // namespace zor::medialib
