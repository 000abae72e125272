// A screen reader's action as the reader sees it: asked for, answered, and
// then done by the program's event loop.
#pragma once

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace zvcontrols::test {

// Asks `iface` for the action `name`, then lets the event loop run what the
// request queued (the action itself).
inline void readerAction(QAccessibleInterface* iface, const QString& name) {
    iface->actionInterface()->doAction(name);
    QCoreApplication::processEvents();
}

// A control a reader acts on: `make` builds it in `window`, wired so that
// the action runs `handler`, and returns the widget the reader asks.
struct ReaderActionCase {
    const char* name;
    QString action;
    std::function<QWidget*(QWidget* window, std::function<void()> handler)> make;
};

// The reader's request returns before the action runs, with the control
// and its interface still there, whether the action opens a modal dialog
// or deletes the window; the event loop then runs it once, unless the
// control was disabled in between.
inline void expectAnsweredBeforeTheActionRuns(const ReaderActionCase& c) {
    enum class Then { OpensADialog, DisabledFirst, DeletesTheWindow };
    const struct {
        Then then;
        const char* said;
    } ways[] = {{Then::OpensADialog, "opens a modal dialog"},
                {Then::DisabledFirst, "disabled before it runs"},
                {Then::DeletesTheWindow, "deletes the window"}};
    for (const auto& way : ways) {
        SCOPED_TRACE(std::string(c.name) + ": " + way.said);
        QPointer<QWidget> window = new QWidget;
        bool answered = false;
        int runs = 0;
        int runsBeforeAnswer = 0;
        const auto handler = [&, then = way.then] {
            ++runs;
            runsBeforeAnswer += answered ? 0 : 1;
            if (then == Then::DeletesTheWindow) {
                delete window.data();
                return;
            }
            QDialog dialog(window);
            // Closed from inside its own loop.
            QTimer::singleShot(0, &dialog, &QDialog::reject);
            dialog.exec();
        };
        const QPointer<QWidget> control = c.make(window, handler);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(iface, nullptr);
        ASSERT_NE(iface->actionInterface(), nullptr);
        ASSERT_TRUE(iface->actionInterface()->actionNames().contains(c.action));
        iface->actionInterface()->doAction(c.action);
        answered = true;
        EXPECT_EQ(runsBeforeAnswer, 0);
        ASSERT_FALSE(control.isNull());
        EXPECT_EQ(iface->object(), control.data());
        if (way.then == Then::DisabledFirst) {
            control->setEnabled(false);
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(runs, way.then == Then::DisabledFirst ? 0 : 1);
        EXPECT_EQ(control.isNull(), way.then == Then::DeletesTheWindow);
        EXPECT_EQ(window.isNull(), way.then == Then::DeletesTheWindow);
        delete window.data();
    }
}

}  // namespace zvcontrols::test
