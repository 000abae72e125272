// The size text of an upload row.
#pragma once

#include <QString>

namespace orvo {

// Counts above 999,999 bytes in decimal megabytes (two decimals at most,
// half up), smaller ones in bytes, each through its localized format.
QString FormatUploadFileSize(quint64 bytes);

}  // namespace orvo
