// The bundle's values.
#pragma once

#include <QString>

namespace orvo {

// The application's bundle name ("CFBundleName"): the build's display name.
QString bundleName();
// "CFBundleShortVersionString" and "CFBundleVersion": the build's version and number.
QString bundleShortVersionString();
QString bundleVersion();

}  // namespace orvo
