// The controls' device list: read on the GUI thread when it changes, handed
// as a copy to the worker that asks.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <thread>

#include "App/Bridge/ZVEngineNotifications.h"
#include "Call/CallControlsSource.h"
#include "Core/Base/NotificationCenter.h"

namespace orvo {
namespace {

TEST(CallControlsSource, WorkerGetsTheListReadOnTheGuiThreadAtItsLastChange) {
    QStringList devices{QStringLiteral("Built-in")};
    int listings = 0;
    int offGuiListings = 0;
    CallControlsSource source(nullptr, nullptr, [&] {
        ++listings;
        if (QThread::currentThread() != qApp->thread()) {
            ++offGuiListings;
        }
        return devices;
    });
    const auto onWorker = [&] {
        QStringList names;
        std::thread([&] { names = source.enumerateAllAvailableDeviceNames(); }).join();
        return names;
    };
    EXPECT_EQ(onWorker(), QStringList{QStringLiteral("Built-in")});
    devices.push_back(QStringLiteral("Headset"));
    EXPECT_EQ(onWorker().size(), 1);
    const struct {
        const char* notification;
    } rows[] = {{ZVEngineDeviceListChangedNotification},
                {ZVEngineDeviceSelectionChangedNotification}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.notification);
        NotificationCenter::defaultCenter().post(QString::fromLatin1(row.notification));
        EXPECT_EQ(onWorker(), devices);
        devices.push_back(QString::fromLatin1(row.notification));
    }
    EXPECT_EQ(listings, 3);
    EXPECT_EQ(offGuiListings, 0);
    // Without a session or media controls the controls read as idle.
    EXPECT_FALSE(source.isConferenceActive());
    EXPECT_FALSE(source.isSendingVideo());
    EXPECT_FALSE(source.enableAudioInputLevel());
    EXPECT_EQ(source.audioInputLevel(), -100);
}

}  // namespace
}  // namespace orvo
