// Tooltips of text from outside: what pops up is the text as it came, and a
// picture named in it is never opened.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "MarkupProbe.h"
#include "UIControls/PlainText.h"

namespace orvo {
namespace {

TEST(PlainText, ATooltipShowsTheTextAsItCame) {
    test::MarkupProbe probe;
    ASSERT_TRUE(probe.ok());
    const struct {
        const char* what;
        QString text;
    } rows[] = {
        {"words", QStringLiteral("Bob Stone")},
        {"an ampersand", QStringLiteral("Tom & Jerry")},
        {"an entity", QStringLiteral("Tom &amp; Jerry")},
        {"a less-than entity", QStringLiteral("1 &lt; 2")},
        {"tags", QStringLiteral("<b>Bob</b> <i>Stone</i>")},
        {"a picture, bold and a link", probe.text()},
        {"two lines", QStringLiteral("first <b>line</b>\nsecond")},
    };
    QWidget widget;
    widget.resize(200, 40);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        widget.setToolTip(plainToolTip(row.text));
        EXPECT_EQ(test::shownToolTip(widget).toStdString(), row.text.toStdString());
    }
    EXPECT_FALSE(probe.pictureOpened());
    EXPECT_TRUE(plainToolTip(QString()).isEmpty());
}

}  // namespace
}  // namespace orvo
