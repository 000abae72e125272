// Screen readers and the application's own controls: a reader's press of a
// tab, a segment or a chooser is answered before what it does runs.

#include <gtest/gtest.h>

#include <ReaderAction.h>

#include <QAbstractButton>
#include <QAccessibleActionInterface>

#include "UIControls/HVNPopUpButton.h"
#include "UIControls/HVNSegmentedControl.h"
#include "UIControls/TabControlView.h"

namespace {

using namespace orvo;
using Handler = std::function<void()>;

// A chooser whose list, once open, runs the handler.
class PopUp : public HVNPopUpButton {
public:
    PopUp(QWidget* parent, Handler handler)
        : HVNPopUpButton(parent), handler_(std::move(handler)) {}
    void showPopup() override {
        // A copy: the handler may delete the chooser.
        const Handler handler = handler_;
        handler();
    }

private:
    Handler handler_;
};

TEST(ReaderActions, TabsSegmentsAndChoosersAnswerBeforeTheyAct) {
    const zvcontrols::test::ReaderActionCase cases[] = {
        {"tab", QAccessibleActionInterface::pressAction(),
         [](QWidget* window, Handler handler) -> QWidget* {
             auto* strip = new TabControlView(window);
             strip->setupWithItems({"Info", "Chat"});
             strip->setSelectedItemIndex(0);
             QAbstractButton* area = strip->tabs()[1]->clickArea();
             QObject::connect(area, &QAbstractButton::clicked, handler);
             return area;
         }},
        {"segment", QAccessibleActionInterface::pressAction(),
         [](QWidget* window, Handler handler) -> QWidget* {
             auto* control = new HVNSegmentedControl(window);
             control->setFirstTitle(QStringLiteral("Manual"));
             control->setSecondTitle(QStringLiteral("Provisioned"));
             QObject::connect(control->button2(), &QAbstractButton::clicked, handler);
             return control->button2();
         }},
        {"chooser", QAccessibleActionInterface::showMenuAction(),
         [](QWidget* window, Handler handler) -> QWidget* {
             auto* box = new PopUp(window, std::move(handler));
             box->addItems({QStringLiteral("Built-in"), QStringLiteral("Headset")});
             return box;
         }},
    };
    for (const zvcontrols::test::ReaderActionCase& c : cases) {
        zvcontrols::test::expectAnsweredBeforeTheActionRuns(c);
    }
}

}  // namespace
