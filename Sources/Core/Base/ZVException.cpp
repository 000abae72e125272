/*
 * Stores the reason a second time as UTF-8, so that what() can return a pointer valid as long as
 * the exception lives.
 */
#include "Core/Base/ZVException.h"

#include <utility>

namespace orvo {

ZVException::ZVException(QString name, QString reason, QVariantMap userInfo)
    : name_(std::move(name)),
      reason_(std::move(reason)),
      userInfo_(std::move(userInfo)),
      what_(reason_.toUtf8()) {}

// `failure` must not be null. ZVException is itself a std::exception, so its handler has to come
// first.
QString reasonOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ZVException& exception) {
        return exception.reason();
    } catch (const std::exception& exception) {
        return QString::fromUtf8(exception.what());
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

}  // namespace orvo
