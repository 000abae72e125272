// The "connecting" panel: a background image, a logo lifted above the
// centre, two text lines and a bar that advances with the call's
// connection state. Its content comes from the form ZVConnectionProgressView.ui.
#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QMarginsF>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <optional>

#include "ZVControls/ZVControlsExport.h"

#include <QLabel>
#include <QProgressBar>

namespace zvcontrols {

enum ZVConnectionProgressViewState : unsigned {
    ZVConnectionProgressViewActiveState = 1,
    ZVConnectionProgressViewDialingState = 2,
    ZVConnectionProgressViewRingingState = 4,
    ZVConnectionProgressViewHoldState = 8,
    ZVConnectionProgressViewRemoteHoldState = 10,
    ZVConnectionProgressViewPreparingState = 12,
    ZVConnectionProgressViewInvitingState = 14,
};

// The key of a state code; none for a code outside the table.
ZVCONTROLS_EXPORT std::optional<QString> zvConnectionProgressViewStateToString(unsigned state);

class ZVCONTROLS_EXPORT ZVConnectionProgressView : public QWidget {
    Q_OBJECT

public:
    // State key -> bar value.
    using ValueTable = QHash<QString, QVariant>;

    explicit ZVConnectionProgressView(QWidget* parent = nullptr);
    ~ZVConnectionProgressView() override;

    unsigned state() const { return state_; }
    // A new code is stored; the bar takes the value its key has in the
    // table, when it has one.
    void setState(unsigned state);

    const ValueTable& progressValueForState() const { return valueForState_; }
    void setProgressValueForState(const ValueTable& table) { valueForState_ = table; }

    QImage backImage() const;
    void setBackImage(const QImage& image);
    QImage logoImage() const;
    // Also places the logo at the image's size (setLogoFrame).
    void setLogoImage(const QImage& image);
    // Empty without a logo view.
    QRect logoFrame() const;
    // Centres a logo of the requested size horizontally, 50 above the
    // vertical centre; the requested origin is not used.
    void setLogoFrame(const QRect& frame);
    // The logo's margins to the view's edges: leading, top, trailing, bottom.
    QMarginsF logoMargins() const { return logoMargins_; }

    QString title1() const;
    void setTitle1(const QString& title);
    QString title2() const;
    void setTitle2(const QString& title);
    // The bar holds whole values from 0 to 100.
    double value() const;
    void setValue(double value);

    QLabel* label1() const { return label1_; }
    QLabel* label2() const { return label2_; }
    QLabel* logoView() const { return logoView_; }
    QProgressBar* progressIndicator() const { return progressIndicator_; }
    QWidget* contentView() const { return contentView_; }

    // New top-level views of the form, in the file's order; the caller owns
    // them. The view's own outlets stay with its content.
    QList<QWidget*> loadViewsFromNib();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The outlets are bound to the loaded views at set-up only.
    QList<QWidget*> loadForm(bool bindOutlets);
    void layoutContent();

    QPointer<QWidget> contentView_;
    QPointer<QLabel> backgroungView_;
    QPointer<QLabel> logoView_;
    QPointer<QLabel> label1_;
    QPointer<QLabel> label2_;
    QPointer<QProgressBar> progressIndicator_;
    QMarginsF logoMargins_;
    unsigned state_ = 0;
    ValueTable valueForState_;
};

}  // namespace zvcontrols
