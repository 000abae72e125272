// The share picker's item titles of the window list's entries.
#pragma once

#include <QString>

#include <vector>

namespace orvo {

// "%@ - %@" (owner, window), or "%@ (%@)" with the restricted text when the
// window has no title; empty for an empty owner name.
QString appTitleWithAppName(const QString& appName, const QString& windowTitle);
// The display's number from 1 in "MacOS_ShareMonitor_MaskFormat", with
// " (restricted)" while the window list reports its error.
QString displayItemTitle(int displayNumber, bool restricted);
// Plain comparison: upper-case letters before lower-case ("Zoo - A" before
// "alpha - B").
void sortByTitle(std::vector<QString>& titles);

}  // namespace orvo
