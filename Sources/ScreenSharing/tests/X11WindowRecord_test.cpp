/*
 * Checks how raw window properties become a window record, how an icon is chosen from a list of
 * icons, and how a slide show is recognised among windows. No X server is involved: small helpers
 * build the property values, with made-up atom numbers, and hand them to BuildRecord and
 * NearestIcon. The slide show test instead carries one state through several calls, because each
 * SlideShowCheck both reads and updates it.
 */
#include "ScreenSharing/X11WindowRecord.h"

#include <gtest/gtest.h>

#include "ScreenSharing/HVNPPointWindowsObserver.h"

namespace orvo::x11 {
namespace {

// The numbers only have to differ from each other. The atoms used below but not set here, string,
// atom and cardinal, keep the values WindowAtoms gives them.
WindowAtoms Atoms() {
    WindowAtoms a;
    a.utf8String = 300;
    a.netWmName = 301;
    a.typeNormal = 303;
    a.typeDialog = 304;
    a.stateHidden = 305;
    return a;
}

// A property of 8-bit items: the bytes are filled and the list of numbers stays empty. Items() is
// the counterpart for 32-bit ones.
PropertyValue Text(unsigned long type, std::string bytes) {
    return PropertyValue{type, 8, std::move(bytes), {}, false};
}

PropertyValue Items(unsigned long type, std::vector<std::uint32_t> items) {
    return PropertyValue{type, 32, {}, std::move(items), false};
}

TEST(X11WindowRecord, TitleIsNetWmNameElseWmNameAsValidUtf8) {
    const WindowAtoms a = Atoms();
    // An empty _NET_WM_NAME, or one not typed as UTF-8, does not count; WM_NAME is used if there
    // is one, otherwise there is no title. In the row of bad bytes each byte that fits no valid
    // sequence gives one U+FFFD: one for C3, three for ED A0 80, two for C0 80.
    struct Case {
        std::optional<PropertyValue> netWmName, wmName;
        std::optional<std::string> title;
    } cases[] = {
        {Text(a.utf8String, "Deck \xE2\x80\x93 1"), Text(a.string, "old"), "Deck \xE2\x80\x93 1"},
        {std::nullopt, Text(a.string, "caf\xE9"), "caf\xC3\xA9"},  // Latin-1
        {Text(a.utf8String, ""), Text(a.string, "wm"), "wm"},
        // Invalid sequences, a surrogate, an overlong NUL; a NUL ends it.
        {Text(a.utf8String, "a\xC3(b\xED\xA0\x80\xC0\x80z\0tail"), std::nullopt,
         "a\xEF\xBF\xBD(b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz"},
        {Text(a.string, "not utf8 typed"), std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        WindowProperties p;
        p.netWmName = c.netWmName;
        p.wmName = c.wmName;
        EXPECT_EQ(BuildRecord(p, a).title, c.title);
    }
}

TEST(X11WindowRecord, OwnerClassTypeStateAndAlpha) {
    const WindowAtoms a = Atoms();
    // WM_CLASS holds the instance and the class, separated by a NUL, and the second is wanted. The
    // explicit lengths keep the NULs in the strings: 5 + 1 + 20 + 1 = 27 for the first row.
    struct Case {
        std::string wmClass;
        std::string className;
    } classes[] = {
        {std::string("xterm\0Microsoft PowerPoint\0", 27), "Microsoft PowerPoint"},
        {std::string("xterm\0XTerm", 11), "XTerm"},  // without its last NUL
        {"xterm", ""},                               // without any
        {std::string("\0", 1), ""},
    };
    for (const Case& c : classes) {
        WindowProperties p;
        p.wmClass = Text(a.string, c.wmClass);
        EXPECT_EQ(BuildRecord(p, a).className, c.className);
    }
    // A window without a type counts as normal. With several types the first decides: 999 comes
    // before typeNormal in the last row, and the result is false.
    struct TypeCase {
        std::optional<std::vector<std::uint32_t>> type;
        bool normal;
    } types[] = {{std::nullopt, true},
                 {std::vector<std::uint32_t>{a.typeNormal}, true},
                 {std::vector<std::uint32_t>{a.typeDialog}, true},
                 {std::vector<std::uint32_t>{999, a.typeNormal}, false}};
    for (const TypeCase& c : types) {
        WindowProperties p;
        if (c.type) {
            p.windowType = Items(a.atom, *c.type);
        }
        EXPECT_EQ(BuildRecord(p, a).normalType, c.normal);
    }
    WindowProperties p;
    // The hidden atom is second in the list, so the whole list has to be searched and not just its
    // first item.
    p.state = Items(a.atom, {1, a.stateHidden});
    p.opacity = Items(a.cardinal, {0x7FFFFFFF});
    p.netWmPid = Items(a.cardinal, {4242});
    WindowRecord r = BuildRecord(p, a);
    EXPECT_TRUE(r.hidden);
    // 0x7FFFFFFF / 0xFFFFFFFF is about 1.2e-10 short of one half, within the tolerance of 1e-9.
    EXPECT_NEAR(r.alpha, 0.5, 1e-9);
    EXPECT_EQ(r.pid, 4242);
    // Without an opacity property the window is fully opaque.
    EXPECT_EQ(BuildRecord({}, a).alpha, 1.0);
}

std::vector<std::uint32_t> Icon(std::uint32_t w, std::uint32_t h, std::uint32_t pixel) {
    std::vector<std::uint32_t> v{w, h};
    v.insert(v.end(), std::size_t(w) * h, pixel);
    return v;
}

std::vector<std::uint32_t> Join(std::initializer_list<std::vector<std::uint32_t>> parts) {
    std::vector<std::uint32_t> all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

TEST(X11WindowRecord, IconNearest64AndBadIconsDropped) {
    // The header promises 64 x 64 = 4096 pixels, but only 4095 follow.
    auto truncated = Icon(64, 64, 7);
    truncated.pop_back();
    // Distance is measured from 64: 48 is 16 away, while 16 and 128 are 48 and 64 away. For the
    // absurd size, width times height would wrap to 1 in 32 bits, and the three items after it
    // would then pass for enough pixels.
    struct Case {
        const char* what;
        std::vector<std::uint32_t> items;
        int side;  // 0: none
        std::uint32_t pixel;
    } cases[] = {
        {"16, 48, 128: 48", Join({Icon(16, 16, 1), Icon(48, 48, 2), Icon(128, 128, 3)}), 48, 2},
        {"tie 32 / 96: the larger", Join({Icon(32, 32, 1), Icon(96, 96, 2)}), 96, 2},
        {"exact", Join({Icon(128, 128, 1), Icon(64, 64, 2)}), 64, 2},
        {"truncated last ends the list", Join({Icon(16, 16, 1), truncated}), 16, 1},
        {"truncated alone", truncated, 0, 0},
        {"absurd size", {0xFFFFFFFF, 0xFFFFFFFF, 1, 2, 3}, 0, 0},
        {"past the side limit", {2000, 1, 5}, 0, 0},
        {"zero width", {0, 5}, 0, 0},
        {"size without pixels", {4}, 0, 0},
    };
    for (const Case& c : cases) {
        auto icon = NearestIcon(c.items);
        ASSERT_EQ(icon.has_value(), c.side != 0) << c.what;
        if (icon) {
            EXPECT_EQ(icon->width, c.side) << c.what;
            EXPECT_EQ(icon->argb.size(), std::size_t(c.side) * c.side) << c.what;
            // Each icon is filled with a single value, so the first pixel tells which icon of the
            // list was chosen.
            EXPECT_EQ(icon->argb.front(), c.pixel) << c.what;
        }
    }
}

}  // namespace
}  // namespace orvo::x11

namespace orvo {
namespace {

TEST(SlideShowCheck, FollowsByTitleAndReportsOneShowOnly) {
    const std::string program = HVNPPointWindowsObserver::kOwnerName;
    // Window 10 is the one being followed, and -1 means that no show is running.
    SlideShowState state;
    state.winNumber = 10;
    state.presentationWinNumber = -1;
    std::int64_t number = 0;
    std::vector<SlideShowWindow> windows{{10, program, 1.0, "Deck"}, {11, "XTerm", 1.0, "x"}};
    // With no show among the windows the call still learns the title of window 10. The rows below
    // need that title, as a show is matched by it.
    EXPECT_EQ(SlideShowCheck(state, windows, number), SlideShowEvent::None);
    EXPECT_EQ(state.winTitle, QStringLiteral("Deck"));
    struct Case {
        const char* what;
        std::vector<SlideShowWindow> extra;
        SlideShowEvent event;
    } cases[] = {
        {"letter case and diacritics", {{20, program, 1.0, "POWERPOINT SLIDE SHOW - [d\xC3\xA9" "ck]"}},
         SlideShowEvent::Started},
        {"alpha below 1", {{20, program, 0.99, "PowerPoint Slide Show - Deck"}},
         SlideShowEvent::None},
        {"another program", {{20, "Impress", 1.0, "PowerPoint Slide Show - Deck"}},
         SlideShowEvent::None},
        {"another deck", {{20, program, 1.0, "PowerPoint Slide Show - Other"}},
         SlideShowEvent::None},
        {"two at once",
         {{20, program, 1.0, "PowerPoint Slide Show - Deck"},
          {21, program, 1.0, "PowerPoint Slide Show - Deck (2)"}},
         SlideShowEvent::None},
    };
    for (const Case& c : cases) {
        // Each row starts from a copy, so the show found in the first row is not already running
        // in the next.
        SlideShowState s = state;
        auto all = windows;
        all.insert(all.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(SlideShowCheck(s, all, number), c.event) << c.what;
    }
    // Renumbered presentation window: followed by its title.
    windows = {{12, program, 1.0, "Deck"}, {30, program, 1.0, "PowerPoint Slide Show - Deck"}};
    // Window 10 is gone, so the window of the same program titled "Deck" takes its place:
    // winNumber becomes 12. The same call finds the show in window 30.
    ASSERT_EQ(SlideShowCheck(state, windows, number), SlideShowEvent::Started);
    EXPECT_EQ(number, 30);
    EXPECT_EQ(state.winNumber, 12);
    // The same list again reports nothing, because the show is already known.
    EXPECT_EQ(SlideShowCheck(state, windows, number), SlideShowEvent::None);
    windows.pop_back();
    ASSERT_EQ(SlideShowCheck(state, windows, number), SlideShowEvent::Stopped);
    // Stopping reports the number of the window that has gone, 30, and only then is the state back
    // to -1.
    EXPECT_EQ(number, 30);
    EXPECT_EQ(state.presentationWinNumber, -1);
}

}  // namespace
}  // namespace orvo
