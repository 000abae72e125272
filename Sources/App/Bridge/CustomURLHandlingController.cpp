/*
 * Turns a launch URL into a request object, stores it as the last request and posts its
 * announcement to the observers. The request is stored before the post, so an observer that asks
 * for the last request during the announcement finds this one or a newer one. The started flag
 * gates only the intake of URLs, while the observer list and the stored request can be used in
 * either state. All of this state belongs to the GUI thread, which the methods check on entry.
 */
#include "App/Bridge/CustomURLHandlingController.h"

#include "App/Bridge/AppLog.h"
#include "Core/Base/GuiExecutor.h"
#include "Core/Base/Log.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

CustomURLHandlingController::CustomURLHandlingController(GuiExecutor& executor, QObject* parent)
    : QObject(parent), executor_(executor) {}

void CustomURLHandlingController::start() {
    ORVO_DCHECK_GUI_THREAD();
    started_ = true;
}

// Clears only the flag: the stored request stays readable, and an announcement already posted is
// not withdrawn here.
void CustomURLHandlingController::stop() {
    ORVO_DCHECK_GUI_THREAD();
    started_ = false;
}

bool CustomURLHandlingController::handleURLEvent(const QString& url) {
    ORVO_DCHECK_GUI_THREAD();
    if (!started_) {
        return false;
    }
    ZVLaunchParametersPtr parameters = ZVLaunchParametersUtils::parseURLString(url);
    if (parameters) {
        ORVO_APP_LOG(static_cast<int>(LogLevel::Info), parameters->description());
    } else {
        // The log gets the masked form of the URL, not the raw text.
        ORVO_APP_LOG(static_cast<int>(LogLevel::Error),
                     QStringLiteral("Can't parse URL - '") +
                         ZVLaunchParametersUtils::maskedURL(url) + QStringLiteral("'"));
        // Announced as a request that names nothing, which the screens
        // refuse with their error: a link that did nothing visible would
        // leave the user guessing.
        parameters = std::make_shared<ZVLaunchParameters>();
    }
    launchParameters_ = parameters;
    // The lambda holds its own shared pointer, so neither a later URL nor resetLaunchParameters()
    // changes what this announcement delivers.
    executor_.post(this, [this, parameters] {
        observers_.forEach([&](CustomURLHandlingObserver& observer) {
            observer.customURLHandlingDidReceiveURL(*this, parameters);
        });
    });
    // True means the URL was taken, even when it could not be parsed.
    return true;
}

void CustomURLHandlingController::addObserver(
    const std::shared_ptr<CustomURLHandlingObserver>& observer) {
    ORVO_DCHECK_GUI_THREAD();
    observers_.add(observer);
}

void CustomURLHandlingController::removeObserver(const CustomURLHandlingObserver* observer) {
    ORVO_DCHECK_GUI_THREAD();
    observers_.remove(observer);
}

// Returns a reference to the member, which the next URL or a reset changes; copy the pointer to
// keep a request.
const ZVLaunchParametersPtr& CustomURLHandlingController::launchParameters() const {
    ORVO_DCHECK_GUI_THREAD();
    return launchParameters_;
}

void CustomURLHandlingController::resetLaunchParameters() {
    ORVO_DCHECK_GUI_THREAD();
    launchParameters_.reset();
}

}  // namespace orvo
