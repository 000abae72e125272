// Receives launch URLs, parses them into requests, holds the last and
// announces each to its observers on the GUI thread after the handler has
// returned. Each observer gets the request the announcement is about, so a
// quick second URL never hides the first.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "App/Bridge/LaunchRequestObservers.h"
#include "App/Bridge/ZVLaunchParameters.h"

namespace orvo {

class CustomURLHandlingController;
class GuiExecutor;

class CustomURLHandlingObserver {
public:
    virtual ~CustomURLHandlingObserver() = default;
    virtual void customURLHandlingDidReceiveURL(CustomURLHandlingController& controller,
                                                const ZVLaunchParametersPtr& parameters) = 0;
};

class CustomURLHandlingController final : public QObject {
    Q_OBJECT

public:
    // `executor` outlives the controller.
    explicit CustomURLHandlingController(GuiExecutor& executor, QObject* parent = nullptr);

    // URLs are taken between start and stop.
    void start();
    void stop();
    bool isStarted() const { return started_; }

    // The handler of one delivered URL; false when stopped (nothing done).
    bool handleURLEvent(const QString& url);

    void addObserver(const std::shared_ptr<CustomURLHandlingObserver>& observer);
    void removeObserver(const CustomURLHandlingObserver* observer);

    // The last request; null before the first. A URL that cannot be read
    // gives a request that names nothing.
    const ZVLaunchParametersPtr& launchParameters() const;
    void resetLaunchParameters();

private:
    GuiExecutor& executor_;
    bool started_ = false;
    ZVLaunchParametersPtr launchParameters_;
    LaunchRequestObservers<CustomURLHandlingObserver> observers_;
};

}  // namespace orvo
