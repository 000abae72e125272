// A container for call video: a primary area, a secondary one sharing the
// width in dual-video mode, and a picture-in-picture view the host places.
// Its content comes from the form ZVVideoView.ui. Frames the host hands it
// (QImage) fill their area keeping their proportions, cropping the rest.
#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <mutex>

#include "ZVControls/ZVControlsExport.h"

namespace zvcontrols {

class ZVAspectFillImageView;

class ZVCONTROLS_EXPORT ZVVideoView : public QWidget {
    Q_OBJECT

public:
    explicit ZVVideoView(QWidget* parent = nullptr);
    // The picture-in-picture view goes with the view unless the host has
    // given it a parent.
    ~ZVVideoView() override;

    bool isDualVideo() const { return dualVideo_; }
    // Stores the flag and always applies the layout again.
    void setDualVideo(bool dualVideo);
    // Single: the secondary area hidden, the primary's leading margin 0;
    // dual: both shown, the primary's leading and the secondary's trailing
    // margin half the view's width.
    void setupVideoViews();

    bool showPipView() const;
    // Serialised by the view's lock; a call from another thread is carried
    // out on the view's thread (widgets belong to it).
    void setShowPipView(bool show);
    QSize pipSize() const { return pipSize_; }
    // Stores the size, gives the picture-in-picture view that size at (0, 0)
    // and hides it.
    void setPipSize(const QSize& size);

    QWidget* videoViewPrimary() const { return primaryVideoView_; }
    QWidget* videoViewSecondary() const { return secondaryVideoView_; }
    QWidget* pipView() const { return pipView_; }
    QWidget* contentView() const { return contentView_; }
    double primaryLeadingMargin() const { return primaryLeading_; }
    double secondaryTrailingMargin() const { return secondaryTrailing_; }

    // The latest frame of each area; a null image clears it.
    void setPrimaryFrame(const QImage& frame);
    void setSecondaryFrame(const QImage& frame);
    void setPipFrame(const QImage& frame);

    // New top-level views of the form, in the file's order; the caller owns
    // them. The view's own outlets stay with its content.
    QList<QWidget*> loadViewsFromNib();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The outlets are bound to the loaded views at set-up only.
    QList<QWidget*> loadForm(bool bindOutlets);
    void layoutContent();
    void showFrame(QWidget* area, const QImage& frame);

    QPointer<QWidget> contentView_;
    QPointer<QWidget> pipView_;
    QPointer<QWidget> primaryVideoView_;
    QPointer<QWidget> secondaryVideoView_;
    double primaryLeading_ = 0;
    double secondaryTrailing_ = 0;
    bool dualVideo_ = false;
    QSize pipSize_{0, 0};
    std::mutex pipLock_;
};

}  // namespace zvcontrols
