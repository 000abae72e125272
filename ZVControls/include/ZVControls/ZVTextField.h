// Single-line text fields that keep a value of their own beside the text
// they show, colour the text by whether the value is valid, show "*" while
// a required value is missing, and know whether they are being edited.
// Typing changes what is shown, not the value: the owner passes the typed
// text in with setValue() to have it validated.
#pragma once

#include <QColor>
#include <QLineEdit>
#include <optional>

#include "ZVControls/ZVControlsExport.h"

namespace zvcontrols {

class ZVCONTROLS_EXPORT ZVTextField : public QLineEdit {
    Q_OBJECT

public:
    explicit ZVTextField(QWidget* parent = nullptr);

    const std::optional<QString>& value() const { return value_; }
    // The value, or an empty string without one.
    QString controlStringValue() const { return value_.value_or(QString()); }
    // Shows and keeps `s`; empty: shows "*" (required) or nothing, and
    // clears the value. Then recolours.
    void setControlStringValue(const QString& s);
    // As setControlStringValue() without touching what is shown.
    void setValue(const QString& s);
    bool isRequiredValue() const { return required_; }
    void setRequiredValue(bool required) { required_ = required; }

    QColor validColor() const;
    QColor invalidColor() const;
    void setValidColor(const QColor& c) { valid_ = c; }
    void setInvalidColor(const QColor& c) { invalid_ = c; }
    QColor textColor() const;
    void setTextColor(const QColor& c);

    virtual bool validateValue() const { return true; }
    // The field's own action, sent when editing ends or on Return.
    void action();

    bool isFirstResponder() const { return firstResponder_; }
    void setFirstResponder(bool editing) { firstResponder_ = editing; }
    bool isExpectingCurrentEditor() const { return expectingCurrentEditor_; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Editing began (the field took the focus) and ended.
    virtual void becameFirstResponder();
    virtual void textDidEndEditing();
    bool hasValue() const { return value_ && !value_->isEmpty(); }

private:
    void storeValue(const QString& s);
    void recolour();

    std::optional<QString> value_;
    bool required_ = true;
    bool firstResponder_ = false;
    bool expectingCurrentEditor_ = false;
    QColor valid_, invalid_;
};

class ZVCONTROLS_EXPORT ZVRegistrarTextField : public ZVTextField {
    Q_OBJECT

public:
    using ZVTextField::ZVTextField;
    bool validateValue() const override;
};

class ZVCONTROLS_EXPORT ZVSipUriTextField : public ZVTextField {
    Q_OBJECT

public:
    using ZVTextField::ZVTextField;
    bool validateValue() const override;
};

class ZVCONTROLS_EXPORT ZVUserNameTextField : public ZVTextField {
    Q_OBJECT

public:
    using ZVTextField::ZVTextField;
    bool validateValue() const override { return hasValue(); }
};

class ZVCONTROLS_EXPORT ZVEmailTextField : public ZVTextField {
    Q_OBJECT

public:
    using ZVTextField::ZVTextField;
    bool validateValue() const override;
};

// A borderless field with a 1-high underline along its bottom: the state
// colour at rest, the enter colour under the pointer, the edit colour while
// editing.
class ZVCONTROLS_EXPORT ZVUnderlinedTextField : public ZVTextField {
    Q_OBJECT

public:
    explicit ZVUnderlinedTextField(QWidget* parent = nullptr);

    QColor stateColor() const;
    QColor enterColor() const;
    QColor editColor() const;
    void setStateColor(const QColor& c) { state_ = c; }
    void setEnterColor(const QColor& c) { enter_ = c; }
    void setEditColor(const QColor& c) { edit_ = c; }
    // Stored only; the next paint shows it.
    void setUnderlineColor(const QColor& c) { underline_ = c; }
    std::optional<QColor> underlineColor() const { return underline_; }
    QColor originalBackgroundColor() const { return originalBackground_; }
    void setOriginalBackgroundColor(const QColor& c) { originalBackground_ = c; }
    void setup();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void becameFirstResponder() override;
    void textDidEndEditing() override;

private:
    QColor state_, enter_, edit_;
    std::optional<QColor> underline_;
    QColor originalBackground_;
};

}  // namespace zvcontrols
