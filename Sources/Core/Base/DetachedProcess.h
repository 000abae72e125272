// Programs the application starts and does not wait for: a browser or mail
// program through xdg-open and xdg-email, a file manager, the relaunch
// helper. As QProcess::startDetached, except that the program inherits the
// standard streams alone: Qt 6.4 hands a detached program every descriptor
// of this process that lacks close-on-exec (its child-process modifier does
// not run for detached programs), those of libraries and of this process's
// own parent included.
#pragma once

#include <QString>
#include <QStringList>

namespace orvo {

// Starts `program` (looked up on PATH unless it holds a '/') with
// `arguments`, in a session of its own and reaped by the system (a double
// fork); true once the program has been executed. GUI thread or any other:
// it blocks only until then.
bool startDetachedProgram(const QString& program, const QStringList& arguments);

}  // namespace orvo
