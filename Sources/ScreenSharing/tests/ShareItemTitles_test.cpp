/*
 * Checks how the titles of windows and displays to share are built and sorted, over a small
 * catalog of its own so that the expected text does not depend on real translations.
 */
#include "ScreenSharing/ShareItemTitles.h"

#include <gtest/gtest.h>

#include "ScopedCatalog.h"

namespace orvo {
namespace {

TEST(ShareItemTitles, WindowAndDisplayTitles) {
    test::ScopedCatalog catalog({{QStringLiteral("Share_Screen_Window_Restricted_Title"),
                                  QStringLiteral("hidden")},
                                 {QStringLiteral("MacOS_ShareMonitor_MaskFormat"),
                                  QStringLiteral("Display %1")}});
    // Without a window title the restricted text takes its place; without an owner the whole title
    // is empty.
    struct Case {
        QString owner, window, title;
    } cases[] = {
        {QStringLiteral("XTerm"), QStringLiteral("bash"), QStringLiteral("XTerm - bash")},
        {QStringLiteral("Mail"), QString(), QStringLiteral("Mail (hidden)")},
        {QString(), QStringLiteral("bash"), QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(appTitleWithAppName(c.owner, c.window), c.title);
    }
    // The index counts from 0, the number shown from 1.
    EXPECT_EQ(displayItemTitle(0, false), QStringLiteral("Display 1"));
    EXPECT_EQ(displayItemTitle(1, false), QStringLiteral("Display 2"));
    EXPECT_EQ(displayItemTitle(1, true), QStringLiteral("Display 2 (hidden)"));
    std::vector<QString> titles{QStringLiteral("alpha - B"), QStringLiteral("Zoo - A")};
    // Upper case sorts before lower case: Z is 0x5A and a is 0x61.
    sortByTitle(titles);
    EXPECT_EQ(titles, (std::vector<QString>{QStringLiteral("Zoo - A"), QStringLiteral("alpha - B")}));
}

}  // namespace
}  // namespace orvo
