/*
 * Exercises camera enumeration, mode listing and id lookups against a fabricated sysfs tree and
 * fake V4L2 nodes, so no hardware is needed. The fixture describes four cameras in both places:
 * the sysfs tree supplies USB identity and descriptors, while CameraNodes answers the opens and
 * ioctls on the matching /dev paths. Each finder is built over that shared state, so a test can
 * alter the tree and see the effect on its next enumeration. The last test stands apart from the
 * fixture and checks the process-wide factories, which it puts back when done.
 */
#include "zor/medialib/ZvV4l2VideoDevice.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "FakeUvcCamera.h"
#include "FakeV4l2Camera.h"
#include "SysfsFixture.h"
#include "TestFiles.h"
#include "fecc/CamEngine.h"
#include "zor/medialib/ZvV4l2VideoDeviceFinder.h"

namespace {

using zor::medialib::AvailableCaptureResolution;
using zor::medialib::AvailableCaptureResolutions;
using zor::medialib::test::UvcDescriptorBuilder;
using zor::platform::V4l2Fraction;
using zor::platform::test::FakeV4l2Camera;

// Routes each node path to a fake camera of its own; a metadata node answers
// QUERYCAP without video capture.
class CameraNodes final : public zor::platform::V4l2Ops {
public:
    // The reference stays valid until the same path is added again, which replaces the camera;
    // callers use it to set formats after adding.
    FakeV4l2Camera& Add(const std::string& path) {
        m_cameras[path] = std::make_unique<FakeV4l2Camera>(path);
        return *m_cameras[path];
    }
    void AddMetadata(const std::string& path) { m_metadata.push_back(path); }

    // Metadata paths are matched first and get a descriptor bound to no camera. An unknown path
    // fails with ENOENT, as opening a missing device node would.
    int Open(const char* path, int flags) override {
        for (const auto& m : m_metadata)
            if (m == path)
                return Remember(nullptr);
        auto it = m_cameras.find(path);
        if (it == m_cameras.end()) {
            errno = ENOENT;
            return -1;
        }
        if (it->second->Open(path, flags) < 0)
            return -1;
        return Remember(it->second.get());
    }
    // Translates the descriptor handed out by Remember into the one fixed kFd that a fake camera
    // knows. A descriptor that is not open makes at() throw, which fails the test loudly.
    int Ioctl(int fd, unsigned long request, void* arg) override {
        FakeV4l2Camera* camera = m_fds.at(fd);
        if (camera == nullptr) {
            if (request != VIDIOC_QUERYCAP) {
                errno = EINVAL;
                return -1;
            }
            // V4L2_CAP_DEVICE_CAPS in capabilities tells the caller that device_caps is valid and
            // describes this node. Neither field has the video capture bit, which is what keeps
            // the node out of the camera list.
            auto* cap = static_cast<v4l2_capability*>(arg);
            std::memset(cap, 0, sizeof *cap);
            cap->device_caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
            cap->capabilities = cap->device_caps | V4L2_CAP_DEVICE_CAPS;
            return 0;
        }
        return camera->Ioctl(FakeV4l2Camera::kFd, request, arg);
    }
    // Nothing here streams: mapping buffers fails and Poll reports a timeout at once.
    void* Mmap(void*, std::size_t, int, int, int, off_t) override { return MAP_FAILED; }
    int Munmap(void*, std::size_t) override { return 0; }
    int Poll(pollfd*, unsigned long, int) override { return 0; }
    // The entry is erased before the camera is closed, so a second Close of the same number
    // throws.
    int Close(int fd) override {
        FakeV4l2Camera* camera = m_fds.at(fd);
        m_fds.erase(fd);
        return camera ? camera->Close(FakeV4l2Camera::kFd) : 0;
    }

private:
    // Gives every open its own number, counting up from 100 without reuse, so several cameras can
    // be open at once although they share one kFd. A null camera is stored too, marking a metadata
    // node.
    int Remember(FakeV4l2Camera* camera) {
        m_fds[m_next] = camera;
        return m_next++;
    }
    std::map<std::string, std::unique_ptr<FakeV4l2Camera>> m_cameras;
    std::vector<std::string> m_metadata;
    std::map<int, FakeV4l2Camera*> m_fds;
    int m_next = 100;
};

// The hex digits are the bus, the port path padded on the right to six digits, then vendor and
// product. For 1-3.4 that is 1, 340000, 046d and 085c.
constexpr const char* kWebcamId = "0x1340000046d085c";  // 1-3.4, 046d:085c
constexpr const char* kPlainId = "0x15000001bcf2284";   // 1-5, 1bcf:2284
constexpr const char* kAppleId = "0x210000005ac8514";   // 2-1, 05ac:8514

class ZvV4l2VideoDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The webcam with the H.264 unit: video0 captures, video1 carries metadata.
        m_sysfs.AddWebcam();
        m_sysfs.SetDescriptors("1-3.4", UvcDescriptorBuilder::Camera(true));
        zor::test::WriteWholeFile(m_sysfs.Root() + "/class/video4linux/video0/name",
                                  "C922 Pro Stream Webcam\n");
        // Deliberately poorer than the descriptors, which also yield 1280x720 and rates down to 10
        // at 640x480, so a test can tell which source a mode list came from.
        m_nodes->Add("/dev/video0").formats = {Mjpeg(640, 480, {{1, 30}})};
        m_nodes->AddMetadata("/dev/video1");
        // A USB serial adapter on the webcam's hub makes it a VISCA camera.
        m_sysfs.AddUsbDevice({"1-3.1", 0x0403, 0x6001, "FT232R USB UART", 0x00, 1});
        const std::string serial = m_sysfs.AddInterface("1-3.1", 0, 0xff);
        m_sysfs.AddClassNode(serial, "ttyUSB0/tty", "tty", "ttyUSB0");
        std::filesystem::create_directories(m_sysfs.Root() + "/bus/usb-serial");
        // Comes after AddClassNode because a symlink can only be created in a directory that
        // exists, here ttyUSB0.
        std::filesystem::create_symlink(m_sysfs.Root() + "/bus/usb-serial",
                                        m_sysfs.Root() + serial + "/ttyUSB0/subsystem");
        // A webcam without the unit, one interface (not composite).
        m_sysfs.AddUsbDevice({"1-5", 0x1bcf, 0x2284, "HD Webcam", 0xef, 1});
        m_sysfs.AddClassNode(m_sysfs.AddInterface("1-5", 0, 0x0e), "video4linux", "video4linux",
                             "video2");
        m_sysfs.SetDescriptors("1-5", UvcDescriptorBuilder::Camera(false));
        m_nodes->Add("/dev/video2");
        // An Apple camera on USB: listed from its node.
        m_sysfs.AddUsbDevice({"2-1", 0x05ac, 0x8514, "FaceTime HD Camera", 0xef, 2});
        m_sysfs.AddClassNode(m_sysfs.AddInterface("2-1", 0, 0x0e), "video4linux", "video4linux",
                             "video4");
        m_sysfs.SetDescriptors("2-1", UvcDescriptorBuilder::Camera(true));
        m_nodes->Add("/dev/video4").formats = {Mjpeg(1920, 1080, {{1, 30}})};
        // A capture node that is not on USB (a virtual camera).
        const std::string virt = m_sysfs.Root() + "/devices/virtual/video4linux/video10";
        std::filesystem::create_directories(virt);
        // Major 81 is the kernel's number for video4linux devices. The class link below is
        // relative, so it resolves inside the temporary root and not in the real /sys.
        zor::test::WriteWholeFile(virt + "/dev", "81:10\n");
        std::filesystem::create_symlink("../../devices/virtual/video4linux/video10",
                                        m_sysfs.Root() + "/class/video4linux/video10");
        auto& v = m_nodes->Add("/dev/video10");
        // Intervals are seconds per frame, so {1, 30} means 30 frames a second. 1280x720 appears
        // in both formats and should come out once as 1 to 60; 640x360 at 1000 seconds a frame
        // rounds to 0 and should be dropped; the range from 1/30 to 1/5 should give 5 to 30.
        v.formats = {Mjpeg(1280, 720, {{1, 30}, {1, 1}}),
                     {V4L2_PIX_FMT_YUYV,
                      "YUYV",
                      {{1280, 720, {{1, 60}, {1, 1}}, {}},
                       {640, 360, {{1000, 1}}, {}},  // rounds to 0
                       {320, 240, {}, zor::platform::V4l2IntervalRange{{1, 30}, {1, 5}, {1, 1}}}}}};
    }

    // One frame size with discrete intervals; the trailing empty braces leave the interval range
    // unset.
    static FakeV4l2Camera::Format Mjpeg(std::uint32_t w, std::uint32_t h,
                                        std::vector<V4l2Fraction> intervals) {
        return {V4L2_PIX_FMT_MJPEG, "Motion-JPEG", {{w, h, std::move(intervals), {}}}};
    }

    // Points the finder at the fixture's sysfs root and at CameraNodes in place of the system's
    // own. The "/dev" prefix must match the paths given to Add, since those are compared as whole
    // strings.
    ZvV4l2VideoDeviceFinder Finder() {
        return ZvV4l2VideoDeviceFinder(ZvDevice::VIDEO_CAPTURE, std::make_shared<ZvDeviceConfig>(),
                                       {m_sysfs.Root(), "/dev", m_nodes});
    }

    // Enumerates afresh on each call, so descriptors changed in m_sysfs between two calls are
    // picked up. Gives null when no listed device has the id, compared here exactly, case
    // included.
    std::shared_ptr<ZvV4l2VideoDevice> Camera(const std::string& id) {
        std::vector<std::shared_ptr<ZvDevice>> devices;
        Finder().EnumerateDevices(devices);
        for (auto& d : devices)
            if (d->GetUniqueId() == id)
                return std::dynamic_pointer_cast<ZvV4l2VideoDevice>(d);
        return nullptr;
    }

    zor::test::SysfsFixture m_sysfs;
    std::shared_ptr<CameraNodes> m_nodes = std::make_shared<CameraNodes>();
};

TEST_F(ZvV4l2VideoDeviceTest, ListsCaptureNodesInNodeOrder) {
    struct Row {
        std::string id, name, composite;
    };
    // Node order is numeric: video10 comes last, though as text it would sort before video2. The
    // metadata node video1 is absent. Only the cameras with more than one USB interface carry a
    // composite identifier, and the newline in video0's name file must not reach the name.
    const std::vector<Row> want = {
        {kWebcamId, "C922 Pro Stream Webcam", kWebcamId},
        {kPlainId, "HD Webcam", ""},
        {kAppleId, "FaceTime HD Camera", kAppleId},
        {"/dev/video10", "Fake UVC Camera", ""},
    };
    std::vector<std::shared_ptr<ZvDevice>> devices;
    Finder().EnumerateDevices(devices);
    ASSERT_EQ(devices.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(devices[i]->GetUniqueId(), want[i].id);
        EXPECT_EQ(devices[i]->GetName(), want[i].name);
        EXPECT_EQ(devices[i]->GetCompositeIdentifier(), want[i].composite) << want[i].id;
        EXPECT_EQ(devices[i]->GetCategory(), ZvDevice::VIDEO_CAPTURE);
    }
    auto* webcam = dynamic_cast<ZvVideoDevice*>(devices[0].get());
    // Only the webcam shares its hub, 1-3, with the serial adapter, so the other three must have
    // no control device.
    ASSERT_NE(webcam->GetFECCInfo(), nullptr);
    EXPECT_EQ(webcam->GetFECCInfo()->devicePath, "/dev/ttyUSB0");
    EXPECT_EQ(webcam->GetFECCInfo()->name, "C922 Pro Stream Webcam");
    for (std::size_t i = 1; i < devices.size(); ++i)
        EXPECT_EQ(dynamic_cast<ZvVideoDevice*>(devices[i].get())->GetFECCInfo(), nullptr);
    auto def = Finder().GetDefaultDevice();
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->GetUniqueId(), kWebcamId);
    // The default device is the same webcam as devices[0], yet unlike the listed entry it has an
    // empty composite identifier.
    EXPECT_EQ(def->GetCompositeIdentifier(), "");
}

TEST_F(ZvV4l2VideoDeviceTest, ModesAndH264Support) {
    struct Row {
        std::string id;
        bool h264;
        AvailableCaptureResolutions modes;
    };
    // The first two rows match the descriptors even though the nodes offer something else, while
    // the Apple camera has the H.264 unit in its descriptors but takes its modes from the node.
    // Dual stream support is expected to follow the H.264 flag in each row.
    const Row rows[] = {
        {kWebcamId, true, {{640, 480, 10, 30}, {1280, 720, 5, 30}}},  // UVC descriptors
        {kPlainId, false, {{640, 480, 10, 30}, {1280, 720, 5, 30}}},
        {kAppleId, true, {{1920, 1080, 30, 30}}},  // Apple's vendor id: the node's listing
        {"/dev/video10", false, {{1280, 720, 1, 60}, {320, 240, 5, 30}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        auto camera = Camera(r.id);
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera->HasAcceleratedH264Support(), r.h264);
        EXPECT_EQ(camera->HasDualStreamSupport(), r.h264);
        AvailableCaptureResolutions modes;
        camera->GetVideoCaptureResolutions(modes);
        EXPECT_EQ(modes, r.modes);
    }
}

TEST_F(ZvV4l2VideoDeviceTest, ListsReplaceOrMerge) {
    // Chosen to show both outcomes: 1280x720 at 20 to 25 overlaps a camera mode and can be widened
    // to 1 to 60, while 800x600 is offered by no camera and survives only a merge.
    const AvailableCaptureResolutions before = {{1280, 720, 20, 25}, {800, 600, 15, 15}};
    // A node listing merges into what the list holds.
    AvailableCaptureResolutions modes = before;
    Camera("/dev/video10")->GetVideoCaptureResolutions(modes);
    EXPECT_EQ(modes, (AvailableCaptureResolutions{
                         {1280, 720, 1, 60}, {800, 600, 15, 15}, {320, 240, 5, 30}}));
    // The H.264 list holds only the camera's modes.
    modes = before;
    Camera(kWebcamId)->GetH264CaptureResolutions(modes);
    EXPECT_EQ(modes, (AvailableCaptureResolutions{{640, 480, 10, 30}, {1280, 720, 5, 30}}));
    // A USB camera whose descriptors hold no modes lists none.
    m_sysfs.SetDescriptors("1-5", UvcDescriptorBuilder::DeviceDescriptor(1));
    modes = before;
    Camera(kPlainId)->GetVideoCaptureResolutions(modes);
    EXPECT_TRUE(modes.empty());
}

TEST_F(ZvV4l2VideoDeviceTest, CameraLookups) {
    // No EnumerateDevices call comes first: the lookups have to work on a fresh finder.
    auto finder = Finder();
    EXPECT_EQ(finder.DefaultCamera(), kWebcamId);
    // Ids match without regard to case, the 0X prefix included. A camera that is not on USB goes
    // by its node path, which maps to itself, and an unknown id gives no value.
    EXPECT_EQ(finder.NodeOf("0X1340000046D085C"), "/dev/video0");
    EXPECT_EQ(finder.NodeOf("/dev/video10"), "/dev/video10");
    EXPECT_EQ(finder.NodeOf("0x1"), std::nullopt);
    const auto usb = finder.UsbIdOf(kPlainId);
    ASSERT_TRUE(usb);
    EXPECT_EQ(usb->vendor, 0x1bcf);
    EXPECT_EQ(usb->product, 0x2284);
    EXPECT_EQ(finder.UsbIdOf("/dev/video10"), std::nullopt);
    // Find returns the vendor and product as four-digit lowercase hex text, keeping the leading
    // zero of 046d, where UsbIdOf returns numbers. Both give nothing for the virtual camera, which
    // has no USB identity.
    const auto dual = finder.Find(kWebcamId);
    ASSERT_TRUE(dual);
    EXPECT_EQ(dual->node, "/dev/video0");
    EXPECT_EQ(dual->vendorId, "046d");
    EXPECT_EQ(dual->productId, "085c");
    EXPECT_FALSE(finder.Find("/dev/video10"));
    EXPECT_TRUE(finder.isUsbCamera(kAppleId));
    EXPECT_FALSE(finder.isUsbCamera("/dev/video10"));
}

TEST(ZvV4l2VideoDeviceFinder, InstalledFactoriesServeTheVideoCategoryOnly) {
    // The factories are process-wide, so the current ones are saved for restoring at the end.
    // Clearing them first means that whatever is created below can come only from Install.
    auto previousFinder = InstallVideoDeviceFinderFactory({});
    auto previousDevice = InstallVideoDeviceFactory({});
    ZvV4l2VideoDeviceFinder::Install();
    std::unique_ptr<ZvDeviceFinder> audio(
        CreateVideoDeviceFinder(ZvDevice::AUDIO_CAPTURE, std::make_shared<ZvDeviceConfig>()));
    // The checks are EXPECT and not ASSERT on purpose of flow: a failed ASSERT returns at once and
    // would skip the restoring calls at the end, leaking these factories into later tests.
    EXPECT_EQ(audio, nullptr);
    std::unique_ptr<ZvDeviceFinder> video(
        CreateVideoDeviceFinder(ZvDevice::VIDEO_CAPTURE, std::make_shared<ZvDeviceConfig>()));
    EXPECT_NE(dynamic_cast<ZvV4l2VideoDeviceFinder*>(video.get()), nullptr);
    // The create functions return raw pointers that the caller owns, hence the unique_ptr around
    // each.
    std::unique_ptr<ZvVideoDevice> empty(CreateVideoDevice(ZvDevice::VIDEO_CAPTURE));
    EXPECT_NE(dynamic_cast<ZvV4l2VideoDevice*>(empty.get()), nullptr);
    std::unique_ptr<ZvVideoDevice> none(CreateVideoDevice(ZvDevice::AUDIO_RENDER));
    EXPECT_EQ(none, nullptr);
    InstallVideoDeviceFinderFactory(previousFinder);
    InstallVideoDeviceFactory(previousDevice);
}

}  // namespace
