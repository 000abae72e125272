#pragma once

#include <QObject>

#include <functional>

#include "Core/Base/AppClock.h"

namespace orvo {

// Runs work once on the GUI thread after the delay on the given clock; dropped
// once context is gone. Nothing cancels it.
void DispatchAfterOnMainQueue(AppClock& clock, QObject* context, std::function<void()> work,
                              double seconds);

}  // namespace orvo
