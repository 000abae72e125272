/*
 * Runs the server and carries each dial request through two hops on the GUI thread. The server's
 * callback packs the values into a map and posts it to the GUI thread, where it goes out as a
 * notification; this controller observes that notification itself, keeps the values as launch
 * parameters and posts once more to tell the observers. Both posts carry the stop count of their
 * time, so stop() silences whatever is still queued. The other public methods must be called on
 * the GUI thread.
 */
#include "App/Bridge/RemoteDialServiceController.h"

#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "Core/Base/GuiExecutor.h"
#include "Core/Base/Log.h"
#include "Core/Base/ThreadCheck.h"
#include "Core/WebService/RemoteDialServiceImpl.h"

namespace orvo {

namespace {

// Sender and receiver use these keys by position: 0 user name, 1 room, 2 pin, 3 mode, 4 host. A
// change of order has to be made in both places.
constexpr const char* kUserInfoKeys[] = {"URLParameterUserName", "URLParameterRoom",
                                         "URLParameterPin", "URLParameterMode", "URLParameterHost"};

}  // namespace

RemoteDialServiceController::RemoteDialServiceController(GuiExecutor& executor,
                                                         AppSettings& settings, QObject* parent)
    : QObject(parent), executor_(executor), settings_(settings) {}

RemoteDialServiceController::~RemoteDialServiceController() {
    // Joins the server's thread before this object goes: its posts name us.
    httpServiceHost_.reset();
}

// A running server keeps the options it was built with; these count from the next start().
void RemoteDialServiceController::setServerOptions(web::HttpServerOptions options) {
    ORVO_DCHECK_GUI_THREAD();
    options_ = std::move(options);
}

void RemoteDialServiceController::start() {
    ORVO_DCHECK_GUI_THREAD();
    // The old server goes first, so that its port is free when the new one binds.
    httpServiceHost_.reset();
    const QStringList origins = settings_.remoteDialAllowedOrigins();
    GuiExecutor* executor = &executor_;
    // Runs on a connection's strand; the server's thread is joined before
    // this controller goes.
    const std::uint64_t generation = generation_;
    // Works on copies taken on the GUI thread, so the connection's thread reads neither the
    // settings nor generation_, which has no lock.
    const auto dial = [this, executor, generation](const web::RemoteDialValues& values) {
        const QVariantMap userInfo{
            {kUserInfoKeys[0], values.userName}, {kUserInfoKeys[1], values.room},
            {kUserInfoKeys[2], values.pin},      {kUserInfoKeys[3], values.mode},
            {kUserInfoKeys[4], values.host},
        };
        executor->post(this, [this, generation, userInfo] {
            // A request the service took before a stop is dropped.
            if (generation != generation_) {
                return;
            }
            NotificationCenter::defaultCenter().post(
                QString::fromLatin1(kRemoteDialServiceInputParametersReadyNotification), nullptr,
                userInfo);
        });
    };
    // The origins are copied into the factory: a changed setting applies from the next start().
    auto host = std::make_unique<web::HttpServer>(options_, [origins, dial] {
        return std::make_unique<web::RemoteDialServiceImpl>(origins, dial);
    });
    std::string error;
    // The host is kept only once it listens, so port() answers 0 after a failed start.
    if (host->start(error)) {
        httpServiceHost_ = std::move(host);
    } else {
        ORVO_APP_LOG(
            static_cast<int>(LogLevel::Error),
            QStringLiteral("Error starting WEB Service host: ") + QString::fromStdString(error));
    }
    // The registration outlives a restart; a second one would handle every request twice.
    if (!observation_) {
        observation_ = NotificationCenter::defaultCenter().observe(
            QString::fromLatin1(kRemoteDialServiceInputParametersReadyNotification), this,
            [this](const Notification& notification) {
                onRemoteDialServiceInputParametersReadyNotification(notification);
            });
    }
}

void RemoteDialServiceController::stop() {
    ORVO_DCHECK_GUI_THREAD();
    // Raised before the server is joined, so a request that its thread posts during the shutdown
    // still carries the old count. A first stop takes it from 0 to 1, and a queued post holding 0
    // returns without effect.
    ++generation_;
    if (observation_) {
        NotificationCenter::defaultCenter().removeObserver(observation_);
        observation_ = {};
    }
    httpServiceHost_.reset();
}

std::uint16_t RemoteDialServiceController::port() const {
    ORVO_DCHECK_GUI_THREAD();
    return httpServiceHost_ ? httpServiceHost_->port() : 0;
}

void RemoteDialServiceController::onRemoteDialServiceInputParametersReadyNotification(
    const Notification& notification) {
    ORVO_DCHECK_GUI_THREAD();
    // A key absent from the map yields an empty string.
    const auto value = [&notification](const char* key) {
        return notification.userInfo.value(QString::fromLatin1(key)).toString();
    };
    auto parameters = std::make_shared<ZVLaunchParameters>();
    parameters->setUserName(value(kUserInfoKeys[0]));
    parameters->setRoom(value(kUserInfoKeys[1]));
    parameters->setPin(value(kUserInfoKeys[2]));
    parameters->setMode(value(kUserInfoKeys[3]));
    parameters->setHost(value(kUserInfoKeys[4]));
    const ZVLaunchParametersPtr held = parameters;
    launchParameters_ = held;
    ORVO_APP_LOG(static_cast<int>(LogLevel::Info), held->description());
    // The post holds its own pointer to the request, so a newer request or resetLaunchParameters()
    // in between does not change what the observers receive. A stop() in between cancels the
    // announcement but leaves launchParameters_ set.
    executor_.post(this, [this, held, generation = generation_] {
        if (generation != generation_) {
            return;
        }
        observers_.forEach([&](RemoteDialServiceObserver& observer) {
            observer.remoteDialServiceDidReceiveInputParameters(*this, held);
        });
    });
}

void RemoteDialServiceController::addObserver(
    const std::shared_ptr<RemoteDialServiceObserver>& observer) {
    ORVO_DCHECK_GUI_THREAD();
    observers_.add(observer);
}

void RemoteDialServiceController::removeObserver(const RemoteDialServiceObserver* observer) {
    ORVO_DCHECK_GUI_THREAD();
    observers_.remove(observer);
}

const ZVLaunchParametersPtr& RemoteDialServiceController::launchParameters() const {
    ORVO_DCHECK_GUI_THREAD();
    return launchParameters_;
}

void RemoteDialServiceController::resetLaunchParameters() {
    ORVO_DCHECK_GUI_THREAD();
    launchParameters_.reset();
}

}  // namespace orvo
