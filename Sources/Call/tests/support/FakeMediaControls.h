// Fakes of the engine's media controls for the device panel's users: engine
// devices with a level meter, and a service that logs what it is asked and
// holds each device listing until the test answers it.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Call/MediaControlsCoordinator.h"
#include "ZVME/ZVMEDevice.h"

namespace orvo::test {

// The meters flag given at construction drives both type() and indicators(), so the two can't
// disagree within one device. Calls that could fail return a null error, and the integer arguments
// are ignored: one metering flag and one level serve every index.
class FakeDevice final : public ZVMEDevice {
public:
    FakeDevice(std::string id, std::string name, bool meters)
        : id_(std::move(id)), name_(std::move(name)), meters_(meters) {}
    std::string description() const override { return name_; }
    bool isImplementedBy(const void*) const override { return false; }
    std::string uniqueId() const override { return id_; }
    std::string name() const override { return name_; }
    std::string compositeIdentifier() const override { return id_; }
    std::string driverVersion() const override { return {}; }
    std::int32_t type() const override { return meters_ ? 2 : 3; }
    bool isExcluded() const override { return false; }
    bool isInternal() const override { return false; }
    std::int32_t indicators() const override { return meters_ ? ZVMEDeviceIndicatorInputLevel : 0; }
    ZVMEErrorPtr editProperties(std::int64_t) override { return nullptr; }
    ZVMEErrorPtr enableMetering(std::int32_t) override {
        metering = true;
        return nullptr;
    }
    ZVMEErrorPtr disableMetering(std::int32_t) override {
        metering = false;
        return nullptr;
    }
    // The level set by the test shows only while metering is on. With level at -20, this gives
    // -100 before enableMetering, -20 after it, and -100 again after disableMetering.
    double queryMeteringValue(std::int32_t, ZVMEErrorPtr*) const override {
        return metering ? level : -100;
    }
    bool isMeteringEnabled(std::int32_t, ZVMEErrorPtr*) const override { return metering; }

    bool metering = false;
    double level = -100;

private:
    std::string id_, name_;
    bool meters_;
};

// One engine device and fresh views of it, as each listing makes them.
struct Device {
    Device(const char* id, const char* name, bool meters = false)
        : engine(std::make_shared<FakeDevice>(id, name, meters)) {}
    // Every view is built on the same engine pointer, so a test can hold on to engine and change
    // its level after views have been handed out.
    ZVDevicePtr view() const { return makeZVDevice(engine); }
    std::shared_ptr<FakeDevice> engine;
};

class FakeService final : public MediaControlsService {
public:
    // Handlers queue in request order and are not called here. The test invokes them from pending,
    // so it can answer late or out of order, and must drop answered ones itself.
    void allDevicesByTypeAsync(AllDevicesHandler handler) override {
        pending.push_back(std::move(handler));
    }
    void setCurrentVideoCaptureDevice(const ZVDevicePtr& d) override { said("camera", d); }
    void setStoredVideoCaptureDevice(const ZVDevicePtr& d) override { said("stored camera", d); }
    void setCurrentAudioOutputDevice(const ZVDevicePtr& d) override { said("speaker", d); }
    void setStoredAudioOutputDevice(const ZVDevicePtr& d) override { said("stored speaker", d); }
    // The flag compares the calling thread with the application object's thread, so a
    // QCoreApplication must exist by now. It describes the latest switch only.
    void switchAudioInputDevice(const ZVDevicePtr& d) override {
        switchedOffGui = QThread::currentThread() != qApp->thread();
        said("microphone", d);
    }
    void setStoredAudioInputDevice(const ZVDevicePtr& d) override { said("stored microphone", d); }
    std::int64_t audioOutputVolume() const override { return volume; }
    // The value is stored as given, with no clamping, and logged too: 70 adds "volume 70".
    void setAudioOutputVolume(std::int64_t v) override {
        volume = v;
        said(QStringLiteral("volume %1").arg(v));
    }
    bool enableAudioInputLevel() const override { return engineLevel; }
    void setEnableAudioInputLevel(bool on) override { engineLevel = on; }
    bool isPersonifyBlurSupported() override { return blurSupported; }
    void enablePersonifyBlur() override { said("blur"); }
    void enablePersonifyBackground(const QString& path) override { said("background " + path); }
    void playTestSound() override {
        playing = true;
        said("play");
    }
    // Logged only when a sound was playing, so play, stop, stop leaves just "play" and "stop".
    void stopTestSound() override {
        if (playing) {
            said("stop");
        }
        playing = false;
    }

    // The device id follows the text after a space, as in "camera cam1"; a null device leaves the
    // bare text "camera". The lock is needed because a microphone switch may log from another
    // thread.
    void said(const QString& what, const ZVDevicePtr& d = nullptr) {
        const std::lock_guard lock(mutex);
        log.push_back(d ? what + " " + d->uniqueId() : what);
    }
    // Empties the log as it reads it, so each call returns what was logged since the one before.
    // Both happen under one lock, so no entry can slip in between and be lost.
    std::vector<QString> take() {
        const std::lock_guard lock(mutex);
        return std::exchange(log, {});
    }

    std::mutex mutex;
    std::vector<QString> log;
    std::vector<AllDevicesHandler> pending;
    // Atomic because the switch that writes it may run outside the GUI thread while the test reads
    // it there.
    std::atomic<bool> switchedOffGui{false};
    std::int64_t volume = 50;
    bool engineLevel = false;
    bool blurSupported = false;
    bool playing = false;
};

}  // namespace orvo::test
