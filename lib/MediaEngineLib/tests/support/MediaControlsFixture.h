#pragma once

// The media controls as the endpoint makes them, for the tests of the
// controls and of the device inventory under them: the controls' settings,
// device monitors whose hot-plug events the test feeds through socket pairs,
// and a fixture that holds a desktop hardware handler, the controls and the
// fake endpoint on the dispatcher's thread (the engine thread).

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "DispatcherFixture.h"
#include "EndpointFakes.h"
#include "MediaEngineLib/MediaDevices.h"
#include "TestFiles.h"
#include "endpoint/MediaControls.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/LinuxDeviceMonitor.h"

namespace zor::mediaengine::test {

// The unique ID of `device`, "<none>" without one.
inline std::string DeviceId(const std::shared_ptr<ZvDevice>& device) {
    return device ? device->GetUniqueId() : "<none>";
}

// The device of `type` with the unique ID `id` that `controls` list; null
// when none. On the controls' thread.
inline std::shared_ptr<ZvDevice> ListedDevice(endpoint::MediaControls& controls, KDDeviceType type,
                                              const std::string& id) {
    endpoint::MediaControls::DeviceList list;
    controls.GetAvailableDevices(type, list);
    for (auto& device : list) {
        if (device->GetUniqueId() == id) {
            return device;
        }
    }
    return nullptr;
}

// The endpoint's "MediaControls" subkey of a settings file in `dir`.
inline zor::base::SettingsIO MediaControlsSettings(const zor::test::TempDir& dir) {
    return zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("settings.conf"))
        .CreateSubkeySettingsIO(endpoint::MediaControls::SETTINGS_KEY);
}

// Device monitors that scan the device finders and take their hot-plug
// events from a socket pair whose other end the test holds, without
// PulseAudio.
class FedDeviceMonitors {
public:
    FedDeviceMonitors() = default;
    FedDeviceMonitors(const FedDeviceMonitors&) = delete;
    FedDeviceMonitors& operator=(const FedDeviceMonitors&) = delete;
    ~FedDeviceMonitors() { Close(); }

    // What the inventory makes its monitor with; each monitor made gets a
    // socket pair of its own.
    MediaDevices::MonitorFactory Factory() {
        return
            [this](
                zor::base::Dispatcher* dispatcher,
                const std::shared_ptr<ZvDeviceConfig>& config) -> std::unique_ptr<DeviceMonitor> {
                int fds[2];
                if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
                    return nullptr;
                }
                m_peers.push_back(fds[1]);
                zor::medialib::LinuxDeviceMonitor::Options options;
                options.hotplug = zor::medialib::LinuxDeviceMonitor::Hotplug::Socket;
                options.socketFd = fds[0];
                options.pulse = false;
                auto monitor = std::make_unique<zor::medialib::LinuxDeviceMonitor>(dispatcher,
                                                                                   config, options);
                m_last = monitor.get();
                return monitor;
            };
    }
    // The monitor made last; null before the first.
    zor::medialib::LinuxDeviceMonitor* Last() const { return m_last; }
    // How many monitors were made since the last Close.
    std::size_t Made() const { return m_peers.size(); }

    // Sends `datagram` to the monitor made last, then waits (bounded by
    // `limit`) until `monitor` has taken it.
    void Feed(zor::medialib::LinuxDeviceMonitor& monitor, std::string_view datagram,
              std::chrono::milliseconds limit) {
        ASSERT_FALSE(m_peers.empty());
        ASSERT_EQ(::send(m_peers.back(), datagram.data(), datagram.size(), 0),
                  static_cast<ssize_t>(datagram.size()));
        ++m_fed;
        ASSERT_TRUE(monitor.WaitHotplugEventsForTest(m_fed, limit));
    }

    // Closes the test's ends of the socket pairs, and forgets the monitors.
    void Close() {
        for (int fd : m_peers) {
            ::close(fd);
        }
        m_peers.clear();
        m_fed = 0;
        m_last = nullptr;
    }

private:
    std::vector<int> m_peers;
    std::uint64_t m_fed = 0;
    zor::medialib::LinuxDeviceMonitor* m_last = nullptr;
};

// A desktop hardware handler of type `Handler` (constructed from the
// controls' settings), the controls over it and the fake endpoint that holds
// them, all used on the dispatcher's thread.
template <class Handler>
class MediaControlsFixture : public zor::net::test::DispatcherFixture {
protected:
    template <class F>
    auto OnEngine(F&& f) {
        return m_dispatcher->SyncCall(std::forward<F>(f));
    }

    // On the engine thread: the handler on the endpoint, and the controls
    // over it with `factory` for their device monitor (the platform's when
    // empty), held by the endpoint.
    void MakeControls(MediaDevices::MonitorFactory factory = {}) {
        m_handler = std::make_unique<Handler>(m_settings);
        m_handler->SetEndpoint(&m_endpoint);
        m_controls =
            std::make_shared<endpoint::MediaControls>(*m_handler, m_settings, std::move(factory));
        m_endpoint.mediaControls = m_controls;
    }
    // The controls ended (deinit) and let go by the endpoint, then the
    // handler; once the dispatcher ran what that posted.
    void DestroyControls() {
        OnEngine([this] {
            if (m_controls) {
                m_controls->deinit();
            }
            m_endpoint.mediaControls.reset();
            m_controls.reset();
            m_handler.reset();
        });
        Settle();
    }

    zor::test::TempDir m_dir;
    zor::base::SettingsIO m_settings = MediaControlsSettings(m_dir);
    FakeEndpointBase m_endpoint;
    std::unique_ptr<Handler> m_handler;
    std::shared_ptr<endpoint::MediaControls> m_controls;
};

}  // namespace zor::mediaengine::test
