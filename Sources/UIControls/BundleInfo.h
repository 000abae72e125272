// The application bundle's values (build constants).
#pragma once

#include <QString>

namespace orvo {

QString bundleName();                // "CFBundleName"
QString bundleShortVersionString();  // "CFBundleShortVersionString"
QString bundleVersion();             // "CFBundleVersion"

}  // namespace orvo
