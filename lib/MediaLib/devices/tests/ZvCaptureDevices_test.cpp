#include "zor/medialib/ZvAreaCaptureDevice.h"
#include "zor/medialib/ZvMonitorCaptureDevice.h"
#include "zor/medialib/ZvWindowCaptureDevice.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(ZvCaptureDevices, NamesAndIds) {
    struct Row {
        std::shared_ptr<ZvMediaDevice> device;
        std::string id, name;
        int sourceType;
    };
    const auto A = ZvDevice::AUDIO_CAPTURE;  // the category given is ignored
    const std::vector<Row> rows = {
        {std::make_shared<ZvMonitorCaptureDevice>(A, 1), "C04EC34E-11C8-4032-B11D-CA2F07C8FB91",
         "Monitor Capture Device, #1", 3},
        {std::make_shared<ZvMonitorCaptureDevice>(A, 2), "C04EC34E-11C8-4032-B11D-CA2F07C8FB91",
         "Monitor Capture Device, #2", 3},
        {std::make_shared<ZvMonitorCaptureDevice>(A, -3), "C04EC34E-11C8-4032-B11D-CA2F07C8FB91",
         "Monitor Capture Device, #-3", 3},
        {std::make_shared<ZvWindowCaptureDevice>(A, 0x12345678),
         "0E3448B8-4747-4f9b-A6AA-4F78AA83E6EE", "Window Capture, 0x12345678", 4},
        {std::make_shared<ZvWindowCaptureDevice>(A, 255), "0E3448B8-4747-4f9b-A6AA-4F78AA83E6EE",
         "Window Capture, 0x000000ff", 4},
        {std::make_shared<ZvWindowCaptureDevice>(A, 0x1ABCDEF01),
         "0E3448B8-4747-4f9b-A6AA-4F78AA83E6EE", "Window Capture, 0xabcdef01", 4},
        {std::make_shared<ZvAreaCaptureDevice>(A), "{A99BD9A8-2ED0-4ffb-8A0C-3382BBD036B9}",
         "Area Capture Device", 5},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.device->GetUniqueId(), row.id);
        EXPECT_EQ(row.device->GetName(), row.name);
        EXPECT_EQ(row.device->GetSourceType(), row.sourceType);
        EXPECT_EQ(row.device->GetCategory(), ZvDevice::VIDEO_CAPTURE);
    }
}

TEST(ZvCaptureDevices, EqualityComparesTheSourceNotTheName) {
    const auto V = ZvDevice::VIDEO_CAPTURE;
    ZvMonitorCaptureDevice m1(V, 1), m1b(V, 1), m2(V, 2);
    EXPECT_TRUE(m1.isEqual(&m1b));
    EXPECT_FALSE(m1.isEqual(&m2));
    EXPECT_FALSE(m1.isEqual(nullptr));
    EXPECT_EQ(m1.GetMonitorNumber(), 1);

    ZvWindowCaptureDevice w(V, 1), wb(V, 1), w2(V, 0x100000001);
    EXPECT_TRUE(w.isEqual(&wb));
    EXPECT_FALSE(w.isEqual(&w2));  // same name, other window
    EXPECT_EQ(w.GetName(), w2.GetName());
    EXPECT_FALSE(w.isEqual(&m1));  // same number, other class
    EXPECT_FALSE(m1.isEqual(&w));

    ZvAreaCaptureDevice a(V), b(V);
    EXPECT_EQ(a.GetAreaData().width, 0);
    EXPECT_TRUE(a.isEqual(&b));
    a.SetAreaData({10, 20, 300, 200, 0x42});
    b.SetAreaData({10, 20, 300, 200, 0x99});
    EXPECT_TRUE(a.isEqual(&b));  // the anchor window is not compared
    EXPECT_EQ(b.GetAreaData().window, 0x99);
    for (auto area : std::vector<zor::medialib::AreaCaptureData>{{11, 20, 300, 200, 0x42},
                                                                 {10, 21, 300, 200, 0x42},
                                                                 {10, 20, 301, 200, 0x42},
                                                                 {10, 20, 300, 201, 0x42}}) {
        b.SetAreaData(area);
        EXPECT_FALSE(a.isEqual(&b));
    }
    // A plain device with the same identity is not the pseudo-device.
    ZvMediaDevice plain(V, ZvMediaDevice::SOURCE_AREA_CAPTURE);
    plain.SetUniqueId(a.GetUniqueId());
    plain.SetName(a.GetName());
    EXPECT_FALSE(a.isEqual(&plain));
}

}  // namespace
