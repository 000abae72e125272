// Closes each application-modal message box as soon as it runs, keeping its
// texts, for tests whose program shows alerts (a failed call) inside the
// event loop.
#pragma once

#include <QStringList>
#include <QTimer>

namespace orvo::test {

class ModalAlertCloser {
public:
    ModalAlertCloser();
    ModalAlertCloser(const ModalAlertCloser&) = delete;
    ModalAlertCloser& operator=(const ModalAlertCloser&) = delete;

    // "<text> | <informative text>" of each alert closed, in order.
    const QStringList& closed() const { return closed_; }

private:
    QTimer timer_;
    QStringList closed_;
};

}  // namespace orvo::test
