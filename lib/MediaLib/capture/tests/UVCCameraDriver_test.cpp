/*
 * Checks a USB camera driver against scripted devices: a fake set of operations that holds
 * prepared answers and records requests, a temporary sysfs tree, and a capture file decoded by
 * tshark. Descriptor bytes from a builder go through the parser to give formats, frame rates and
 * the extension unit. In the control tests the fake and the test share one state object: answers
 * are placed first, the driver runs, then the recorded requests are compared byte by byte. The
 * version that the camera reports selects the record layouts, with a 42 byte probe for 0x0087 and
 * 46 bytes for the other versions tried.
 */
#include "zor/medialib/UVCCameraDriver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "FakeUvcCamera.h"
#include "TestFiles.h"
#include "zor/medialib/CaptureException.h"
#include "zor/medialib/DualStreamCaptureBase.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/UVCDescriptors.h"

namespace zor::medialib {
namespace {

using test::FakeUvcOps;
using test::UvcBytes;
using test::UvcDescriptorBuilder;
using B = UvcDescriptorBuilder;

// Byte i holds 0xA0 + i, so a byte that the driver left alone shows its own offset in the record
// sent: 0xA8 at offset 8 is untouched. The values stay distinct for 96 bytes, more than the 46 of
// the longest record here.
UvcBytes Pattern(std::size_t n) {
    UvcBytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(0xA0 + i);
    return b;
}

// Numbers are stored low byte first, so version 0x0100 is answered as {0x00, 0x01}. The probe
// length has to fit the version, because the driver refuses a mismatch; the bit rate record
// likewise has 12 bytes for 0x0087 and 10 otherwise. With unit false the descriptors lack the
// extension unit.
std::shared_ptr<FakeUvcOps::State> CameraState(std::uint16_t version, bool unit = true) {
    auto s = std::make_shared<FakeUvcOps::State>();
    s->descriptors = B::Camera(unit);
    const std::uint8_t probeLength = version == uvcx::kVersion086 ? 42 : 46;
    s->answers[{uvcx::GET_LEN, uvcx::VERSION}] = {2, 0};
    s->answers[{uvcx::GET_CUR, uvcx::VERSION}] = {static_cast<std::uint8_t>(version),
                                                  static_cast<std::uint8_t>(version >> 8)};
    s->answers[{uvcx::GET_LEN, uvcx::PROBE}] = {probeLength, 0};
    s->answers[{uvcx::GET_CUR, uvcx::PROBE}] = Pattern(probeLength);
    s->answers[{uvcx::GET_MAX, uvcx::PROBE}] = Pattern(probeLength);
    s->answers[{uvcx::GET_CUR, uvcx::BITRATE_LAYERS}] = Pattern(version == 0x0087 ? 12 : 10);
    return s;
}

// The driver owns its operations, but their state is shared, so the test can change answers and
// read requests while the driver exists.
std::unique_ptr<UVCCameraDriver> Driver(const std::shared_ptr<FakeUvcOps::State>& s) {
    return std::make_unique<UVCCameraDriver>("046d", "082d", std::make_unique<FakeUvcOps>(s));
}

struct Request720p {
    Codec codec;
    H264GraphConfig config;
    Request720p(PayloadClass pc = PayloadClass::H264, std::uint32_t bitrate = 3000000) {
        codec.payload_class = pc;
        codec.bitrate = bitrate;
        config.resolution = {1280, 720};
        config.frame_rate = 30;
        // Points at the member of this same object, so the struct must stay where it was built: a
        // copy would still point at the codec of the original.
        config.codec = &codec;
        config.max_payload_size = 1200;
    }
};

TEST(UVCCameraDriver, ResolutionsFromDescriptors) {
    auto s = CameraState(0x0100);
    auto d = Driver(s);
    EXPECT_EQ(d->GetConfigurationsCount(), 1);
    // Rates come from intervals in 100 ns units: the longest gives the minimum, 10000000 / 1000000
    // = 10, and the shortest the maximum, 10000000 / 333333 = 30. The fixture has two 640x480
    // frames, which are merged into one entry.
    const AvailableCaptureResolutions expected = {{640, 480, 10, 30}, {1280, 720, 5, 30}};
    EXPECT_EQ(d->getResolutions(), expected);
}

// A frame with an unusable interval is left out as a whole, even when another of its intervals is
// good, while its format stays in the list. For the range 333333 to 2000000 the rates are 30 down
// to 5.
TEST(UVCCameraDriver, FrameDescriptorCases) {
    struct Case {
        const char* name;
        UvcBytes frame;
        bool listed;
        std::uint32_t min, max;
    };
    // The fixed part of a discrete frame is 26 bytes and each interval takes 4, so two need 34. A
    // length of 30 has room for one, although the descriptor still says two.
    UvcBytes cut = B::DiscreteFrame(7, 320, 240, {333333, 666666});
    cut[0] = 30;  // second interval lies beyond bLength
    // The three values of a continuous range end at byte 38. A length of 33 cuts through the
    // second of them, so the range may not be used.
    UvcBytes continuousCut = B::ContinuousFrame(7, 320, 240, 333333, 2000000, 1);
    continuousCut[0] = 33;
    const std::vector<Case> cases = {
        {"discrete", B::DiscreteFrame(7, 320, 240, {333333, 666666, 1000000}), true, 10, 30},
        {"continuous", B::ContinuousFrame(7, 320, 240, 333333, 2000000, 333333), true, 5, 30},
        {"25 fps only", B::DiscreteFrame(5, 320, 240, {400000}), true, 25, 25},
        {"zero interval", B::DiscreteFrame(7, 320, 240, {333333, 0}), false, 0, 0},
        {"zero continuous", B::ContinuousFrame(7, 320, 240, 0, 0, 0), false, 0, 0},
        {"interval past bLength", cut, false, 0, 0},
        {"continuous past bLength", continuousCut, false, 0, 0},
    };
    for (const auto& c : cases) {
        // Names the case in each failure message below, since the cases share the same checks.
        SCOPED_TRACE(c.name);
        UvcBytes body = B::Interface(1, 2);
        const auto header = B::InputHeader(1);
        body.insert(body.end(), header.begin(), header.end());
        const auto fmt = B::MjpegFormat(1, 1);
        body.insert(body.end(), fmt.begin(), fmt.end());
        body.insert(body.end(), c.frame.begin(), c.frame.end());
        const UvcBytes block = B::Configuration(body);
        UVCCameraConfiguration config;
        config.ParseConfiguration(block.data(), block.size());
        ASSERT_EQ(config.formats().size(), 1u);
        const auto& frames = config.formats()[0]->frames;
        ASSERT_EQ(frames.size(), c.listed ? 1u : 0u);
        if (c.listed) {
            EXPECT_EQ(frames[0]->min_frame_rate, static_cast<std::int32_t>(c.min));
            EXPECT_EQ(frames[0]->max_frame_rate, static_cast<std::int32_t>(c.max));
            EXPECT_EQ(frames[0]->width, 320);
            // The case with 400000 as its single interval must also give 333333 here, so the
            // default is read from its own field and not taken from the interval list.
            EXPECT_EQ(frames[0]->default_interval, 333333u);
        }
    }
}

// A length of 0 gives no distance to the next descriptor, so a walk that went on would stay on the
// same byte forever. What was read before it is kept: the 640x480 frame is listed, the 320x240
// frame behind it is not, although the format announces two frames.
TEST(UVCCameraDriver, ZeroLengthDescriptorEndsWalkWithFormatsSoFar) {
    UvcBytes body = B::Interface(1, 2);
    for (const auto& part :
         {B::InputHeader(1), B::MjpegFormat(1, 2), B::DiscreteFrame(7, 640, 480, {333333}),
          UvcBytes{0, 0x24, 7, 0}, B::DiscreteFrame(7, 320, 240, {333333})}) {
        body.insert(body.end(), part.begin(), part.end());
    }
    const UvcBytes block = B::Configuration(body);
    UVCCameraConfiguration config;
    config.ParseConfiguration(block.data(), block.size());
    ASSERT_EQ(config.formats().size(), 1u);
    ASSERT_EQ(config.formats()[0]->frames.size(), 1u);
    EXPECT_EQ(config.formats()[0]->frames[0]->width, 640);
}

// The unit is found by its GUID and not by its position or number. The test compares the driver's
// own lookup with the static versions, which take a list of descriptors, and both must give unit
// 3.
TEST(UVCCameraDriver, ExtensionUnitByGuid) {
    EXPECT_EQ(uvc_descriptors::GuidText(B::H264Guid().data()), kUvcH264Guid);
    auto with = Driver(CameraState(0x0100));
    EXPECT_TRUE(with->findH264GUID());
    EXPECT_EQ(with->getXuControlUnitID(), 3);
    const auto control = uvc_descriptors::ControlInterfaceDescriptors(B::Camera());
    EXPECT_TRUE(UVCCameraDriver::findH264GUID(control));
    EXPECT_EQ(UVCCameraDriver::getXuControlUnitID(control), 3);
    // A unit with a different GUID does not match: the result is 0, meaning no unit found, and not
    // that unit's number 9.
    EXPECT_EQ(UVCCameraDriver::getXuControlUnitID({B::ExtensionUnit(9, UvcBytes(16, 0))}), 0);

    auto s = CameraState(0x0100, false);
    auto without = Driver(s);
    EXPECT_FALSE(without->findH264GUID());
    EXPECT_EQ(without->getXuControlUnitID(), 0);
    Request720p r;
    // The three control calls need the unit number and must fail alike without it, with code 0
    // because no device call has failed.
    for (auto call : {std::function<void()>([&] { without->cameraProbe(r.config); }),
                      std::function<void()>([&] { without->setPictureTypeControl(); }),
                      std::function<void()>([&] { without->setBitRate(1000000); })}) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const CaptureException& e) {
            EXPECT_STREQ(e.GetDescription(), "Failed to find bUnitID");
            EXPECT_EQ(e.GetCode(), 0);
        }
    }
    // The check comes before the traffic: not one request may reach a camera that lacks the unit.
    EXPECT_TRUE(s->requests.empty());
}

TEST(UVCCameraDriver, Probe086Records) {
    auto s = CameraState(0x0087);
    auto d = Driver(s);
    Request720p r;
    d->cameraProbe(r.config);
    EXPECT_EQ(d->version(), 0x0087);
    // Fields are stored low byte first. Bytes 0 to 3 are 333333, the interval for 30 fps; 4 to 7
    // are 3000000, the bit rate; 12 to 15 are 1280 and 720; 16 and 17 are 9600, the payload limit
    // of 1200 bytes in bits. Values such as A8 to AB at offsets 8 to 11 are the camera's own and
    // must be sent back as they came.
    const UvcBytes expected = {0x15, 0x16, 0x05, 0x00, 0xC0, 0xC6, 0x2D, 0x00, 0xA8, 0xA9, 0xAA,
                               0xAB, 0x00, 0x05, 0xD0, 0x02, 0x80, 0x25, 0x01, 0x00, 0x00, 0x42,
                               0xE8, 0x03, 0xB8, 0xB9, 0xBA, 0xBB, 0x01, 0x01, 0x01, 0x01, 0x01,
                               0x03, 0x00, 0x00, 0x01, 0x00, 0x00, 0xC7, 0xC8, 0x00};
    EXPECT_EQ(s->Sent(uvcx::PROBE), expected);
    EXPECT_EQ(s->Sent(uvcx::COMMIT), expected);  // the camera's answer, unchanged
    EXPECT_TRUE(s->Sent(uvcx::ADVANCE_CONFIG).empty());
    // The whole probe, with its version, length, set and commit requests, runs within one open and
    // one close.
    EXPECT_EQ(s->opens, 1);
    EXPECT_EQ(s->closes, 1);

    d->setBitRate(3000000);
    // The first four bytes are 12000000, four times the rate asked for, and the next four are the
    // 3000000 itself. Bytes 8, 10 and 11 keep the camera's values.
    const UvcBytes bitrate = {0x00, 0x1B, 0xB7, 0x00, 0xC0, 0xC6,
                              0x2D, 0x00, 0xA8, 0x00, 0xAA, 0xAB};
    EXPECT_EQ(s->Sent(uvcx::BITRATE_LAYERS), bitrate);
    d->setPictureTypeControl();
    EXPECT_EQ(s->Sent(uvcx::PICTURE_TYPE), (UvcBytes{0x01, 0x00}));
}

TEST(UVCCameraDriver, Probe10Records) {
    auto s = CameraState(0x0100);
    auto d = Driver(s);
    d->SetCaptureFormat(1280, 720, 30);
    Request720p r;
    r.config.resolution = {640, 360};  // 1.0 takes the stored format
    d->cameraProbe(r.config);
    // Bytes 12 to 15 hold the stored 1280x720 and not the 640x360 of the request. The bit rate
    // asked for is 3000000, but bytes 4 to 7 carry 2000000 (80 84 1E 00). The bytes from offset 39
    // on keep the camera's values.
    const UvcBytes expected = {0x15, 0x16, 0x05, 0x00, 0x80, 0x84, 0x1E, 0x00, 0x00, 0x00,
                               0xAA, 0xAB, 0x00, 0x05, 0xD0, 0x02, 0x80, 0x25, 0x01, 0x00,
                               0x00, 0x42, 0x00, 0x00, 0xB8, 0xB9, 0xBA, 0xBB, 0x01, 0x01,
                               0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x01, 0x00, 0x00, 0xC7,
                               0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD};
    EXPECT_EQ(s->Sent(uvcx::PROBE), expected);
    EXPECT_EQ(s->Sent(uvcx::COMMIT), expected);
    EXPECT_EQ(s->Sent(uvcx::ADVANCE_CONFIG),
              (UvcBytes{0x00, 0x00, 0xE0, 0xA5, 0x01, 0x00, 0x1F, 0x00}));
    d->setBitRate(3000000);
    // This layout has 10 bytes, with two rates after the first two bytes. Both are 2000000 for a
    // request of 3000000, the same value as in the probe.
    EXPECT_EQ(s->Sent(uvcx::BITRATE_LAYERS),
              (UvcBytes{0x00, 0x00, 0x80, 0x84, 0x1E, 0x00, 0x80, 0x84, 0x1E, 0x00}));
    d->setPictureTypeControl();
    EXPECT_EQ(s->Sent(uvcx::PICTURE_TYPE), (UvcBytes{0x00, 0x00, 0x02, 0x00}));
    // Requests are addressed to the extension unit, so one with another number would reach a
    // different part of the camera.
    for (const auto& req : s->requests)
        EXPECT_EQ(req.unit, 3);
}

TEST(UVCCameraDriver, VersionSelectsLayout) {
    // 0x0086 keeps the 1.0 layouts: only 0x0087 selects the 0.86 records.
    for (std::uint16_t v : {0x0087, 0x0086, 0x0090, 0x0100, 0x0000}) {
        SCOPED_TRACE(v);
        auto s = CameraState(v);
        auto d = Driver(s);
        Request720p r;
        // The 46 byte layouts take size and rate from this stored format, so it is set before the
        // probe for each version.
        d->SetCaptureFormat(1280, 720, 25);
        d->cameraProbe(r.config);
        EXPECT_EQ(s->Sent(uvcx::PROBE).size(), v == 0x0087 ? 42u : 46u);
        EXPECT_EQ(s->Sent(uvcx::ADVANCE_CONFIG).empty(), v == 0x0087);
        const UvcBytes p = s->Sent(uvcx::PROBE);
        EXPECT_EQ(p[22] | p[23] << 8, v == 0x0087 ? 1000 : 0);  // I-frame period
    }
}

// Slicing is requested for the plain H264 class: 1200 bytes x 8 = 9600 bits with mode 1. The other
// two classes get 0 for both. A payload of 10000 bytes would need 80000 bits, more than 16 bits
// can hold, and is limited to 0xFFFF instead of wrapping to 14464.
TEST(UVCCameraDriver, SlicingAndRates) {
    struct Case {
        PayloadClass pc;
        std::uint32_t maxPayload;
        std::uint16_t units, mode;
    };
    for (const Case& c :
         {Case{PayloadClass::H264, 1200, 9600, 1}, Case{PayloadClass::H264_SVC, 1200, 0, 0},
          Case{PayloadClass::H264UC, 1200, 0, 0}, Case{PayloadClass::H264, 10000, 0xFFFF, 1}}) {
        uvcx::ProbeRequest r;
        r.payload_class = static_cast<std::uint8_t>(c.pc);
        r.max_payload_size = c.maxPayload;
        const auto p = uvcx::FillProbe10(UvcBytes(46, 0), r);
        EXPECT_EQ(p[16] | p[17] << 8, c.units);
        EXPECT_EQ(p[18] | p[19] << 8, c.mode);
    }
    // The interval is 10000000 / rate, cut to a whole number. A rate of 0 gives 0 instead of a
    // division by zero.
    EXPECT_EQ(uvcx::FrameInterval(30), 333333u);
    EXPECT_EQ(uvcx::FrameInterval(25), 400000u);
    EXPECT_EQ(uvcx::FrameInterval(0), 0u);
    UvcBytes rec(12, 0);
    uvcx::FillBitRate(rec, 0x0087, 0xFFFFFFF0u);  // 4 x rate saturates
    EXPECT_EQ(UvcBytes(rec.begin(), rec.begin() + 4), (UvcBytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

// Each case breaks one step of a probe that would otherwise succeed, and the text tells which step
// it was. The code is the negative result of the failed call; for a wrong probe length it is the
// length received, and for a wrong version length it is 0.
TEST(UVCCameraDriver, FailuresCloseAndThrow) {
    struct Case {
        const char* name;
        std::uint16_t version;
        std::function<void(FakeUvcOps::State&)> arrange;
        const char* text;
        std::int64_t code;
    };
    const std::vector<Case> cases = {
        {"1.0 length 42", 0x0100,
         [](auto& s) {
             s.answers[{uvcx::GET_LEN, uvcx::PROBE}] = {42, 0};
         },
         "Got wrong UVCX_VIDEO_CONFIG length", 42},
        {"0.86 length 46", 0x0087,
         [](auto& s) {
             s.answers[{uvcx::GET_LEN, uvcx::PROBE}] = {46, 0};
         },
         "Got wrong UVCX_VIDEO_CONFIG length", 46},
        {"version length", 0x0100,
         [](auto& s) {
             s.answers[{uvcx::GET_LEN, uvcx::VERSION}] = {4, 0};
         },
         "Failed to get appropriate length of UVCX_Version", 0},
        {"open", 0x0100, [](auto& s) { s.openResult = -13; }, "Failed to open device interface",
         -13},
        {"probe set", 0x0100,
         [](auto& s) {
             s.failures[{uvcx::SET_CUR, uvcx::PROBE}] = -5;
         },
         "Probing support for the H.264 configuration failed", -5},
        {"get max", 0x0100,
         [](auto& s) {
             s.failures[{uvcx::GET_MAX, uvcx::PROBE}] = -5;
         },
         "Failed to Get max device capabilities of UVCX_VIDEO_CONFIG", -5},
        {"commit", 0x0087,
         [](auto& s) {
             s.failures[{uvcx::SET_CUR, uvcx::COMMIT}] = -32;
         },
         "Could not set the \"dual stream\" capabilities on the camera", -32},
        {"advanced", 0x0100,
         [](auto& s) {
             s.failures[{uvcx::GET_CUR, uvcx::ADVANCE_CONFIG}] = -71;
         },
         "Retrieving the H.264 configuration failed", -71},
        {"close", 0x0100, [](auto& s) { s.closeResult = -9; }, "Failed to close device interface",
         -9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = CameraState(c.version);
        // The breakage is set up before the driver is built, so it applies from the first request
        // on.
        c.arrange(*s);
        auto d = Driver(s);
        Request720p r;
        try {
            d->cameraProbe(r.config);
            ADD_FAILURE() << "no exception";
        } catch (const CaptureException& e) {
            EXPECT_STREQ(e.GetDescription(), c.text);
            EXPECT_EQ(e.GetCode(), c.code);
        }
        EXPECT_EQ(s->closes, s->opens);  // every open is closed again
    }
}

// The two ids are parsed as hexadecimal text. Text without a digit, or an empty one, is an invalid
// argument. Nine digits are too large and must be refused rather than cut down to an id that could
// match another device.
TEST(UVCCameraDriver, ConstructorFailures) {
    auto s = std::make_shared<FakeUvcOps::State>();
    EXPECT_THROW(UVCCameraDriver("xyz", "1", std::make_unique<FakeUvcOps>(s)),
                 std::invalid_argument);
    EXPECT_THROW(UVCCameraDriver("1", "", std::make_unique<FakeUvcOps>(s)), std::invalid_argument);
    EXPECT_THROW(UVCCameraDriver("fffffffff", "1", std::make_unique<FakeUvcOps>(s)),
                 std::out_of_range);
    // With valid ids there are two more ways to fail: no matching device, with code 0, and a
    // device without its control interface, with a code of its own.
    s->found = false;
    try {
        UVCCameraDriver d("046d", "082d", std::make_unique<FakeUvcOps>(s));
        ADD_FAILURE();
    } catch (const UVCCameraDriver::UVCCameraDriverException& e) {
        EXPECT_STREQ(e.what(), "Could not find matching usb device");
        EXPECT_EQ(e.code(), 0u);
    }
    s->found = true;
    s->control = false;
    try {
        UVCCameraDriver d("046d", "082d", std::make_unique<FakeUvcOps>(s));
        ADD_FAILURE();
    } catch (const UVCCameraDriver::UVCCameraDriverException& e) {
        EXPECT_STREQ(e.what(), "Failed to get InterfaceInterface");
        EXPECT_EQ(e.code(), 0xE00002BCu);
    }
}

// The real operations over a sysfs tree in a folder: the device by vendor and
// product, its descriptors file, its node (missing here, so the open fails).
TEST(UVCCameraDriver, SysfsTreeOps) {
    zor::test::TempDir dir;
    const std::string dev = "sys/bus/usb/devices/";
    // The id files end in a newline, as in the real sysfs, which must not disturb the comparison.
    // This first device has other ids and has to be passed over.
    dir.Write(dev + "1-1/idVendor", "1d6b\n");
    dir.Write(dev + "1-1/idProduct", "0002\n");
    dir.Write(dev + "1-2/idVendor", "046d\n");
    dir.Write(dev + "1-2/idProduct", "082d\n");
    const UvcBytes raw = B::Camera();
    // Built from iterators because the descriptors contain zero bytes, at which a plain C string
    // would end.
    dir.Write(dev + "1-2/descriptors", std::string(raw.begin(), raw.end()));
    dir.MakeDirectory(dev + "1-2/1-2:1.0/video4linux/video7");
    // An interface folder lies next to the device folders and has no id files, so the search has
    // to step over it.
    dir.MakeDirectory(dev + "1-2:1.0");
    auto d = std::make_unique<UVCCameraDriver>("046d", "082d",
                                               MakeSysfsUvcOps(dir.Path("sys"), dir.Path("dev")));
    // Unit number and resolutions come from the descriptors file alone and are available although
    // there is no device node to open.
    EXPECT_EQ(d->getXuControlUnitID(), 3);
    EXPECT_EQ(d->getResolutions().size(), 2u);
    try {
        d->setPictureTypeControl();
        ADD_FAILURE();
    } catch (const CaptureException& e) {
        EXPECT_STREQ(e.GetDescription(), "Failed to open device interface");
        EXPECT_LT(e.GetCode(), 0);
    }
    // The vendor exists in the tree but this product does not; both ids must match.
    EXPECT_THROW(UVCCameraDriver("046d", "0999", MakeSysfsUvcOps(dir.Path("sys"), dir.Path("dev"))),
                 UVCCameraDriver::UVCCameraDriverException);
}

}  // namespace
}  // namespace zor::medialib

namespace zor::medialib {
namespace {

// A usbmon capture (link type 220) of the GET_DESCRIPTOR exchange that
// carries the configuration block.
std::string UsbmonCapture(const UvcBytes& block) {
    std::string out;
    auto put = [&out](const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); };
    // The pcap file header: magic number, version 2.4 as two 16 bit halves, two zero fields, the
    // longest packet kept and the link type. The magic number also tells the reader the byte
    // order.
    const std::uint32_t global[] = {0xa1b2c3d4, 0x00040002, 0, 0, 65535, 220};
    put(global, sizeof global);
    auto record = [&](char type, const std::uint8_t* setup, const UvcBytes& data, char flagSetup,
                      char flagData) {
        std::uint8_t h[64] = {};
        // The transfer's id, the same in both records, which lets the reader pair the completion
        // with its submission.
        h[0] = 0x34;
        h[8] = static_cast<std::uint8_t>(type);
        h[9] = 2;      // control
        h[10] = 0x80;  // endpoint 0 IN
        h[11] = 5;     // device
        h[12] = 1;     // bus
        // In these two flags 0 means that the setup bytes or the data are present; another
        // character says they are absent.
        h[14] = static_cast<std::uint8_t>(flagSetup);
        h[15] = static_cast<std::uint8_t>(flagData);
        h[16] = 1;  // ts_sec
        // The full length of the transfer goes into both records, while the captured length is
        // what really follows the header: 0 for the submission, the whole block for the
        // completion.
        const std::uint32_t length = static_cast<std::uint32_t>(block.size());
        const std::uint32_t captured = static_cast<std::uint32_t>(data.size());
        std::memcpy(h + 32, &length, 4);
        std::memcpy(h + 36, &captured, 4);
        if (setup)
            std::memcpy(h + 40, setup, 8);
        const std::uint32_t size = 64 + captured;
        // Packet header: seconds, microseconds, the stored size and the original size. The sizes
        // include the 64 byte header, and since nothing is cut off they are equal.
        const std::uint32_t rec[] = {1, 0, size, size};
        put(rec, sizeof rec);
        put(h, sizeof h);
        put(data.data(), data.size());
    };
    // A standard request: device to host, GET_DESCRIPTOR, then type 2 (configuration) with index
    // 0, language 0 and the length, low byte first. A block of 300 bytes gives 0x2C, 0x01.
    const std::uint8_t setup[8] = {0x80,
                                   6,
                                   0,
                                   2,
                                   0,
                                   0,
                                   static_cast<std::uint8_t>(block.size()),
                                   static_cast<std::uint8_t>(block.size() >> 8)};
    // The submission carries the setup bytes and no data, the completion the data and no setup
    // bytes. Both are needed, since the request tells the dissector what the returned bytes are.
    record('S', setup, {}, 0, '<');
    record('C', nullptr, block, '-', 0);
    return out;
}

// Empty parts are kept, so "a;;b" gives three parts and a field without a value does not shift the
// ones after it. Newlines are dropped unless they are the separator, and empty text gives one
// empty part.
std::vector<std::string> SplitText(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(part);
            part.clear();
        } else if (c != '\n') {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

// Our reading of the descriptor fixtures and tshark's usbvideo dissector
// agree field by field.
TEST(UVCCameraDriver, AgreesWithTsharkUsbvideo) {
    const UvcBytes raw = B::Camera();
    const UvcBytes block = uvc_descriptors::ConfigurationBlock(raw, 0);
    zor::test::TempDir dir;
    zor::test::WriteWholeFile(dir.Path("uvc.pcap"), UsbmonCapture(block));
    const auto r = zor::test::RunTool(
        "tshark -r " + dir.Path("uvc.pcap") +
            " -T fields -E separator=';' -e usbvideo.frame.width -e usbvideo.frame.height"
            " -e usbvideo.frame.interval -e usbvideo.frame.interval.min"
            " -e usbvideo.frame.interval.max -e usbvideo.unit.id -e usbvideo.extension.guid"
            " 2>/dev/null",
        120);
    ASSERT_EQ(r.status, 0) << r.output;
    std::string line;
    // One line is printed per packet. The submission has none of these fields and leaves a line of
    // bare separators, so the last line with other content is the completion.
    for (const auto& l : SplitText(r.output, '\n')) {
        if (l.find_first_not_of(';') != std::string::npos)
            line = l;
    }
    const auto f = SplitText(line, ';');
    ASSERT_EQ(f.size(), 7u) << r.output;

    UVCCameraConfiguration config;
    config.ParseConfiguration(block.data(), block.size());
    // A field that occurs several times is printed as one list joined by commas, so our values are
    // joined the same way. Frames are listed one by one here, so both 640x480 frames appear,
    // unlike in getResolutions.
    std::string widths, heights;
    for (const auto& format : config.formats()) {
        for (const auto& frame : format->frames) {
            widths += (widths.empty() ? "" : ",") + std::to_string(frame->width);
            heights += (heights.empty() ? "" : ",") + std::to_string(frame->height);
        }
    }
    EXPECT_EQ(f[0], widths);
    EXPECT_EQ(f[1], heights);
    // Discrete intervals of both 640x480 frames; the continuous range's ends.
    EXPECT_EQ(f[2], "333333,666666,1000000,333333,666666,1000000");
    EXPECT_EQ(f[3], "333333");
    EXPECT_EQ(f[4], "2000000");
    std::string units, guids;
    for (const auto& d : uvc_descriptors::ControlInterfaceDescriptors(raw)) {
        // Subtype 6 is an extension unit; its number is at offset 3 and its GUID starts at offset
        // 4.
        if (d[2] != 6)
            continue;
        units += (units.empty() ? "" : ",") + std::to_string(d[3]);
        guids += (guids.empty() ? "" : ",") + uvc_descriptors::GuidText(&d[4]);
    }
    EXPECT_EQ(f[5], units);
    EXPECT_EQ(f[6], guids);
    // Equal lists could both be empty, so this makes sure that the H.264 unit was really among
    // those compared.
    EXPECT_NE(guids.find(kUvcH264Guid), std::string::npos);
}

}  // namespace
}  // namespace zor::medialib
