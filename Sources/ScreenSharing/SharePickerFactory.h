// How the application makes the share picker of a call window.
#pragma once

#include "Call/CallCoordinator.h"

namespace orvo {

class AppClock;
class GuiExecutor;

// Pickers over models of the call's window list and sharing controller;
// `clock` and `executor` outlive every picker.
ShareScreenCoordinatorFactory makeSharePickerFactory(AppClock& clock, GuiExecutor& executor);

}  // namespace orvo
