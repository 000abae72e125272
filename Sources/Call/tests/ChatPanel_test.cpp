// The chat panel over the shell's chat list: the cut of what is sent,
// sending, a failed send, the list following the model, links (only http,
// https and mailto, each opened after its confirmation), copying, and the
// keyboard.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "Call/ChatPanel.h"
#include "Core/Base/AppClock.h"
#include "EnglishCatalog.h"
#include "OpenedUrls.h"

namespace orvo {
namespace {

// The count is of pieces, not of UTF-16 units: an emoji piece repeated 1500 times gives a string
// of 3000 units. The piece is read as UTF-8.
QString repeated(const char* piece, int times) {
    QString text;
    for (int i = 0; i < times; ++i) {
        text += QString::fromUtf8(piece);
    }
    return text;
}

// The limit is 2048 UTF-16 units, applied after the outer white space is gone. With 2047 letters
// before the face, its pair would fill units 2048 and 2049, so the whole pair is dropped and 2047
// units remain. With 2046 letters the pair ends exactly at 2048 and stays. 1500 pairs are 3000
// units and are cut to 1024 pairs.
TEST(ChatMessageToSend, TrimsAndCutsWithoutSplittingAPair) {
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");  // two UTF-16 units
    const struct {
        const char* name;
        QString typed;
        QString sent;
    } rows[] = {
        {"blank", QStringLiteral("   "), QString()},
        {"lines", QStringLiteral("\n\n  hi there \r\n\t"), QStringLiteral("hi there")},
        {"inner space kept", QStringLiteral(" a\n\nb "), QStringLiteral("a\n\nb")},
        {"3000", repeated("a", 3000), repeated("a", 2048)},
        {"2048", repeated("a", 2048), repeated("a", 2048)},
        {"pair across the cut", repeated("a", 2047) + face + QStringLiteral("b"),
         repeated("a", 2047)},
        {"pair ending at the cut", repeated("a", 2046) + face + QStringLiteral("b"),
         repeated("a", 2046) + face},
        {"pairs only", repeated("\xF0\x9F\x98\x80", 1500), repeated("\xF0\x9F\x98\x80", 1024)},
        {"trimmed before the cut",
         QStringLiteral("   ") + repeated("b", 2048) + QStringLiteral("  "), repeated("b", 2048)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(chatMessageToSend(row.typed), row.sent);
    }
}

// The engine side of the chat list: records what is sent, fails on demand.
class Engine final : public ZVTextManagerEditingManager {
public:
    // Records the text before answering, so a send that fails still shows up in the list of sent
    // texts. It adds nothing to the chat itself, which is why tests add messages to the chat by
    // hand.
    ZVTextResult sendMessage(const QString& text) override {
        sent.push_back(text);
        return failure;
    }
    ZVTextResult replaceMessageWithID(std::int64_t, const QString&) override { return {}; }
    ZVTextResult deleteMessageWithID(std::int64_t) override { return {}; }
    ZVTextResult clear() override { return {}; }
    std::vector<QString> sent;
    // The default value counts as success. Once a test assigns an AppError, each later send
    // returns it.
    ZVTextResult failure;
};

// A shown panel wired to a recording engine. Members are destroyed in reverse order of
// declaration, so the view goes before the model, the chat and the clock it was built on; keep the
// clock above the view.
struct Panel {
    // The chat and the engine come from their member initializers, which run before this body. The
    // model needs the chat and the view needs the model, so those two are made here in that order.
    Panel() {
        chat->setEditingManager(engine);
        model = ChatViewModel::create(chat);
        view = std::make_unique<ChatViewController>(model, clock);
        // This lambda and the next capture this, so a Panel has to stay at the address where it
        // was built.
        view->setErrorPresenter([this](const AppError& error) { errors.push_back(error); });
        // Stands in for the modal question, which would otherwise block the test. It reads the
        // flag at the moment of asking, so a test may set confirm after construction.
        view->setLinkConfirmation([this](const QUrl& url, QWidget*) {
            asked.push_back(url);
            return confirm;
        });
        // Rows have useful geometry only in a view with a size. This height is also small enough
        // that 60 messages overflow the list.
        view->resize(320, 240);
        view->show();
    }
    void type(const QString& text) { view->messageTextField()->setPlainText(text); }
    QString field() const { return view->messageTextField()->toPlainText(); }

    ManualAppClock clock;
    std::shared_ptr<ZVTextManagerCommunicator> chat = std::make_shared<ZVTextManagerCommunicator>();
    std::shared_ptr<Engine> engine = std::make_shared<Engine>();
    std::shared_ptr<ChatViewModel> model;
    std::unique_ptr<ChatViewController> view;
    std::vector<AppError> errors;
    std::vector<QUrl> asked;
    bool confirm = false;
};

TEST(ChatPanel, SendsWhatTheCutLeavesAndClearsTheField) {
    const struct {
        const char* name;
        QString typed;
        std::vector<QString> sent;
        QString fieldAfter;
    } rows[] = {
        {"blank", QStringLiteral("   "), {}, QStringLiteral("   ")},
        {"trimmed", QStringLiteral("\n hello \n"), {QStringLiteral("hello")}, QString()},
        {"3000", repeated("x", 3000), {repeated("x", 2048)}, QString()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The button and the Return key must give the same result, so each row runs once with
        // each, on a fresh panel that holds no earlier text or messages. A blank text sends
        // nothing and leaves its three spaces in the field.
        for (const bool byReturn : {false, true}) {
            Panel panel;
            panel.type(row.typed);
            if (byReturn) {
                QTest::keyClick(panel.view->messageTextField(), Qt::Key_Return);
            } else {
                QTest::mouseClick(panel.view->sendButton(), Qt::LeftButton);
            }
            EXPECT_EQ(panel.engine->sent, row.sent);
            EXPECT_EQ(panel.field(), row.fieldAfter);
            // Nothing is listed until the engine reports the message.
            EXPECT_EQ(panel.view->tableView()->model()->rowCount(), 0);
            EXPECT_TRUE(panel.errors.empty());
        }
    }
    // Shift+Return breaks the line instead.
    Panel panel;
    panel.type(QStringLiteral("a"));
    // Setting the text leaves the cursor at the start. Without this move the line break would land
    // before the letter and give "\na".
    panel.view->messageTextField()->moveCursor(QTextCursor::End);
    QTest::keyClick(panel.view->messageTextField(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_TRUE(panel.engine->sent.empty());
    EXPECT_EQ(panel.field(), QStringLiteral("a\n"));
}

TEST(ChatPanel, AFailedSendRestoresTheTextAndShowsTheError) {
    Panel panel;
    panel.engine->failure = AppError{QStringLiteral("ZVMEErrorDomain"), 7, {}};
    panel.type(QStringLiteral("  not delivered "));
    QTest::mouseClick(panel.view->sendButton(), Qt::LeftButton);
    EXPECT_EQ(panel.engine->sent, std::vector<QString>{QStringLiteral("not delivered")});
    // The field gets back the text as typed, with its outer spaces, although the engine was given
    // the trimmed form.
    EXPECT_EQ(panel.field(), QStringLiteral("  not delivered "));
    ASSERT_EQ(panel.errors.size(), 1u);
    EXPECT_EQ(panel.errors[0].code, 7);
    // A later failure report puts its text back into an empty field.
    panel.type(QString());
    // Calls the model's failure handler directly, with no send before it, so this is a second
    // error on top of the one from the click.
    panel.model->didFailToSendMessage(*panel.chat, QStringLiteral("late"), panel.errors[0]);
    EXPECT_EQ(panel.field(), QStringLiteral("late"));
    EXPECT_EQ(panel.errors.size(), 2u);
}

TEST(ChatPanel, ListsTheModelTrimmedAndFollowsTheNewest) {
    Panel panel;
    panel.chat->addMessageWithID(1, QStringLiteral("ann"), QStringLiteral("\n\n  first  \n"), 0);
    // The reference is kept for the whole test, so it also relies on the list keeping one model
    // object through edits, hiding and clearing.
    const QAbstractItemModel& rows = *panel.view->tableView()->model();
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.index(0, 0).data().toString(), QStringLiteral("first"));
    EXPECT_EQ(rows.index(0, 0).data(Qt::UserRole).toString(), QStringLiteral("ann"));
    for (int i = 2; i <= 60; ++i) {
        panel.chat->addMessageWithID(i, QStringLiteral("bob"), QStringLiteral("message %1").arg(i),
                                     0);
    }
    // The manual clock moves only when told to. The checks below need everything the panel defers
    // on it after the burst of 59 messages to be due within these 200 ms.
    panel.clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(rows.rowCount(), 60);
    QListView& list = *panel.view->tableView();
    // Row 59 is the sixtieth and newest message. It must lie wholly inside the viewport, not just
    // touch its edge.
    const QRect last = list.visualRect(rows.index(59, 0));
    EXPECT_TRUE(list.viewport()->rect().contains(last)) << last.y();
    // Proves that the rows overflow the viewport; if they all fitted, the check on the last row
    // would pass without any scrolling.
    EXPECT_GT(list.verticalScrollBar()->maximum(), 0);
    // An edit is shown; the list reads the model, so a hidden panel catches up.
    panel.chat->updateMessageWithID(1, QStringLiteral("edited"));
    EXPECT_EQ(rows.index(0, 0).data().toString(), QStringLiteral("edited"));
    panel.view->hide();
    panel.chat->addMessageWithID(61, QStringLiteral("bob"), QStringLiteral("while hidden"), 0);
    panel.view->show();
    // The count is 60 plus the one added while hidden, and it is right without moving the clock
    // again.
    EXPECT_EQ(rows.rowCount(), 61);
    panel.chat->clear();
    EXPECT_EQ(rows.rowCount(), 0);
}

TEST(ChatPanel, RowsTakeTheHeightOfTheirTextAtTheListsWidth) {
    Panel panel;
    panel.chat->addMessageWithID(1, QStringLiteral("ann"), repeated("wrapping words ", 30), 0);
    panel.chat->addMessageWithID(2, QStringLiteral("bob"), QStringLiteral("short"), 0);
    QListView& list = *panel.view->tableView();
    int previous = 0;
    // The widths must go down, because each pass expects the long message to be strictly taller
    // than in the pass before. The short message gives the height of a single line to compare
    // with.
    for (const int width : {600, 400, 280}) {
        SCOPED_TRACE(width);
        panel.view->resize(width, 400);
        // Lets pending resize and layout events run, so the rectangles read below belong to the
        // new width.
        QApplication::processEvents();
        // If a minimum size stopped the panel from shrinking, the height comparison would mean
        // nothing, so the test ends here.
        ASSERT_EQ(panel.view->width(), width);
        const int wrapped = list.visualRect(list.model()->index(0, 0)).height();
        const int single = list.visualRect(list.model()->index(1, 0)).height();
        EXPECT_GT(wrapped, previous);
        EXPECT_GT(wrapped, 2 * single);
        previous = wrapped;
    }
}

// The link under the message's text, found by walking its row.
QUrl linkInRow(ChatViewController& view, int row) {
    const QRect rect = view.tableView()->visualRect(view.tableView()->model()->index(row, 0));
    for (int y = rect.top(); y <= rect.bottom(); y += 4) {
        for (int x = rect.left(); x <= rect.right(); x += 3) {
            const QUrl url = view.linkAt(row, {x, y});
            if (!url.isEmpty()) {
                QTest::mouseClick(view.tableView()->viewport(), Qt::LeftButton, {}, QPoint(x, y));
                return url;
            }
        }
    }
    return {};
}

TEST(ChatPanel, LinksOpenOnlyThroughTheFilterAfterConfirmation) {
    // A bare www address gains https and a bare mail address gains mailto. The javascript, file
    // and sip texts give no link at all, written here as an empty string. In the markup row the
    // tag stays visible text, yet the address inside it is still found.
    const struct {
        const char* text;
        const char* link;
    } rows[] = {
        {"see https://example.com/a?b=1 now", "https://example.com/a?b=1"},
        {"plain http://example.org", "http://example.org"},
        {"visit www.example.net today", "https://www.example.net"},
        {"write me@example.org", "mailto:me@example.org"},
        {"javascript:alert(1)", ""},
        {"file:///etc/passwd", ""},
        {"sip:bob@example.com", ""},
        {"<a href=\"https://evil.example\">x</a>", "https://evil.example"},
        {"no link at all", ""},
    };
    // One recorder for each scheme lives through all the passes, hence the clearing for every row
    // below.
    test::OpenedUrls web(QStringLiteral("https"));
    test::OpenedUrls plain(QStringLiteral("http"));
    test::OpenedUrls mail(QStringLiteral("mailto"));
    for (const bool confirm : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.text) + (confirm ? " confirmed" : " declined"));
            Panel panel;
            panel.confirm = confirm;
            web.clear();
            plain.clear();
            mail.clear();
            panel.chat->addMessageWithID(1, QStringLiteral("ann"), QString::fromUtf8(row.text), 0);
            // Plain text: markup is shown as typed.
            EXPECT_EQ(panel.view->tableView()->model()->index(0, 0).data().toString(),
                      QString::fromUtf8(row.text));
            const QUrl clicked = linkInRow(*panel.view, 0);
            EXPECT_EQ(clicked, QUrl(QString::fromUtf8(row.link)));
            // Summing the three recorders also catches a link opened under the wrong scheme.
            const std::size_t opened = web.urls().size() + plain.urls().size() + mail.urls().size();
            if (*row.link == '\0') {
                EXPECT_TRUE(panel.asked.empty());
                EXPECT_EQ(opened, 0u);
                continue;
            }
            ASSERT_EQ(panel.asked.size(), 1u);
            EXPECT_EQ(panel.asked[0], QUrl(QString::fromUtf8(row.link)));
            EXPECT_EQ(opened, confirm ? 1u : 0u);
        }
    }
    // No other scheme is opened, whatever is asked.
    Panel panel;
    panel.confirm = true;
    // Goes past the link search and calls the opener directly. Even with confirmation set to yes
    // it refuses, and it does so before asking.
    EXPECT_FALSE(panel.view->openLink(QUrl(QStringLiteral("file:///etc/passwd"))));
    EXPECT_FALSE(panel.view->openLink(QUrl(QStringLiteral("javascript:alert(1)"))));
    EXPECT_TRUE(panel.asked.empty());
}

TEST(ChatPanel, KeyboardCopiesAndOpensTheSelectedRow) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    test::OpenedUrls web(QStringLiteral("https"));
    Panel panel;
    panel.confirm = true;
    panel.chat->addMessageWithID(1, QStringLiteral("ann"), QStringLiteral("go https://a.example/x"),
                                 0);
    QListView& list = *panel.view->tableView();
    list.setFocus();
    // Both the copy key and Return act on the current row, so the list needs focus and a current
    // index first. Copy takes the whole message text, while Return opens only the link in it.
    list.setCurrentIndex(list.model()->index(0, 0));
    QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("go https://a.example/x"));
    QTest::keyClick(&list, Qt::Key_Return);
    ASSERT_EQ(web.urls().size(), 1u);
    EXPECT_EQ(web.urls()[0], QUrl(QStringLiteral("https://a.example/x")));
    for (QWidget* widget :
         {static_cast<QWidget*>(&list), static_cast<QWidget*>(panel.view->messageTextField()),
          static_cast<QWidget*>(panel.view->sendButton())}) {
        EXPECT_FALSE(widget->accessibleName().isEmpty());
        // An underscore would suggest a raw catalog key in place of readable text.
        EXPECT_FALSE(widget->accessibleName().contains(QLatin1Char('_')))
            << widget->accessibleName().toStdString();
    }
}

// Answers the next modal confirmation once it shows: by its button titled
// `button`, else by Escape; `shown` gets its informative text.
void answerConfirmation(const QString& button, QString* shown, bool* plain, int attempts = 200) {
    QMetaObject::invokeMethod(
        qApp,
        [=] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                if (attempts > 0) {
                    answerConfirmation(button, shown, plain, attempts - 1);
                }
                return;
            }
            *shown = box->informativeText();
            // This is the object name Qt gives the label holding the informative text. The label's
            // own format is checked besides the box's, and a missing label counts as not plain.
            const auto* label = box->findChild<QLabel*>("qt_msgbox_informativelabel");
            *plain = box->textFormat() == Qt::PlainText && label != nullptr &&
                     label->textFormat() == Qt::PlainText;
            for (QAbstractButton* b : box->buttons()) {
                // The title must match exactly. An empty title matches no button and so leads to
                // Escape.
                if (b->text() == button) {
                    b->click();
                    return;
                }
            }
            QTest::keyClick(box, Qt::Key_Escape);
        },
        Qt::QueuedConnection);
}

TEST(ChatPanel, TheConfirmationShowsTheWholeAddress) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    // The host with an umlaut is shown in its ASCII form, and angle brackets are shown
    // percent-encoded, while user name, port, query and fragment stay visible. Both Cancel and
    // Escape, the latter from an empty answer, count as a refusal.
    const struct {
        const char* url;
        const char* shown;
        const char* answer;
        bool opens;
    } rows[] = {
        {"https://example.com/a/b?q=1&r=2#part", "https://example.com/a/b?q=1&r=2#part", "Open",
         true},
        {"https://ex\xC3\xA4mple.com/p", "https://xn--exmple-cua.com/p", "Open", true},
        {"https://user@example.com:8443/<b>x</b>", "https://user@example.com:8443/%3Cb%3Ex%3C/b%3E",
         "Cancel", false},
        {"mailto:ann@example.org", "mailto:ann@example.org", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        QString shown;
        bool plain = false;
        answerConfirmation(QString::fromUtf8(row.answer), &shown, &plain);
        EXPECT_EQ(ChatViewController::confirmOpeningLink(QUrl(QString::fromUtf8(row.url)), nullptr),
                  row.opens);
        EXPECT_EQ(shown, QString::fromUtf8(row.shown));
        EXPECT_TRUE(plain);
    }
}

TEST(ChatMessageTextField, GrowsWithItsTextUpTo200PlusEight) {
    ChatMessageTextField field;
    field.resize(200, 30);
    field.show();
    const int one = field.sizeHint().height();
    field.setPlainText(QStringLiteral("a\nb\nc"));
    const int three = field.sizeHint().height();
    EXPECT_GT(three, one);
    // 200 lines need far more than the limit, so the hint stops at exactly 200 plus 8, which is
    // 208.
    field.setPlainText(repeated("line\n", 200));
    EXPECT_EQ(field.sizeHint().height(), 208);
}

// A model made from a null chat still gives a working view: the list is empty, and sending leaves
// the typed text in the field.
TEST(ChatPanel, WithoutAChatModelNothingShowsOrSends) {
    ManualAppClock clock;
    const auto model = ChatViewModel::create(nullptr);
    ChatViewController view(model, clock);
    view.messageTextField()->setPlainText(QStringLiteral("hello"));
    view.onSendButton();
    EXPECT_EQ(view.tableView()->model()->rowCount(), 0);
    EXPECT_EQ(view.messageTextField()->toPlainText(), QStringLiteral("hello"));
}

}  // namespace
}  // namespace orvo
