// The application's side of the software updater: switches on the periodic
// checks (every 36000 s), chooses the feed before each check (the default
// feed, or the alternate feed of the settings when forced or when the
// default feed's server does not answer a HEAD request) and tells its
// delegate whether an update was found. The probe runs asynchronously: the
// request has 10 s, the whole probe 30 s, both on the app clock. An
// alternate feed that is not https is ignored. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

#include "App/Bridge/SoftwareUpdater.h"

namespace orvo {

class SoftwareUpdateControllerDelegate {
public:
    virtual ~SoftwareUpdateControllerDelegate() = default;
    virtual void softwareUpdaterDidFindValidUpdate() = 0;
    virtual void softwareUpdaterDidNotFindUpdate() = 0;
};

class SoftwareUpdateController final : public QObject, public SoftwareUpdaterDelegate {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kCheckInterval{36000};
    static constexpr std::chrono::seconds kProbeRequestTimeout{10};
    static constexpr std::chrono::seconds kProbeWait{30};

    // Where a check stands, for windows that show it.
    enum class CheckState { Idle, Checking, UpdateFound, NoUpdate, Failed };

    // Reads the alternate feed from the updater's settings; `updater` outlives it.
    explicit SoftwareUpdateController(SoftwareUpdater& updater, QObject* parent = nullptr);
    ~SoftwareUpdateController() override;

    void start();
    void stop();
    void resetCheckTime();
    void checkForUpdates(QObject* sender);

    std::optional<QUrl> alternateFeedURL() const { return m_alternate; }
    QUrl defaultFeedURL() const { return m_default; }
    SoftwareUpdater& updater() { return m_updater; }

    CheckState checkState() const { return m_state; }
    // The update the last check found.
    std::optional<AppcastItem> foundUpdate() const { return m_updater.foundUpdate(); }
    // `observer` runs on each change of checkState() while `context` lives.
    void observeCheckState(QObject* context, std::function<void()> observer);

    // Held weakly.
    template <class T>
    void setDelegate(T* delegate) {
        static_assert(std::is_base_of_v<QObject, T> &&
                      std::is_base_of_v<SoftwareUpdateControllerDelegate, T>);
        m_delegateObject = delegate;
        m_delegate = delegate;
    }
    void clearDelegate();

    void feedURLStringForUpdater(SoftwareUpdater* updater,
                                 std::function<void(const QString&)> answer) override;
    void updaterDidFindValidUpdate(SoftwareUpdater* updater, const AppcastItem& item) override;
    void updaterDidNotFindUpdate(SoftwareUpdater* updater) override;
    void updaterDidAbortWithError(SoftwareUpdater* updater, const AppError& error) override;

private:
    void setState(CheckState state);
    SoftwareUpdateControllerDelegate* delegate() const;

    SoftwareUpdater& m_updater;
    std::optional<QUrl> m_alternate;
    QUrl m_default;
    CheckState m_state = CheckState::Idle;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_observers;
    // Settles a running probe (with the default feed when `answered`); it
    // owes the updater its answer even when this controller goes first.
    std::function<void(bool answered)> m_settleProbe;
    QPointer<QObject> m_delegateObject;
    SoftwareUpdateControllerDelegate* m_delegate = nullptr;
};

}  // namespace orvo
