// The remote-dial service: the loopback HTTP server with the remote-dial
// handler; each accepted request crosses to the GUI thread, is posted as
// "RemoteDialServiceInputParametersReadyNotification", becomes the held
// request and is announced to the observers with the request itself.
#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

#include "App/Bridge/LaunchRequestObservers.h"
#include "App/Bridge/ZVLaunchParameters.h"
#include "Core/Base/NotificationCenter.h"
#include "Core/WebService/HttpServer.h"

namespace orvo {

class AppSettings;
class GuiExecutor;
class RemoteDialServiceController;

inline constexpr char kRemoteDialServiceInputParametersReadyNotification[] =
    "RemoteDialServiceInputParametersReadyNotification";

class RemoteDialServiceObserver {
public:
    virtual ~RemoteDialServiceObserver() = default;
    virtual void remoteDialServiceDidReceiveInputParameters(
        RemoteDialServiceController& controller, const ZVLaunchParametersPtr& parameters) = 0;
};

class RemoteDialServiceController final : public QObject {
    Q_OBJECT

public:
    // `executor` and `settings` outlive the controller. Each start reads the
    // allowed web origins from `settings` (none by default).
    explicit RemoteDialServiceController(GuiExecutor& executor, AppSettings& settings,
                                         QObject* parent = nullptr);
    ~RemoteDialServiceController() override;
    // The server's bounds and port (tests take a free port).
    void setServerOptions(web::HttpServerOptions options);

    // Replaces a running server by a new one on 127.0.0.1:9080; a failure is
    // logged and leaves the service off until the next start.
    void start();
    void stop();
    // The listening port, 0 when not listening.
    std::uint16_t port() const;

    void onRemoteDialServiceInputParametersReadyNotification(const Notification& notification);

    void addObserver(const std::shared_ptr<RemoteDialServiceObserver>& observer);
    void removeObserver(const RemoteDialServiceObserver* observer);

    // The last request; null before the first.
    const ZVLaunchParametersPtr& launchParameters() const;
    void resetLaunchParameters();

private:
    GuiExecutor& executor_;
    AppSettings& settings_;
    web::HttpServerOptions options_;
    std::unique_ptr<web::HttpServer> httpServiceHost_;
    NotificationCenter::Token observation_;
    ZVLaunchParametersPtr launchParameters_;
    LaunchRequestObservers<RemoteDialServiceObserver> observers_;
    // Counts the stops; posted requests of an earlier count are dropped.
    std::uint64_t generation_ = 0;
};

}  // namespace orvo
