// How the engine wrappers contain facade failures: guarded queries answer a
// fallback, logged commands log and go on, raised commands log and throw the
// validation exception. Every failure is dumped once, under the wrapper.
#pragma once

#include <QObject>
#include <QString>

#include <ZVME/ZVMEError.h>

#include <exception>
#include <optional>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/EngineErrors.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

// Any exception as a named one ("ZVEngineException" for foreign ones).
inline ZVException asZVException(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ZVException& exception) {
        return exception;
    } catch (const std::exception& exception) {
        return ZVException(QStringLiteral("ZVEngineException"),
                           QString::fromUtf8(exception.what()));
    } catch (...) {
        return ZVException(QStringLiteral("ZVEngineException"),
                           QStringLiteral("Unknown exception"));
    }
}

inline std::optional<AppError> errorOf(const ZVMEErrorPtr& error) {
    return error ? std::optional<AppError>(appErrorFromFacade(*error)) : std::nullopt;
}

// Logs a refusal at error level and hands it to `out` (reset when there was
// none); true when there was one.
inline bool logFacadeRefusal(const ZVMEErrorPtr& error, std::optional<AppError>* out = nullptr) {
    if (!error) {
        if (out) {
            out->reset();
        }
        return false;
    }
    const AppError appError = appErrorFromFacade(*error);
    ORVO_APP_LOG_ERROR(2, appError, QString());
    if (out) {
        *out = appError;
    }
    return true;
}

// Throws the validation exception of a refusal, not logged.
inline void throwIfRefused(const ZVMEErrorPtr& error) {
    if (error) {
        throw validationException(*error);
    }
}

// The query's value, or `fallback` (logged) when it throws.
template <class T, class F>
T guarded(const QObject* sender, T fallback, F&& query) {
    ORVO_DCHECK_GUI_THREAD();
    try {
        return query();
    } catch (...) {
        dump(asZVException(std::current_exception()), sender);
        return fallback;
    }
}

// Runs the command; a failure is logged and ends it.
template <class F>
void logged(const QObject* sender, F&& command) {
    ORVO_DCHECK_GUI_THREAD();
    try {
        command();
    } catch (...) {
        dump(asZVException(std::current_exception()), sender);
    }
}

// Runs the work; a failure is logged as "ERROR:<reason>", dumped under the
// sender (an object or a class name) and ends it.
template <class Sender, class F>
void contained(Sender sender, F&& work) {
    try {
        work();
    } catch (...) {
        const ZVException exception = asZVException(std::current_exception());
        ORVO_APP_LOG(6, QStringLiteral("ERROR:") + exception.reason());
        dump(exception, sender);
    }
}

// Runs the command; a failure is logged and thrown on as a named exception.
template <class F>
void raised(const QObject* sender, F&& command) {
    ORVO_DCHECK_GUI_THREAD();
    try {
        command();
    } catch (...) {
        const ZVException exception = asZVException(std::current_exception());
        dump(exception, sender);
        throw exception;
    }
}

}  // namespace orvo
