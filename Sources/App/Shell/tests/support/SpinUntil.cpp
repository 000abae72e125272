#include "SpinUntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace orvo::test {

bool spinUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

}  // namespace orvo::test
