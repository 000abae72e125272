// The texts a screen's visible controls draw, where they draw them and the
// box each control gives them, for checking that every text is whole (or
// cut with an ellipsis) inside its box and that no two texts overlap.
// Labels (plain, rich, wrapped, eliding), push buttons, check boxes, radio
// buttons, the flat and bevel buttons; combo boxes and text fields, which
// scroll or cut their own text, are left out.
#pragma once

#include <gtest/gtest.h>

#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVector>
#include <QWidget>

namespace orvo::test {

struct ShownText {
    QPointer<const QWidget> control;
    // What it draws (an eliding control's cut text).
    QString text;
    // In the root's coordinates: the box the control draws into (it clips
    // there), and the rectangle the drawn text covers.
    QRectF box;
    QRectF drawn;
    // Where the control's ancestors up to the root let it show.
    QRectF visible = {};
};

// The texts of the controls under `root` that show on it.
QVector<ShownText> shownTexts(const QWidget& root);

// Each text inside its box and, across, inside what
// its ancestors show (up and down they may scroll it away), and no two
// texts' rectangles overlapping; the failure names each fault.
::testing::AssertionResult textsFitApart(const QVector<ShownText>& texts);

}  // namespace orvo::test
