#include "zor/medialib/ZvDevice.h"

#include "zor/medialib/ZvAreaCaptureDevice.h"
#include "zor/medialib/ZvAudioDevice.h"
#include "zor/medialib/ZvDeviceFinder.h"
#include "zor/medialib/ZvFileSourceDevice.h"
#include "zor/medialib/ZvMonitorCaptureDevice.h"
#include "zor/medialib/ZvSimulatedDevice.h"
#include "zor/medialib/ZvWindowCaptureDevice.h"

#include <gtest/gtest.h>

#include <utility>

#include "TestFiles.h"

#include <stdexcept>
#include <thread>

namespace {

std::shared_ptr<ZvDevice> listed(ZvDevice::DeviceCategory category, const std::string& id,
                                 const std::string& name) {
    auto device = std::make_shared<ZvMediaDevice>(category, ZvMediaDevice::SOURCE_DEVICE);
    device->SetUniqueId(id);
    device->SetName(name);
    return device;
}

TEST(ZvDeviceSplit, CutsAtTheFirstSemicolonAndOverwritesBothFields) {
    struct Row {
        std::string text, id, name;
    };
    const std::vector<Row> rows = {
        {"abc", "abc", ""},          {";abc", "", "abc"}, {"id;name", "id", "name"},
        {"id;na;me", "id", "na;me"}, {"id;", "id", ""},   {"", "", ""},
    };
    for (const auto& row : rows) {
        DeviceIdAndName out{"old id", "old name"};
        Split(row.text, out);
        EXPECT_EQ(out.m_DeviceId, row.id) << row.text;
        EXPECT_EQ(out.m_Name, row.name) << row.text;
    }
}

// What a lookup gave: nothing, a listed device (by index) or a new device.
struct Found {
    Found(bool none_ = false, int listedIndex_ = -1, int sourceType_ = -1, std::string id_ = {},
          std::string name_ = {})
        : none(none_),
          listedIndex(listedIndex_),
          sourceType(sourceType_),
          id(std::move(id_)),
          name(std::move(name_)) {}
    bool none;
    int listedIndex;
    int sourceType;
    std::string id, name;
};

TEST(ZvDeviceLookup, IdentityTable) {
    zor::test::TempDir dir;
    const std::string file = dir.Write("clip.mp4", "data");
    const std::string missing = dir.Path("missing.mp4");
    const ZvDeviceList cameras = {
        listed(ZvDevice::VIDEO_CAPTURE, "usb#vid_046d&pid_085c#serial1", "Webcam"),
        listed(ZvDevice::VIDEO_CAPTURE, "usb#vid_046d&pid_085c#serial2", "Webcam"),
        listed(ZvDevice::VIDEO_CAPTURE, "Cam-A", "Named Camera"),
    };
    const ZvDeviceList mics = {
        listed(ZvDevice::AUDIO_CAPTURE, ZvSimulatedDevice::ID_SIMULATED_VIDEO_INPUT, "Odd Mic"),
        listed(ZvDevice::AUDIO_CAPTURE, ZvWindowCaptureDevice::ID_WINDOWCAPTURE_INPUT, "W"),
    };
    const ZvDeviceList hids = {
        listed(ZvDevice::HUMAN_INTERFACE, ZvSimulatedDevice::ID_SIMULATED_HID, "Real HID"),
    };
    const std::string window = ZvWindowCaptureDevice::ID_WINDOWCAPTURE_INPUT;
    const std::string monitor = ZvMonitorCaptureDevice::ID_MONITORCAPTURE_INPUT;
    const std::string area = ZvAreaCaptureDevice::ID_AREACAPTURE_INPUT;
    const std::string simCam = ZvSimulatedDevice::ID_SIMULATED_VIDEO_INPUT;
    const std::string fileVideo = ZvFileSourceDevice::ID_FILESOURCE_VIDEO_INPUT;

    struct Row {
        ZvDevice::DeviceCategory category;
        std::string identity;
        const ZvDeviceList* list;
        Found expected;
    };
    const auto V = ZvDevice::VIDEO_CAPTURE;
    const auto A = ZvDevice::AUDIO_CAPTURE;
    const auto H = ZvDevice::HUMAN_INTERFACE;
    const std::vector<Row> rows = {
        {V, "", &cameras, {true}},
        {V, ";Webcam", &cameras, {true}},
        {V, simCam + ";anything", &cameras, {false, -1, 1, simCam, "Simulated Video Input Device"}},
        {V, simCam, nullptr, {false, -1, 1, simCam, "Simulated Video Input Device"}},
        // Not the simulated id of category 2: looked up in the list.
        {A, simCam + ";x", &mics, {false, 0}},
        {A,
         ZvSimulatedDevice::ID_SIMULATED_AUDIO_INPUT,
         nullptr,
         {false, -1, 1, ZvSimulatedDevice::ID_SIMULATED_AUDIO_INPUT,
          "Simulated Audio Input Device"}},
        // The HID placeholder is never recognised.
        {H, std::string(ZvSimulatedDevice::ID_SIMULATED_HID) + ";y", &hids, {false, 0}},
        {H, ZvSimulatedDevice::ID_SIMULATED_HID, nullptr, {true}},
        {V, fileVideo + ";" + missing, &cameras, {true}},
        {V, fileVideo + ";" + file, &cameras, {false, -1, 2, fileVideo, file}},
        // The audio file-source id is not one of category 1.
        {V,
         std::string(ZvFileSourceDevice::ID_FILESOURCE_AUDIO_INPUT) + ";" + file,
         &cameras,
         {true}},
        {V, monitor + ";2", nullptr, {false, -1, 3, monitor, "Monitor Capture Device, #2"}},
        {V, monitor + ";x2", nullptr, {false, -1, 3, monitor, "Monitor Capture Device, #0"}},
        {V, monitor, nullptr, {false, -1, 3, monitor, "Monitor Capture Device, #0"}},
        {V,
         monitor + ";99999999999999999999999",
         nullptr,
         {false, -1, 3, monitor, "Monitor Capture Device, #9223372036854775807"}},
        {V, window + ";abc", &cameras, {true}},
        {V, window + ";12abc", nullptr, {false, -1, 4, window, "Window Capture, 0x0000000c"}},
        {V, window + ";99999999999999999999999", nullptr, {true}},
        {V, area + ";ignored", nullptr, {false, -1, 5, area, "Area Capture Device"}},
        // A capture id for category 2 is looked up in the list.
        {A, window + ";12", &mics, {false, 1}},
        {A, window + ";12", nullptr, {true}},
        {V, "Cam-A;Other Name", &cameras, {false, 2}},
        {V, "cam-a;Named Camera", &cameras, {true}},  // the first pass is byte for byte
        {V, "Cam-B;Named Camera", &cameras, {true}},  // names are never compared
        {V, "usb#vid_046d&pid_085c#serial2", &cameras, {false, 1}},
        {V, "usb#vid_046d&pid_085c#serial3", &cameras, {false, 0}},
        {V, "USB#vid_046d&pid_085c#x", &cameras, {false, 0}},
        {V, "usb#VID_046D&pid_085c#serial1x", &cameras, {true}},  // key is byte for byte
        {V, "usb#vid_046d&pid_085c", &cameras, {true}},           // fewer than two "#"
        {V, "Cam-A", nullptr, {true}},
        {V, "Cam-A", &mics, {true}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.identity + " category " + std::to_string(row.category));
        auto device = GetDeviceByUniqueIdAndName(row.category, row.identity, row.list);
        if (row.expected.none) {
            EXPECT_FALSE(device);
            continue;
        }
        ASSERT_TRUE(device);
        if (row.expected.listedIndex >= 0) {
            EXPECT_EQ(device, (*row.list)[static_cast<std::size_t>(row.expected.listedIndex)]);
            continue;
        }
        auto* media = dynamic_cast<ZvMediaDevice*>(device.get());
        ASSERT_TRUE(media);
        EXPECT_EQ(media->GetSourceType(), row.expected.sourceType);
        EXPECT_EQ(device->GetUniqueId(), row.expected.id);
        EXPECT_EQ(device->GetName(), row.expected.name);
        EXPECT_EQ(device->GetCategory(), row.category);
        EXPECT_EQ(device->weak_from_this().lock(), device);
    }
}

TEST(ZvDeviceLookup, WindowNumberOfTheCapturePseudoDevice) {
    auto device = GetDeviceByUniqueIdAndName(
        ZvDevice::VIDEO_CAPTURE, std::string(ZvWindowCaptureDevice::ID_WINDOWCAPTURE_INPUT) + ";-5",
        nullptr);
    auto* window = dynamic_cast<ZvWindowCaptureDevice*>(device.get());
    ASSERT_TRUE(window);
    EXPECT_EQ(window->GetWindowNumber(), -5);
    EXPECT_EQ(window->GetName(), "Window Capture, 0xfffffffb");
}

TEST(ZvDeviceIdentity, ComparisonsExclusionAndFlags) {
    auto a = listed(ZvDevice::AUDIO_RENDER, "Sink-1", "Speakers");
    auto b = listed(ZvDevice::AUDIO_RENDER, "Sink-1", "SPEAKERS");
    EXPECT_FALSE(a->isEqual(b.get()));
    EXPECT_TRUE(a->IsSameName(b->GetName()));
    EXPECT_TRUE(a->IsSameUniqueId("sink-1"));
    EXPECT_FALSE(a->IsSameUniqueId("sink-12"));
    EXPECT_FALSE(a->isEqual(nullptr));
    EXPECT_TRUE(a->isEqual(listed(ZvDevice::AUDIO_RENDER, "Sink-1", "Speakers").get()));
    EXPECT_FALSE(a->isEqual(listed(ZvDevice::AUDIO_CAPTURE, "Sink-1", "Speakers").get()));

    a->SetStatus(3);
    a->SetExcluded(true);
    EXPECT_EQ(a->GetStatus(), 5);
    EXPECT_TRUE(a->IsExcluded());
    a->SetName("Renamed");
    a->SetUniqueId("Other");
    a->SetCompositeIdentifier("0x1");
    EXPECT_EQ(a->GetName(), "Speakers");
    EXPECT_EQ(a->GetUniqueId(), "Sink-1");
    EXPECT_EQ(a->GetCompositeIdentifier(), "");
    a->SetExcluded(true);  // already excluded: keeps the status it stored
    a->SetExcluded(false);
    EXPECT_EQ(a->GetStatus(), 3);
    a->SetExcluded(false);
    EXPECT_EQ(a->GetStatus(), 3);
    a->SetName("Renamed");
    EXPECT_EQ(a->GetName(), "Renamed");

    EXPECT_FALSE(a->IsDefault());
    EXPECT_FALSE(a->IsDefaultCommunication());
    a->SetDefault(true);
    a->SetDefaultCommunication(true);
    EXPECT_TRUE(a->IsDefault());
    EXPECT_TRUE(a->IsDefaultCommunication());
    EXPECT_TRUE(a->EditProperties(7));
    EXPECT_FALSE(a->IsInternal());
    EXPECT_EQ(a->GetIndicators(), 0);
    EXPECT_FALSE(a->IsMeteringEnabled(ZvDevice::INPUT_LEVEL));
    auto message = [](auto call) {
        try {
            call();
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("no throw");
    };
    EXPECT_EQ(message([&] { a->EnableMetering(ZvDevice::INPUT_LEVEL); }),
              "EnableMetering is unsupported");
    EXPECT_EQ(message([&] { a->QueryMeteringValue(ZvDevice::INPUT_LEVEL); }),
              "QueryMeteringValue is unsupported");
    EXPECT_EQ(message([&] { a->DisableMetering(ZvDevice::INPUT_LEVEL); }),
              "DisableMetering is unsupported");
}

TEST(ZvDeviceIdentity, CategoryNamesAndKinds) {
    const std::vector<std::pair<int, std::string>> names = {
        {0, "Undefined"},       {1, "VIDEO_CAPTURE"}, {2, "AUDIO_CAPTURE"}, {3, "AUDIO_RENDER"},
        {4, "HUMAN_INTERFACE"}, {5, "Undefined"},     {-1, "Undefined"},
    };
    for (const auto& [category, name] : names)
        EXPECT_EQ(ZvDeviceCategoryName(category), name) << category;
    EXPECT_STREQ(ZvDeviceIndicatorName(1), "INPUT level");
    EXPECT_STREQ(ZvDeviceIndicatorName(2), "OUTPUT level");
    EXPECT_STREQ(ZvDeviceIndicatorName(3), "NONE");
    for (int c = 0; c <= 5; ++c) {
        EXPECT_EQ(ZvMediaDevice::isVideoCategory(c), c == 1) << c;
        EXPECT_EQ(ZvMediaDevice::isAudioCategory(c), c == 2 || c == 3) << c;
    }
}

TEST(ZvDevicePlaceholders, SimulatedAndFileSourceDevices) {
    struct Row {
        ZvDevice::DeviceCategory category;
        std::string id, name;
    };
    const std::vector<Row> rows = {
        {ZvDevice::VIDEO_CAPTURE, "B6BA312A-ABC4-444c-B882-36202A2CCCBC",
         "Simulated Video Input Device"},
        {ZvDevice::AUDIO_CAPTURE, "4D13FD6B-62BE-4f6a-84D5-6D5B2735638C",
         "Simulated Audio Input Device"},
        {ZvDevice::AUDIO_RENDER, "7EC6A2D3-A007-4953-BF70-3ACE8135D871",
         "Simulated Audio Output Device"},
        {ZvDevice::HUMAN_INTERFACE, "9DB95E48-5D7F-4F72-9D22-EC8F59E125A9",
         "Simulated Human Interface Device"},
        {ZvDevice::UNDEFINED, "", ""},
    };
    for (const auto& row : rows) {
        ZvSimulatedDevice device(row.category);
        EXPECT_EQ(device.GetUniqueId(), row.id);
        EXPECT_EQ(device.GetName(), row.name);
        EXPECT_EQ(device.GetSourceType(), ZvMediaDevice::SOURCE_SIMULATED);
        EXPECT_EQ(ZvSimulatedDevice::isSupported(row.category, row.id),
                  row.category >= 1 && row.category <= 3);
    }

    zor::test::TempDir dir;
    const std::string file = dir.Write("a.wav", "RIFF");
    ZvFileSourceDevice audio(ZvDevice::AUDIO_CAPTURE, file);
    EXPECT_EQ(audio.GetUniqueId(), "CABE8A9D-DC5B-438d-9457-445ED75CA9B5");
    EXPECT_EQ(audio.GetName(), file);
    EXPECT_EQ(audio.GetSourceType(), ZvMediaDevice::SOURCE_FILE);
    auto what = [](auto make) {
        try {
            make();
        } catch (const std::invalid_argument& e) {
            return std::string(e.what());
        }
        return std::string("no throw");
    };
    EXPECT_EQ(what([&] { ZvFileSourceDevice(ZvDevice::AUDIO_CAPTURE, dir.Path("none")); }),
              "ZvFileSourceDevice: failed to file <" + dir.Path("none") + ">");
    EXPECT_EQ(what([&] { ZvFileSourceDevice(ZvDevice::AUDIO_RENDER, file); }),
              "ZvFileSourceDevice: Invalid device category");

    std::promise<std::string> promise;
    ZvFileSourceDevice pending(ZvDevice::VIDEO_CAPTURE, promise.get_future().share());
    EXPECT_EQ(pending.GetSourceType(), ZvMediaDevice::SOURCE_FILE_PENDING);
    EXPECT_EQ(pending.GetUniqueId(), "2429B6C8-221B-43c7-9094-C28902F3B370");
    EXPECT_EQ(pending.GetName(), "");
    promise.set_value("later.mp4");
    EXPECT_EQ(pending.GetPathFuture().get(), "later.mp4");
    std::promise<std::string> other;
    EXPECT_EQ(
        what([&] { ZvFileSourceDevice(ZvDevice::HUMAN_INTERFACE, other.get_future().share()); }),
        "ZvFileSourceDevice: Invalid device category");

    EXPECT_TRUE(ZvFileSourceDevice::isSupported(1, "2429B6C8-221B-43c7-9094-C28902F3B370"));
    EXPECT_FALSE(ZvFileSourceDevice::isSupported(2, "2429B6C8-221B-43c7-9094-C28902F3B370"));
    EXPECT_TRUE(ZvFileSourceDevice::isSupported(2, "CABE8A9D-DC5B-438d-9457-445ED75CA9B5"));
    EXPECT_FALSE(ZvFileSourceDevice::isSupported(1, "cabe8a9d-dc5b-438d-9457-445ed75ca9b5"));
}

// A finder over a fixed list, as the platform layers install theirs.
class ListFinder final : public ZvDeviceFinder {
public:
    ListFinder(ZvDevice::DeviceCategory category, std::shared_ptr<ZvDeviceConfig> config,
               ZvDeviceList devices, std::shared_ptr<ZvDevice> fallback)
        : ZvDeviceFinder(category, std::move(config)),
          m_devices(std::move(devices)),
          m_default(std::move(fallback)) {}
    std::shared_ptr<ZvDevice> GetDefaultDevice() const override { return m_default; }
    void EnumerateDevices(ZvDeviceList& devices) const override {
        devices.insert(devices.end(), m_devices.begin(), m_devices.end());
    }

private:
    ZvDeviceList m_devices;
    std::shared_ptr<ZvDevice> m_default;
};

class FakeAudioDevice final : public ZvAudioDevice {
public:
    using ZvAudioDevice::ZvAudioDevice;
    const char* GetGuid() const override { return nullptr; }
    void SetGuid(const char*) override {}
    void SetDrvName(const char*) override {}
    bool SetInputVolume(long) override { return true; }
    bool GetInputVolume(long&) override { return false; }
    bool SetOutputVolume(long) override { return true; }
    bool GetOutputVolume(long&) override { return false; }
    bool SetOutputMute(bool) override { return true; }
    bool GetOutputMute(bool&) override { return true; }
    bool GetMasterOutputVolume(long&) override { return false; }
    bool SetMasterOutputVolume(long) override { return true; }
    bool GetMasterOutputMute(bool&) override { return true; }
    bool SetMasterOutputMute(bool) override { return true; }
    bool PlayAudioFile(const std::string&, bool) override { return false; }
    bool StopAudioFile(const std::string&) override { return false; }
    bool StartPlayingTone(ToneType, const std::string&) override { return false; }
    bool StopPlayingTone() override { return false; }
    bool IsTonePlaying() const override { return false; }
    bool MixerInitialize() override { return true; }
    bool MixerUninitialize() override { return true; }
};

// Starts with no factories and puts back whatever was installed before.
class ZvDeviceFinderSeam : public ::testing::Test {
protected:
    void SetUp() override {
        m_audioFinder = InstallAudioDeviceFinderFactory(nullptr);
        m_videoFinder = InstallVideoDeviceFinderFactory(nullptr);
        m_hidFinder = InstallHIDFinderFactory(nullptr);
        m_audioDevice = InstallAudioDeviceFactory(nullptr);
        m_videoDevice = InstallVideoDeviceFactory(nullptr);
    }
    void TearDown() override {
        InstallAudioDeviceFinderFactory(m_audioFinder);
        InstallVideoDeviceFinderFactory(m_videoFinder);
        InstallHIDFinderFactory(m_hidFinder);
        InstallAudioDeviceFactory(m_audioDevice);
        InstallVideoDeviceFactory(m_videoDevice);
    }

private:
    ZvDeviceFinderFactory m_audioFinder, m_videoFinder, m_hidFinder;
    ZvAudioDeviceFactory m_audioDevice;
    ZvVideoDeviceFactory m_videoDevice;
};

TEST_F(ZvDeviceFinderSeam, CreatesTheInstalledFindersByCategory) {
    for (int c = 0; c <= 5; ++c)
        EXPECT_EQ(CreateDeviceFinder(static_cast<ZvDevice::DeviceCategory>(c), nullptr), nullptr);

    auto config = std::make_shared<ZvDeviceConfig>();
    std::vector<int> audioCalls;
    InstallAudioDeviceFinderFactory([&](ZvDevice::DeviceCategory category,
                                        std::shared_ptr<ZvDeviceConfig> cfg) -> ZvDeviceFinder* {
        audioCalls.push_back(category);
        return new ListFinder(category, std::move(cfg), {}, nullptr);
    });
    const auto speakers = listed(ZvDevice::AUDIO_RENDER, "s1", "Speakers");
    InstallVideoDeviceFinderFactory(
        [&](ZvDevice::DeviceCategory category, std::shared_ptr<ZvDeviceConfig> cfg) {
            return new ListFinder(
                category, std::move(cfg),
                {listed(category, "c1", "Front Camera"), listed(category, "c2", "Back Camera"),
                 listed(category, "c3", "BACK CAMERA")},
                nullptr);
        });
    InstallHIDFinderFactory(
        [&](ZvDevice::DeviceCategory category, std::shared_ptr<ZvDeviceConfig> cfg) {
            return new ListFinder(category, std::move(cfg), {}, listed(category, "h", "Headset"));
        });

    for (auto category : {ZvDevice::AUDIO_CAPTURE, ZvDevice::AUDIO_RENDER, ZvDevice::VIDEO_CAPTURE,
                          ZvDevice::HUMAN_INTERFACE}) {
        std::unique_ptr<ZvDeviceFinder> finder(CreateDeviceFinder(category, config));
        ASSERT_TRUE(finder) << category;
        EXPECT_EQ(finder->GetCategory(), category);
        EXPECT_EQ(finder->GetConfig(), config);
    }
    EXPECT_EQ(audioCalls, (std::vector<int>{2, 3}));
    EXPECT_EQ(CreateDeviceFinder(ZvDevice::UNDEFINED, config), nullptr);
    EXPECT_EQ(CreateDeviceFinder(static_cast<ZvDevice::DeviceCategory>(5), config), nullptr);
    EXPECT_EQ(CreateAudioDeviceFinder(ZvDevice::VIDEO_CAPTURE, config), nullptr);

    EXPECT_EQ(GetDefaultDevice(ZvDevice::HUMAN_INTERFACE)->GetUniqueId(), "h");
    EXPECT_FALSE(GetDefaultDevice(ZvDevice::AUDIO_RENDER));
    EXPECT_FALSE(GetDefaultDevice(ZvDevice::UNDEFINED));
    EXPECT_FALSE(GetDefaultDevice(static_cast<ZvDevice::DeviceCategory>(5)));
    EXPECT_EQ(FindDeviceWithFriendlyName(ZvDevice::VIDEO_CAPTURE, "back camera")->GetUniqueId(),
              "c2");
    EXPECT_FALSE(FindDeviceWithFriendlyName(ZvDevice::VIDEO_CAPTURE, "Side Camera"));
    EXPECT_FALSE(FindDeviceWithFriendlyName(ZvDevice::UNDEFINED, "Front Camera"));

    EXPECT_EQ(CreateAudioDevice(ZvDevice::AUDIO_CAPTURE), nullptr);
    InstallAudioDeviceFactory(
        [](ZvDevice::DeviceCategory category) { return new FakeAudioDevice(category); });
    std::unique_ptr<ZvAudioDevice> mic(CreateAudioDevice(ZvDevice::AUDIO_CAPTURE));
    ASSERT_TRUE(mic);
    EXPECT_EQ(mic->GetCategory(), ZvDevice::AUDIO_CAPTURE);
    EXPECT_EQ(CreateAudioDevice(ZvDevice::VIDEO_CAPTURE), nullptr);
    InstallVideoDeviceFactory([](ZvDevice::DeviceCategory) { return new ZvVideoDevice(); });
    std::unique_ptr<ZvVideoDevice> camera(CreateVideoDevice(ZvDevice::VIDEO_CAPTURE));
    ASSERT_TRUE(camera);
    EXPECT_EQ(CreateVideoDevice(ZvDevice::AUDIO_RENDER), nullptr);

    // Installing hands back the factory it replaces.
    auto previous = InstallHIDFinderFactory(nullptr);
    ASSERT_TRUE(previous);
    EXPECT_FALSE(CreateDeviceFinder(ZvDevice::HUMAN_INTERFACE, config));
    EXPECT_FALSE(InstallHIDFinderFactory(previous));
    EXPECT_EQ(GetDefaultDevice(ZvDevice::HUMAN_INTERFACE)->GetUniqueId(), "h");
}

TEST_F(ZvDeviceFinderSeam, InstallingWhileAnotherThreadCreatesFinders) {
    auto factory = [](ZvDevice::DeviceCategory category, std::shared_ptr<ZvDeviceConfig> cfg) {
        return new ListFinder(category, std::move(cfg), {}, nullptr);
    };
    std::thread installer([&] {
        for (int i = 0; i < 2000; ++i)
            InstallVideoDeviceFinderFactory(i % 2 ? ZvDeviceFinderFactory() : factory);
    });
    for (int i = 0; i < 2000; ++i)
        std::unique_ptr<ZvDeviceFinder>(CreateDeviceFinder(ZvDevice::VIDEO_CAPTURE, nullptr));
    installer.join();
    // The last install (an odd round) removed the factory.
    std::unique_ptr<ZvDeviceFinder> finder(CreateDeviceFinder(ZvDevice::VIDEO_CAPTURE, nullptr));
    EXPECT_FALSE(finder);
}

TEST(ZvVideoDeviceBase, CameraControlDescriptionAndDefaults) {
    auto camera = std::make_shared<ZvVideoDevice>("cam", "Camera");
    EXPECT_EQ(camera->GetCategory(), ZvDevice::VIDEO_CAPTURE);
    EXPECT_FALSE(camera->HasFECCInfo());
    EXPECT_FALSE(camera->GetFECCInfo());
    EXPECT_FALSE(camera->HasAcceleratedH264Support());
    EXPECT_FALSE(camera->IsInternal());
    EXPECT_TRUE(camera->IsValid());
    zor::medialib::AvailableCaptureResolutions modes{{640, 480, 1, 30}};
    camera->GetVideoCaptureResolutions(modes);
    EXPECT_TRUE(modes.empty());
}

}  // namespace
