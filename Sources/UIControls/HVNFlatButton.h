// The application's flat button: title, icon and border colours for the
// normal and the pressed state, a border width and a corner radius, drawn
// by a style sheet made of them.
#pragma once

#include <QColor>
#include <QPushButton>

namespace orvo {

class HVNFlatButton : public QPushButton {
    Q_OBJECT

public:
    explicit HVNFlatButton(QWidget* parent = nullptr);

    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& color);
    QColor activeBackgroundColor() const { return activeBackgroundColor_; }
    void setActiveBackgroundColor(const QColor& color);
    QColor textColor() const { return textColor_; }
    void setTextColor(const QColor& color);
    QColor activeTextColor() const { return activeTextColor_; }
    void setActiveTextColor(const QColor& color);
    QColor iconColor() const { return iconColor_; }
    void setIconColor(const QColor& color);
    QColor activeIconColor() const { return activeIconColor_; }
    void setActiveIconColor(const QColor& color);
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color);
    QColor activeBorderColor() const { return activeBorderColor_; }
    void setActiveBorderColor(const QColor& color);
    int borderWidth() const { return borderWidth_; }
    void setBorderWidth(int width);
    int cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(int radius);
    // The image beside the title rather than at the button's edge.
    bool imageHugsTitle() const { return imageHugsTitle_; }
    void setImageHugsTitle(bool hugs);

private:
    void restyle();

    QColor backgroundColor_;
    QColor activeBackgroundColor_;
    QColor textColor_;
    QColor activeTextColor_;
    QColor iconColor_;
    QColor activeIconColor_;
    QColor borderColor_;
    QColor activeBorderColor_;
    int borderWidth_ = 0;
    int cornerRadius_ = 0;
    bool imageHugsTitle_ = false;
};

}  // namespace orvo
