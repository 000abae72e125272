#include "Core/Base/ZVException.h"

#include <utility>

namespace orvo {

ZVException::ZVException(QString name, QString reason, QVariantMap userInfo)
    : name_(std::move(name)),
      reason_(std::move(reason)),
      userInfo_(std::move(userInfo)),
      what_(reason_.toUtf8()) {}

}  // namespace orvo
