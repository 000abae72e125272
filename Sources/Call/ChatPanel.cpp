/*
 * Shows a chat as a list with a message field below it and carries messages both ways between the
 * widgets and the chat's text manager. Rows hold no copy of the messages: the list model asks the
 * view model, which asks the text manager, at every read. Typed text goes from the field through
 * the view model to the manager, and the outcome comes back as delegate calls that clear or refill
 * the field. Any change reported by the manager reloads the whole list and scrolls to its end. Row
 * height, painting and link lookup share one way of laying out a message, so they have to change
 * together.
 */
#include "Call/ChatPanel.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QVBoxLayout>

#include <chrono>

#include "App/Bridge/AlertMessagesController.h"
#include "Call/CallSessionController.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/Hyperlinks.h"

namespace orvo {
namespace {

constexpr int kMargin = 8;
constexpr int kTitleGap = 2;
constexpr int kFieldMaximumTextHeight = 200;
constexpr int kFieldExtraHeight = 8;
// Nothing is animated here: this is the wait before updateMessageList scrolls to the last row a
// second time.
constexpr std::chrono::milliseconds kScrollAnimation{200};

// An address without a scheme gives an empty string here and is refused like any other scheme
// outside the three.
bool isOpenableScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("mailto");
}

}  // namespace

// Trimming comes before the cut, so blanks at the ends don't use up the limit.
QString chatMessageToSend(const QString& typed) {
    QString text = typed.trimmed();
    if (text.size() > kChatMessageMaximumLength) {
        qsizetype cut = kChatMessageMaximumLength;
        // Reading the unit at cut is in range because the text is longer than the limit. If units
        // 2047 and 2048 form one pair, the cut moves from 2048 to 2047 and the whole character is
        // dropped, not half of it.
        if (text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate()) {
            --cut;
        }
        text.truncate(cut);
    }
    return text;
}

ChatViewModel::ChatViewModel(std::shared_ptr<ZVTextManagerInterface> chat)
    : textManager_(std::move(chat)) {}

// The constructor is private, so objects come from here. The delegate is set only after a
// shared_ptr owns the model, since the manager refers back to it through a weak pointer and none
// exists inside the constructor.
std::shared_ptr<ChatViewModel> ChatViewModel::create(std::shared_ptr<ZVTextManagerInterface> chat) {
    ORVO_DCHECK_GUI_THREAD();
    std::shared_ptr<ChatViewModel> model(new ChatViewModel(std::move(chat)));
    if (model->textManager_) {
        model->textManager_->setDelegate(model);
    }
    return model;
}

std::shared_ptr<ChatViewModel> ChatViewModel::createWithCallSessionController(
    const CallSessionController& controller) {
    const ZVCallSessionPtr& session = controller.session();
    // Without a session the view model is still created, with no chat; setTextManager can give it
    // one later.
    return create(session ? session->chatInterface() : nullptr);
}

void ChatViewModel::setTextManager(std::shared_ptr<ZVTextManagerInterface> chat) {
    ORVO_DCHECK_GUI_THREAD();
    if (chat == textManager_) {
        return;
    }
    // Lets go of the old manager only if this object is still its delegate, so a delegate set by
    // someone else in the meantime stays in place.
    if (textManager_ && textManager_->delegate().lock().get() == this) {
        textManager_->setDelegate({});
    }
    textManager_ = std::move(chat);
    if (textManager_) {
        textManager_->setDelegate(weak_from_this());
    }
    // Runs for a null manager too, so the view drops the rows of the previous chat.
    tellUpdate();
}

quint64 ChatViewModel::numberOfEntries() const {
    return textManager_ ? textManager_->messagesCount() : 0;
}

ChatEntry ChatViewModel::entryForIndex(quint64 index) const {
    const auto message = textManager_ ? textManager_->messageAtIndex(index) : nullptr;
    // An index with no message yields an entry with empty title and text, so callers need no null
    // check.
    if (!message) {
        return {};
    }
    return {message->authorIdentifier(), message->text().trimmed()};
}

// Sends the text and settles the field by the outcome. A failure reported during sendMessage is
// only stored by didFailToSendMessage and handled here afterwards; one reported later is handled
// there directly.
void ChatViewModel::sendChatMessage(const QString& typed) {
    ORVO_DCHECK_GUI_THREAD();
    const QString text = chatMessageToSend(typed);
    ZVTextManagerEditing* editing = textManager_ ? textManager_->editingInterface() : nullptr;
    if (text.isEmpty() || editing == nullptr) {
        return;
    }
    // Keeps this object alive to the end of the method, even if a call below makes its last owner
    // let go.
    const auto self = shared_from_this();
    sending_ = true;
    sendFailure_.reset();
    editing->sendMessage(text);
    sending_ = false;
    // Checked again after sending, because the calls made meanwhile may have detached the view.
    if (viewDelegate_ == nullptr) {
        sendFailure_.reset();
        return;
    }
    if (sendFailure_) {
        // Copied and reset before the view is called, so that a new send started from the view
        // can't change the error being shown.
        const AppError error = *sendFailure_;
        sendFailure_.reset();
        // The field hasn't been cleared at this point, so it normally still holds the text; the
        // controller refills it only when it is empty.
        viewDelegate_->restoreMessageField(typed);
        if (viewDelegate_ != nullptr) {
            viewDelegate_->showSendError(error);
        }
        return;
    }
    viewDelegate_->clearMessageField();
}

// The three list callbacks ignore their indexes and end here: an added, changed or removed message
// makes the view read everything again.
void ChatViewModel::tellUpdate() {
    if (viewDelegate_ != nullptr) {
        viewDelegate_->updateMessageList();
    }
}

void ChatViewModel::didAddMessagesAtIndexes(ZVTextManagerCommunicator&, const ZVTextIndexes&) {
    tellUpdate();
}

void ChatViewModel::didUpdateMessagesAtIndexes(ZVTextManagerCommunicator&, const ZVTextIndexes&) {
    tellUpdate();
}

void ChatViewModel::didRemoveMessagesAtIndexes(ZVTextManagerCommunicator&, const ZVTextIndexes&) {
    tellUpdate();
}

void ChatViewModel::didFailToSendMessage(ZVTextManagerCommunicator&, const QString& text,
                                         const AppError& error) {
    // Still inside sendMessage: the failure is kept for sendChatMessage, which would otherwise go
    // on to clear the field.
    if (sending_) {
        sendFailure_ = error;
        return;
    }
    if (viewDelegate_ != nullptr) {
        viewDelegate_->restoreMessageField(text);
    }
    // Tested a second time because restoring the text may have led the view to detach itself.
    if (viewDelegate_ != nullptr) {
        viewDelegate_->showSendError(error);
    }
}

ChatMessageTextField::ChatMessageTextField(QWidget* parent) : QPlainTextEdit(parent) {
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The vertical size policy is fixed, so the field grows only when the layout asks for sizeHint
    // again; each edit triggers that.
    connect(this, &QPlainTextEdit::textChanged, this, [this] { updateGeometry(); });
}

// Measures the text in a separate QTextDocument, because the layout of a plain text edit gives its
// document height in lines, not pixels. A text 17.2 high gives 18 + 8 = 26; one 320 high stops at
// 200 + 8 = 208 and scrolls.
QSize ChatMessageTextField::sizeHint() const {
    QTextDocument measure;
    measure.setDefaultFont(font());
    measure.setDocumentMargin(document()->documentMargin());
    // A single blank stands in for empty text, so the empty field is measured as one line.
    measure.setPlainText(toPlainText().isEmpty() ? QStringLiteral(" ") : toPlainText());
    measure.setTextWidth(std::max(viewport()->width(), 1));
    const int text = std::min(static_cast<int>(std::ceil(measure.size().height())),
                              kFieldMaximumTextHeight);
    return {QPlainTextEdit::sizeHint().width(), text + kFieldExtraHeight};
}

void ChatMessageTextField::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Covers the main and the keypad key. With Shift the event goes on to the base class, which
    // inserts the line break; without it the key is consumed even when no handler is set.
    if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
        if (onReturn) {
            onReturn();
        }
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// Adapts the view model to Qt's list model. It keeps a reference and no rows, so the view model
// has to outlive its use.
class ChatViewController::Rows final : public QAbstractListModel {
public:
    explicit Rows(ChatViewModelType& model) : model_(model) {}
    int rowCount(const QModelIndex& parent) const override {
        // A valid parent has no children, which is what makes this a flat list.
        return parent.isValid() ? 0 : static_cast<int>(model_.numberOfEntries());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) {
            return {};
        }
        const ChatEntry entry = model_.entryForIndex(static_cast<quint64>(index.row()));
        switch (role) {
            case Qt::DisplayRole:
                return entry.message;
            case Qt::AccessibleTextRole:
                // Screen readers get author and message as one phrase, such as "A: hello".
                return entry.title + QStringLiteral(": ") + entry.message;
            case Qt::UserRole:
                return entry.title;
            default:
                return {};
        }
    }
    // Nothing happens between the two calls as there is no cached data to replace; the reset
    // itself makes the list ask for all rows again and forget its current one.
    void reload() {
        beginResetModel();
        endResetModel();
    }

private:
    ChatViewModelType& model_;
};

// Paints a row: the author in bold over the message, its links marked.
// Heights are kept per text and width, so a reload measures only new rows.
class ChatViewController::Delegate final : public QStyledItemDelegate {
public:
    Delegate(QListView& list, QObject* parent) : QStyledItemDelegate(parent), list_(list) {}

    // Lays out one message for measuring, painting and finding links. The margin is 0 so that
    // document coordinates begin exactly at the corner of messageRect, and plain text keeps markup
    // in a message visible as typed.
    std::unique_ptr<QTextDocument> document(const QString& message, const QFont& font,
                                            int width) const {
        auto doc = std::make_unique<QTextDocument>();
        doc->setDefaultFont(font);
        doc->setDocumentMargin(0);
        doc->setPlainText(message);
        detectHyperlinks(*doc);
        doc->setTextWidth(std::max(width, 1));
        return doc;
    }
    static QFont titleFont(const QFont& font) {
        QFont bold = font;
        bold.setBold(true);
        return bold;
    }
    int titleHeight(const QFont& font) const {
        return QFontMetrics(titleFont(font)).height();
    }
    // Where the message sits below its title. With a row at left 0, top 100, width 300 and a title
    // 16 high, it starts at x 8, y 100 + 8 + 16 + 2 = 126 and is 284 wide.
    QRect messageRect(const QRect& row, const QFont& font) const {
        const int top = row.top() + kMargin + titleHeight(font) + kTitleGap;
        return {row.left() + kMargin, top, row.width() - 2 * kMargin, row.bottom() - top};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        painter->setFont(titleFont(option.font));
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(option.rect.adjusted(kMargin, kMargin, -kMargin, 0),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          index.data(Qt::UserRole).toString());
        const QRect area = messageRect(option.rect, option.font);
        const auto doc = document(index.data().toString(), option.font, area.width());
        // The layout draws from its own origin, so the painter is moved to the message corner;
        // restore undoes this before the next row.
        painter->translate(area.topLeft());
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = option.palette;
        doc->documentLayout()->draw(painter, context);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Rows are as wide as the list shows them.
        const int width = std::max(list_.viewport()->width(), 2 * kMargin + 1);
        const QString message = index.data().toString();
        // The digits of the width hold no line break, so the first one ends the width and two
        // different pairs never share a key, whatever the message contains.
        const QString key = QString::number(width) + QLatin1Char('\n') + message;
        auto found = heights_.constFind(key);
        if (found == heights_.cend()) {
            if (heights_.size() >= kKeptHeights) {
                // The store is emptied as a whole when full; rows still in use are simply measured
                // again.
                heights_.clear();
            }
            const auto doc = document(message, option.font, width - 2 * kMargin);
            // With a title 16 high and a text 30.4 high this is 16 + 2 + 31 + 16 = 65. It has to
            // match the offsets in messageRect, or messages would be clipped or spaced apart.
            const int height = titleHeight(option.font) + kTitleGap +
                               static_cast<int>(std::ceil(doc->size().height())) + 2 * kMargin;
            found = heights_.insert(key, height);
        }
        return {width, *found};
    }

private:
    static constexpr qsizetype kKeptHeights = 8192;
    QListView& list_;
    mutable QHash<QString, int> heights_;
};

// The view model must not be null, as it is dereferenced at once. Members are set in the order the
// class declares them, so viewModel_ has to stay before rows_ and list_ before delegate_.
ChatViewController::ChatViewController(std::shared_ptr<ChatViewModelType> viewModel,
                                       AppClock& clock, QWidget* parent)
    : QWidget(parent),
      viewModel_(std::move(viewModel)),
      clock_(clock),
      rows_(new Rows(*viewModel_)),
      list_(new QListView(this)),
      delegate_(new Delegate(*list_, this)),
      field_(new ChatMessageTextField(this)),
      send_(new QPushButton(this)),
      confirm_(&ChatViewController::confirmOpeningLink),
      presentError_(
          [](const AppError& error) { AlertMessagesController::showErrorAlert(error, {}); }) {
    ORVO_DCHECK_GUI_THREAD();
    // Setting a model on a view doesn't pass ownership, so the controller becomes the parent that
    // deletes it.
    rows_->setParent(this);
    list_->setModel(rows_);
    list_->setItemDelegate(delegate_);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lays the rows out again when the list is resized, since their heights depend on its width.
    list_->setResizeMode(QListView::Adjust);
    list_->setWordWrap(true);
    // Without tracking, moves arrive only while a button is held and the cursor wouldn't change
    // over links.
    list_->setMouseTracking(true);
    list_->setFrameShape(QFrame::NoFrame);
    // Rows may be selected, without a highlight.
    QPalette palette = list_->palette();
    palette.setColor(QPalette::Highlight, Qt::transparent);
    palette.setColor(QPalette::HighlightedText, palette.color(QPalette::Text));
    list_->setPalette(palette);
    // Mouse events arrive at the viewport and key events at the list itself, so eventFilter
    // watches both.
    list_->viewport()->installEventFilter(this);
    list_->installEventFilter(this);
    //% "Chat messages"
    list_->setAccessibleName(qtTrId("ChatPanel_Messages_AccessibleName"));
    //% "Type a message"
    field_->setPlaceholderText(qtTrId("ChatPanel_SendMessage_Placeholder"));
    field_->setAccessibleName(field_->placeholderText());
    field_->onReturn = [this] { onSendButton(); };
    //% "Send"
    send_->setText(qtTrId("ChatPanel_Send_Button_Title"));
    send_->setAccessibleName(send_->text());
    // Keeps the button from acting on Return when the panel sits in a dialog.
    send_->setAutoDefault(false);
    connect(send_, &QPushButton::clicked, this, [this] { onSendButton(); });
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    bottom->addWidget(field_, 1);
    bottom->addWidget(send_, 0, Qt::AlignBottom);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(list_, 1);
    layout->addLayout(bottom);
    setFocusProxy(field_);
    // Comes after the widgets are set up, because from here on the view model may call back into
    // them.
    viewModel_->setViewDelegate(this);
    viewModel_->viewDidLoad();
}

ChatViewController::~ChatViewController() {
    // Detaches only while this controller is still the delegate; the view model is shared and may
    // already serve another view.
    if (viewModel_->viewDelegate() == this) {
        viewModel_->setViewDelegate(nullptr);
    }
}

void ChatViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    field_->setFocus(Qt::OtherFocusReason);
}

void ChatViewController::onSendButton() {
    viewModel_->sendChatMessage(field_->toPlainText());
}

void ChatViewController::updateMessageList() {
    ORVO_DCHECK_GUI_THREAD();
    rows_->reload();
    scrollToLastRow();
    // Scrolls once more after 200 ms, for the case that the rows' layout changed after the first
    // scroll.
    clock_.singleShot(kScrollAnimation, this, [this] { scrollToLastRow(); });
}

void ChatViewController::scrollToLastRow() {
    const int count = rows_->rowCount({});
    if (count > 0) {
        list_->scrollTo(rows_->index(count - 1), QAbstractItemView::PositionAtBottom);
    }
}

void ChatViewController::clearMessageField() {
    field_->clear();
}

void ChatViewController::restoreMessageField(const QString& text) {
    // Text the user has begun typing since the send is kept, and the failed text is then not put
    // back.
    if (field_->toPlainText().isEmpty()) {
        field_->setPlainText(text);
        // Setting the text leaves the cursor at the start; moving it lets the user continue at the
        // end.
        field_->moveCursor(QTextCursor::End);
    }
}

void ChatViewController::showSendError(const AppError& error) {
    if (presentError_) {
        presentError_(error);
    }
}

QUrl ChatViewController::linkAt(int row, QPoint point) const {
    // A row out of range gives an invalid index and so an empty URL.
    const QModelIndex index = rows_->index(row);
    if (!index.isValid()) {
        return {};
    }
    const QRect rowRect = list_->visualRect(index);
    const QRect area = delegate_->messageRect(rowRect, list_->font());
    const auto doc = delegate_->document(index.data().toString(), list_->font(), area.width());
    // The point is made relative to the message: (30, 140) with the area at (8, 126) looks up (22,
    // 14) in the document.
    const QString anchor = doc->documentLayout()->anchorAt(QPointF(point - area.topLeft()));
    return anchor.isEmpty() ? QUrl() : QUrl(anchor);
}

bool ChatViewController::openLink(const QUrl& url) {
    // The order matters: the user is asked only about a valid address with an accepted scheme, and
    // an unset confirmation counts as a refusal.
    if (!url.isValid() || !isOpenableScheme(url) || !confirm_ || !confirm_(url, this)) {
        return false;
    }
    return QDesktopServices::openUrl(url);
}

bool ChatViewController::confirmOpeningLink(const QUrl& url, QWidget* parent) {
    QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::NoButton, parent);
    //% "Open Link"
    box.setWindowTitle(qtTrId("ChatPanel_OpenLink_Title"));
    box.setTextFormat(Qt::PlainText);
    //% "Open this address?"
    box.setText(qtTrId("ChatPanel_OpenLink_Message"));
    // The whole address, encoded, so no look-alike character hides its host.
    box.setInformativeText(QString::fromLatin1(url.toEncoded()));
    // The format set above applies to the main text only. The informative label exists once its
    // text is set, and Qt gives access to it only by its internal object name, hence the null
    // check.
    if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
    }
    //% "Open"
    QPushButton* open = box.addButton(qtTrId("ChatPanel_OpenLink_Open_Button"),
                                      QMessageBox::AcceptRole);
    QPushButton* cancel =
        box.addButton(qtTrId("WarningDialog_Cancel_Button_Text"), QMessageBox::RejectRole);
    // Return and Escape both lead to Cancel, so opening takes a deliberate choice.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == open;
}

void ChatViewController::copySelectedMessage() const {
    const QModelIndex index = list_->currentIndex();
    if (index.isValid()) {
        // Copies the message alone, without its author.
        QApplication::clipboard()->setText(index.data().toString());
    }
}

bool ChatViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport()) {
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint point = mouse->position().toPoint();
            const QModelIndex index = list_->indexAt(point);
            const QUrl url = index.isValid() ? linkAt(index.row(), point) : QUrl();
            list_->viewport()->setCursor(url.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
            // A left release on a link is consumed, so the list doesn't handle it; moves and other
            // releases only update the cursor and pass on.
            if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton &&
                !url.isEmpty()) {
                openLink(url);
                return true;
            }
        }
    } else if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy)) {
            copySelectedMessage();
            return true;
        }
        // Keyboard way to open a link: the first one in the current message, through the same
        // checks and question as a click. The key is consumed even when there is no row or link.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const QModelIndex index = list_->currentIndex();
            if (index.isValid()) {
                const auto links = findLinks(index.data().toString());
                if (!links.empty()) {
                    openLink(QUrl(links.front().url));
                }
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace orvo
