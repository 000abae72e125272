// The call screens' artwork is compiled into the module and found by name.
#include <gtest/gtest.h>

#include <QIcon>

#include "UIControls/PlatformHelpers.h"

namespace orvo {
namespace {

// Looks up each artwork name through hvnImageNamed() and requires a pixmap that can be drawn from
// it. An image that is renamed or left out of the resources fails here by name instead of leaving
// an empty button on screen.
TEST(CallImages, EachIsFoundByName) {
    // The layout and side-by-side buttons are listed as pairs of Normal and Pressed, while
    // btn_Devices is listed with Normal alone. A new image is covered once its name is added here.
    for (const char* name : {"audio_on_icon",
                             "audio_off_icon",
                             "recording_pause_icon",
                             "recording_resume_icon",
                             "recording_stop_icon",
                             "rating_star_inactive",
                             "rating_star_active",
                             "network_good",
                             "network_poor",
                             "network_bad",
                             "mini_hangup_icon",
                             "mini_microphone_on_icon",
                             "mini_microphone_off_icon",
                             "mini_speaker_on_icon",
                             "mini_speaker_off_icon",
                             "mini_camera_on_icon",
                             "mini_camera_off_icon",
                             "btn_LayoutAuto_Normal",
                             "btn_LayoutAuto_Pressed",
                             "btn_LayoutSingle_Normal",
                             "btn_LayoutSingle_Pressed",
                             "btn_LayoutTwoByTwo_Normal",
                             "btn_LayoutTwoByTwo_Pressed",
                             "btn_LayoutOnePlusFive_Normal",
                             "btn_LayoutOnePlusFive_Pressed",
                             "btn_LayoutOneWithThreeBelow_Normal",
                             "btn_LayoutOneWithThreeBelow_Pressed",
                             "btn_LayoutGrid_Normal",
                             "btn_LayoutGrid_Pressed",
                             "btn_Devices_Normal",
                             "btn_SideBySideOn_Normal",
                             "btn_SideBySideOn_Pressed",
                             "btn_SideBySideOff_Normal",
                             "btn_SideBySideOff_Pressed"}) {
        // Asks for a 20 by 20 pixmap rather than testing the icon, because a QIcon made from a
        // file name is not null even if the file cannot be read. EXPECT lets the loop go on, so
        // one run reports every missing name.
        EXPECT_FALSE(hvnImageNamed(QString::fromLatin1(name)).pixmap(QSize(20, 20)).isNull())
            << name;
    }
}

}  // namespace
}  // namespace orvo
