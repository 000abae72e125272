// Oracles of saved pictures: pngcheck's verdict on a PNG file and what
// `file` says a file holds.
#pragma once

#include <gtest/gtest.h>

#include <QString>

namespace orvo::test {

// Whether pngcheck finds `path` a valid PNG; its output in the message.
::testing::AssertionResult pngcheckPasses(const QString& path);
// What `file -bE` says of `path` ("JPEG image data, JFIF standard 1.01, ...");
// empty when it failed.
QString fileType(const QString& path);

}  // namespace orvo::test
