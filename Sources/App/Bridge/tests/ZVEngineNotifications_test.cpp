// The endpoint events as notifications, driven from outside: a real engine in
// its own network namespace on a private PulseAudio daemon that pactl
// changes.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <ZVME/ZVMEEndpoint.h>
#include <ZVME/ZVMEMediaControls.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/ZVEngineNotifications.h"
#include "App/Bridge/ZVMediaControls.h"
#include "BridgeTestEngine.h"
#include "Core/Base/NotificationCenter.h"
#include "IsolatedNetwork.h"
#include "PulseAudioServer.h"

namespace {

using orvo::test::waitUntil;
using zor::platform::test::Pactl;

// Every notification of the seven names, in order.
class Heard {
public:
    // All seven handlers append to one list, which keeps the order across different names. They
    // capture this object, so it must stay in place while they are registered.
    Heard() {
        for (const char* name : kNames) {
            orvo::NotificationCenter::defaultCenter().observe(
                name, &context_, [this](const orvo::Notification& posted) {
                    // Unlike the conference notifications, these belong to no object, so the
                    // sender has to be null.
                    EXPECT_EQ(posted.sender, nullptr);
                    seen.emplace_back(posted.name, posted.userInfo);
                });
        }
    }
    // The user info of the first notification of `name` since `from` for
    // which `holds` is true, waited for.
    std::optional<QVariantMap> wait(const char* name,
                                    const std::function<bool(const QVariantMap&)>& holds,
                                    std::size_t from = 0) {
        // Stays empty if the wait runs out, and callers assert on it before reading. The result of
        // waitUntil is not needed for that.
        std::optional<QVariantMap> found;
        // Each try searches the list again from `from`, so a notification that arrived before the
        // wait began is found as well.
        waitUntil([&] {
            for (std::size_t i = from; i < seen.size(); ++i) {
                if (seen[i].first == name && holds(seen[i].second)) {
                    found = seen[i].second;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    static constexpr const char* kNames[] = {
        orvo::ZVEngineNetworkinglStateChangedNotification,
        orvo::ZVEngineNewCallAllowedStateChangedNotification,
        orvo::ZVEngineDeviceListChangedNotification,
        orvo::ZVEngineDeviceSelectionChangedNotification,
        orvo::ZVEngineAudioInputVolumeChangedNotification,
        orvo::ZVEngineAudioInputMuteStateChangedNotification,
        orvo::ZVEngineAudioOutputVolumeChangedNotification,
    };
    // Only ever appended to, so a size taken earlier remains a valid starting index for wait().
    std::vector<std::pair<QString, QVariantMap>> seen;

private:
    QObject context_;
};

TEST(ZVEngineNotificationsRealPeer, PactlAndTheNetworkDriveTheSevenNotifications) {
    // Comes first, so that the sound daemon and the engine below are both started inside the
    // isolated network.
    VELMORA_NET_ISOLATED(.veth = true);
    zor::platform::test::PulseAudioServer pulse;
    if (pulse.Server().empty()) {
        GTEST_SKIP() << pulse.Log();
    }
    // Listens before the event handler is added to the endpoint, so that the first network
    // notification cannot slip by unheard.
    Heard heard;
    orvo::test::BridgeTestEngine engine("EngineNotifications");
    ASSERT_EQ(engine.error(), nullptr);
    const std::shared_ptr<ZVMEEndpoint> endpoint = engine.root()->endpoint();
    ASSERT_NE(endpoint, nullptr);
    auto notifications = std::make_shared<orvo::ZVEngineNotifications>();
    endpoint->addEventHandler(notifications);
    const auto always = [](const QVariantMap&) { return true; };

    // The network comes up: its state, then new calls are allowed.
    const auto networking = heard.wait(orvo::ZVEngineNetworkinglStateChangedNotification, always);
    ASSERT_TRUE(networking);
    EXPECT_EQ(networking->value(orvo::kZVNetworkingStateKey).typeId(), QMetaType::UInt);
    EXPECT_EQ(networking->value(orvo::kZVNetworkingReasonKey).typeId(), QMetaType::UInt);
    EXPECT_EQ(networking->size(), 2);
    // Waits for a notification that says calls are allowed and passes over earlier ones that say
    // they are not, so the number of changes during startup does not matter.
    const auto allowed = heard.wait(
        orvo::ZVEngineNewCallAllowedStateChangedNotification,
        [](const QVariantMap& info) { return orvo::newCallAllowedState(info).toBool(); });
    ASSERT_TRUE(allowed);
    EXPECT_EQ(orvo::newCallAllowedReasonCode(*allowed).typeId(), QMetaType::LongLong);

    // The daemon's changes, each with its value. The engine mutes the
    // microphone in its own pipeline, not at the daemon: that change comes
    // through the media controls.
    const std::shared_ptr<ZVMEMediaControls> controls = endpoint->mediaControls();
    controls->setMicrophoneGainControl(false);  // else the input volume is only announced
    // Returns the change as a function instead of making it, because the table is built before the
    // first row runs. Only the pointer is captured, so the arguments must be string literals or
    // live as long.
    const auto pactl = [](const char* arguments) {
        return [arguments] {
            std::string output;
            EXPECT_TRUE(Pactl(arguments, &output)) << output;
        };
    };
    const auto mute = [&](bool on) {
        return [&controls, on] { EXPECT_EQ(controls->setAudioInputMute(on), nullptr); };
    };
    // A choice of the application (the daemon's default is not one).
    orvo::ZVMediaControls wrapper(controls);
    // The device list is read when the row runs, not when the table is built: the sink "other"
    // exists only after the row before it has loaded the module.
    const auto choose = [&](const char* id) {
        return [&wrapper, id] {
            for (const orvo::ZVDevicePtr& device :
                 wrapper.devicesWithType(orvo::ZVDeviceTypeAudioRender)) {
                if (device->uniqueId() == id) {
                    wrapper.setCurrentAudioOutputDevice(device);
                    return;
                }
            }
            // Reached only when no device matched, since a match returns from inside the loop.
            ADD_FAILURE() << id << " not listed";
        };
    };
    // The order of the rows matters. Unmuting needs the mute before it to be a change, and
    // choosing the new speaker needs the sink loaded in the previous row. A null key marks a
    // notification that must come with empty user info.
    const struct {
        const char* change;
        std::function<void()> make;
        const char* name;
        const char* key;
        QVariant value;
    } rows[] = {
        {"pactl set-sink-volume spk 40%", pactl("set-sink-volume spk 40%"),
         orvo::ZVEngineAudioOutputVolumeChangedNotification, orvo::kZVAudioOutputVolumeKey,
         QVariant(qint64(40))},
        {"pactl set-sink-volume spk 65%", pactl("set-sink-volume spk 65%"),
         orvo::ZVEngineAudioOutputVolumeChangedNotification, orvo::kZVAudioOutputVolumeKey,
         QVariant(qint64(65))},
        {"pactl set-source-volume mic 30%", pactl("set-source-volume mic 30%"),
         orvo::ZVEngineAudioInputVolumeChangedNotification, orvo::kZVAudioInputVolumeKey,
         QVariant(qint64(30))},
        {"microphone muted", mute(true), orvo::ZVEngineAudioInputMuteStateChangedNotification,
         orvo::kZVAudioInputMuteKey, QVariant(true)},
        {"microphone unmuted", mute(false), orvo::ZVEngineAudioInputMuteStateChangedNotification,
         orvo::kZVAudioInputMuteKey, QVariant(false)},
        {"pactl load-module module-null-sink",
         pactl("load-module module-null-sink sink_name=other"),
         orvo::ZVEngineDeviceListChangedNotification,
         nullptr,
         {}},
        {"the new speaker chosen",
         choose("other"),
         orvo::ZVEngineDeviceSelectionChangedNotification,
         nullptr,
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.change);
        // Taken before the change is made, so that older notifications do not count. The rows
        // without a key accept whatever carries their name, and for them this mark is all that
        // separates new from old.
        const std::size_t from = heard.seen.size();
        row.make();
        const auto info = heard.wait(
            row.name,
            [&](const QVariantMap& info) { return !row.key || info.value(row.key) == row.value; },
            from);
        // Fatal because the result is dereferenced below and because later rows build on the state
        // this one leaves.
        ASSERT_TRUE(info);
        if (row.key) {
            // The match above compares QVariants, which converts between number types, so the
            // stored type is checked on its own: volumes must be qint64 and the mute state bool.
            EXPECT_EQ(info->value(row.key).typeId(), row.value.typeId());
            EXPECT_EQ(info->size(), 1);
        } else {
            EXPECT_TRUE(info->isEmpty());
        }
    }
    // Done while the engine is still alive, as the endpoint belongs to it and the handler was
    // added by this test.
    endpoint->removeEventHandler(notifications);
}

}  // namespace
