// The live transcript side bar: the transcript model's captions, one row per
// caption, added and revised rows applied in batches (a 0.2 s fade, the next
// batch 0.5 s after one), and a Clear button. A disabled view model only
// notes that a full reload is due. Every timer runs on AppClock. GUI thread.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "App/Bridge/ZVTextManager.h"
#include "Call/SpeechToTextIcons.h"
#include "Core/Base/AppClock.h"

class QPushButton;

namespace orvo {

class ZVTranscriptionManager;

// Adapts one caption of the text manager to the item interface the rows draw from. It never
// supplies an icon of its own: icon() is empty for each caption, whatever the author.
class SpeechToTextItemProxy final : public SpeechToTextItem {
public:
    explicit SpeechToTextItemProxy(std::shared_ptr<const ZVTextMessage> message);
    QString author() const override;
    std::optional<QDateTime> time() const override;
    QString content() const override;
    std::optional<QImage> icon() const override { return std::nullopt; }

private:
    // Shared and const: a row that still holds this item can go on reading the caption after the
    // manager has dropped it, but can't change it through here.
    std::shared_ptr<const ZVTextMessage> message_;
};

// One step of a batch: a set of row indexes and a single kind for all of them. A removal and an
// update therefore can't share an operation, and their relative order has to be kept by the list
// that holds the operations.
struct SpeechToTextOperation {
    static SpeechToTextOperation update(const ZVTextIndexes& indexes);
    static SpeechToTextOperation remove(const ZVTextIndexes& indexes);
    void addSet(const ZVTextIndexes& indexes);

    // std::set keeps the indexes ascending and unique: 4, 2 and 4 again are held as 2, 4, so a row
    // reported twice is in the operation once.
    std::set<quint64> indexSet;
    bool isRemove = false;
};

// What the view controller knows of its model. It depends on this interface and not on
// SpeechToTextViewModel, so the panel can be driven by another implementation. Indexes are
// zero-based unsigned positions, so a caller that subtracts one from itemsCount() must check for
// zero first, or the result wraps round.
class SpeechToTextModelType {
public:
    virtual ~SpeechToTextModelType() = default;
    virtual quint64 itemsCount() const = 0;
    virtual std::shared_ptr<const SpeechToTextItem> itemAtIndex(quint64 index) const = 0;
    virtual void sendMessage(const QString& text) = 0;
    virtual void replaceMessageAtIndex(quint64 index, const QString& text) = 0;
    virtual void deleteMessageAtIndex(quint64 index) = 0;
    virtual void clear() = 0;
    virtual bool isMessagesGeneratorEnabled() const = 0;
    virtual void setMessagesGeneratorEnabled(bool enabled) = 0;
};

// The model's way back to the view. The indexes arrive as whole sets, while a reload carries none
// and so asks the receiver to read itemsCount() and the items afresh.
class SpeechToTextViewModelViewDelegate {
public:
    virtual ~SpeechToTextViewModelViewDelegate() = default;
    virtual void viewModelDidUpdateItemsWithIndexes(const ZVTextIndexes& indexes) = 0;
    virtual void viewModelDidRemoveItemsWithIndexes(const ZVTextIndexes& indexes) = 0;
    virtual void viewModelDidReloadItems() = 0;
};

class SpeechToTextViewModelCoordinatorDelegate {
public:
    virtual ~SpeechToTextViewModelCoordinatorDelegate() = default;
    virtual void speechToTextViewModelDidStart() = 0;
    virtual void speechToTextViewModelDidStop() = 0;
};

// The history-failure alert and its folder chooser (the shell's alert and
// chooser by default; tests answer them).
struct SpeechToTextHistoryUi {
    // Title, message, caption, first button and its action, second button.
    std::function<void(const QString&, const QString&, const QString&, const QString&,
                       std::function<void()>, const QString&)>
        showAlert;
    // The optional result keeps "no folder" apart from a path, so the caller must test it before
    // using the string.
    std::function<std::optional<QString>(const QString& from)> chooseDirectory;
    static SpeechToTextHistoryUi standard();
};

// Sits between the text manager, whose callbacks it receives, and the view, to which it passes
// changes on. The constructor is private, so outside code gets an instance only through create();
// the class relies on being owned by a shared_ptr, because shared_from_this() throws without such
// an owner.
class SpeechToTextViewModel final : public SpeechToTextModelType,
                                    public ZVTextManagerDelegate,
                                    public std::enable_shared_from_this<SpeechToTextViewModel> {
public:
    static std::shared_ptr<SpeechToTextViewModel> create();

    quint64 itemsCount() const override;
    std::shared_ptr<const SpeechToTextItem> itemAtIndex(quint64 index) const override;
    void sendMessage(const QString& text) override;
    void replaceMessageAtIndex(quint64 index, const QString& text) override;
    void deleteMessageAtIndex(quint64 index) override;
    // Disabled while the model clears: its removals end in one reload.
    void clear() override;
    bool isMessagesGeneratorEnabled() const override { return messagesGeneratorEnabled_; }
    void setMessagesGeneratorEnabled(bool enabled) override { messagesGeneratorEnabled_ = enabled; }

    void setTextManager(std::shared_ptr<ZVTextManagerInterface> model);
    // Null once the manager's last owner has let go, so test the result on each call. While the
    // returned pointer is held, the manager stays alive, so take it once and reuse it within one
    // operation.
    std::shared_ptr<ZVTextManagerInterface> textManager() const { return textManager_.lock(); }
    void start();
    void stop();
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }
    bool isModelActive() const { return active_; }
    // Tells that changes were skipped while the model was disabled, so the rows on screen may no
    // longer match the captions.
    bool isNeedsReload() const { return needsReload_; }

    // The pointer is not owned and can't notice that its target is gone. Whoever registers a view
    // has to pass nullptr, or another delegate, before that view is destroyed.
    void setViewDelegate(SpeechToTextViewModelViewDelegate* delegate) { viewDelegate_ = delegate; }
    SpeechToTextViewModelViewDelegate* viewDelegate() const { return viewDelegate_; }
    void setCoordinatorDelegate(SpeechToTextViewModelCoordinatorDelegate* delegate) {
        coordinatorDelegate_ = delegate;
    }
    // Where the history folder is read and set (none: an empty path).
    void setTranscriptionManager(ZVTranscriptionManager* manager) { transcription_ = manager; }
    void setHistoryUi(SpeechToTextHistoryUi ui) { historyUi_ = std::move(ui); }

    void didAddMessagesAtIndexes(ZVTextManagerCommunicator& list,
                                 const ZVTextIndexes& indexes) override;
    void didUpdateMessagesAtIndexes(ZVTextManagerCommunicator& list,
                                    const ZVTextIndexes& indexes) override;
    void didRemoveMessagesAtIndexes(ZVTextManagerCommunicator& list,
                                    const ZVTextIndexes& indexes) override;
    // This and the next two failures are ignored: their bodies are empty, so a caption that could
    // not be sent, changed or removed changes nothing in the view model. Of the failure callbacks,
    // the history one is handled separately.
    void didFailToSendMessage(ZVTextManagerCommunicator&, const QString&,
                              const AppError&) override {}
    void didFailToUpdateMessageAtIndexes(ZVTextManagerCommunicator&, const ZVTextIndexes&,
                                         const QString&, const AppError&) override {}
    void didFailToRemoveMessageAtIndexes(ZVTextManagerCommunicator&, const ZVTextIndexes&,
                                         const AppError&) override {}
    // `retry` repeats the failed save when called and returns its result, so it can be handed on
    // to showHistoryAlert, which takes the same type.
    void didFailedToSaveHistory(ZVTextManagerCommunicator& list, const AppError& error,
                                std::function<ZVTextResult()> retry) override;

private:
    SpeechToTextViewModel() = default;
    ZVTextManagerEditing* editing() const;
    void showHistoryAlert(std::function<ZVTextResult()> retry);

    // Weak, so the view model doesn't prolong the manager's life; the coordinator holds a strong
    // reference of its own.
    std::weak_ptr<ZVTextManagerInterface> textManager_;
    SpeechToTextViewModelViewDelegate* viewDelegate_ = nullptr;
    SpeechToTextViewModelCoordinatorDelegate* coordinatorDelegate_ = nullptr;
    ZVTranscriptionManager* transcription_ = nullptr;
    // Set from the start, so the alert and chooser exist even if setHistoryUi is never called. A
    // replacement has to be installed before the failure it should answer.
    SpeechToTextHistoryUi historyUi_ = SpeechToTextHistoryUi::standard();
    bool active_ = false;
    // False at first: until setEnabled(true), a new view model counts as disabled and changes only
    // mark a reload as due.
    bool enabled_ = false;
    bool needsReload_ = false;
    bool messagesGeneratorEnabled_ = false;
};

// The table: tracks a held click (the view does not jump meanwhile).
class SpeechToTextTableView final : public QListView {
public:
    using QListView::QListView;
    bool hasClickedRow() const { return clicked_; }
    // Gives outside code a way to lay the rows out again, for instance when their heights have
    // changed but their number has not.
    void relayout() { doItemsLayout(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool clicked_ = false;
};

// Shows the model's captions and spreads changes over time. While pendingOperations_ has a value
// the controller is busy, even if the list in it is empty; without a value it is idle. Code that
// tests only for an empty list would confuse the two states.
class SpeechToTextViewController final : public QWidget, public SpeechToTextViewModelViewDelegate {
public:
    // The clock is kept by reference and must outlive this widget. The model is shared, so it
    // stays alive at least as long as the view does.
    SpeechToTextViewController(std::shared_ptr<SpeechToTextModelType> viewModel, AppClock& clock,
                               QWidget* parent = nullptr);
    ~SpeechToTextViewController() override;

    void viewModelDidUpdateItemsWithIndexes(const ZVTextIndexes& indexes) override;
    void viewModelDidRemoveItemsWithIndexes(const ZVTextIndexes& indexes) override;
    void viewModelDidReloadItems() override;
    // Locale, clock or time zone changed: every row's time anew.
    void systemTimeRepresentationDidChange();

    void setCellBackgroundColor(const QColor& color);
    void setCellCornersRadius(double radius);
    void setIconImageDefaultBackgroundColor(const QColor& color);
    void setIconImageDefaultTextColor(const QColor& color);
    void setIconImageDefaultTextFont(const QFont& font);
    void setTopShadowViewStartColor(const QColor& color);

    SpeechToTextTableView* tableView() const { return table_; }
    QPushButton* clearButton() const { return clear_; }
    QWidget* topShadowView() const { return shadow_; }
    SpeechToTextIconsProvider& iconsCache() { return icons_; }
    SpeechToTextTableRowView& rowView() { return rowView_; }
    // Shown rows (the table's count, which trails the model inside a batch).
    int rowCount() const;
    bool isBusy() const { return pendingOperations_.has_value(); }
    // Timer id 0 stands for "no timer", so animationTimer_ must go back to 0 when the fade ends or
    // is cancelled.
    bool isAnimating() const { return animationTimer_ != 0; }
    // Null when idle. The pointer leads into the controller's own member, so don't keep it past
    // the next change to the queue.
    const std::vector<SpeechToTextOperation>* pendingOperations() const {
        return pendingOperations_ ? &*pendingOperations_ : nullptr;
    }
    bool isNearBottom() const;
    // The row's cell as painted.
    void renderCell(int row, SpeechToTextTableCellView& cell);
    SpeechToTextTextAttributes iconDefaultTextAttributes();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class Rows;
    class Delegate;

    // Takes the list by value: the running batch owns its operations, and whatever is queued in
    // pendingOperations_ meanwhile can't alter it.
    void runBatch(std::vector<SpeechToTextOperation> operations);
    void processPendingOperations();
    void finishAnimation(bool followBottom);
    void scrollToBottom();
    void updateClearButton();
    void updateShadow();
    void reloadAllRows();
    void queue(const ZVTextIndexes& indexes, bool remove);

    std::shared_ptr<SpeechToTextModelType> viewModel_;
    AppClock& clock_;
    Rows* rows_;
    SpeechToTextTableView* table_;
    QPushButton* clear_;
    QWidget* shadow_;
    SpeechToTextIconsProvider icons_;
    SpeechToTextTableRowView rowView_;
    std::optional<SpeechToTextTextAttributes> iconAttributes_;
    QColor iconBackground_;
    // Unset means that no colour was chosen, which a plain QColor could show only by being
    // invalid. The font below works the same way.
    std::optional<QColor> iconTextColor_;
    std::optional<QFont> iconTextFont_;
    // Black with alpha 40 of 255, about 16 % opaque.
    QColor shadowStartColor_ = QColor(0, 0, 0, 40);
    std::optional<std::vector<SpeechToTextOperation>> pendingOperations_;
    bool isViewVisible_ = false;
    AppClock::TimerId animationTimer_ = 0;
    AppClock::TimerId animationEndTimer_ = 0;
    std::chrono::milliseconds animationStart_{0};
    int scrollFrom_ = 0;
    bool followBottom_ = false;
    // No widget has the width -1, so the first comparison with a real width finds a difference.
    int lastWidth_ = -1;
    // Separate from paintCell_, so the content and width set on one cell never carry over to the
    // other.
    std::unique_ptr<SpeechToTextTableCellView> measureCell_;
    std::unique_ptr<SpeechToTextTableCellView> paintCell_;
};

class SpeechToTextCoordinatorDelegate {
public:
    virtual ~SpeechToTextCoordinatorDelegate() = default;
    virtual void speechToTextDidStart() = 0;
    virtual void speechToTextDidStop() = 0;
};

// Holds the strong references to the view model and the text manager, while the root view is only
// observed.
class SpeechToTextCoordinator final : public SpeechToTextViewModelCoordinatorDelegate {
public:
    explicit SpeechToTextCoordinator(AppClock& clock);
    ~SpeechToTextCoordinator() override;

    SpeechToTextViewController* createRootViewController();
    SpeechToTextViewController* rootViewController() const { return root_; }
    const std::shared_ptr<SpeechToTextViewModel>& viewModel() const { return viewModel_; }
    void setActive(bool active);
    bool isActive() const;
    void start();
    void stop();
    const std::shared_ptr<ZVTextManagerInterface>& speechToTextInterface() const {
        return speechToTextInterface_;
    }
    // Only stores the pointer. The view model is not told here, so a new manager reaches it when
    // setTextManager is next called.
    void setSpeechToTextInterface(std::shared_ptr<ZVTextManagerInterface> model) {
        speechToTextInterface_ = std::move(model);
    }
    void setDelegate(SpeechToTextCoordinatorDelegate* delegate) { delegate_ = delegate; }

    void speechToTextViewModelDidStart() override;
    void speechToTextViewModelDidStop() override;

private:
    AppClock& clock_;
    SpeechToTextCoordinatorDelegate* delegate_ = nullptr;
    // QPointer turns null by itself when the widget is deleted, for example by its Qt parent, so
    // rootViewController() may return null even after createRootViewController().
    QPointer<SpeechToTextViewController> root_;
    std::shared_ptr<SpeechToTextViewModel> viewModel_;
    // Members are destroyed from the last to the first, so this reference goes before viewModel_,
    // whose textManager() may by then already return null.
    std::shared_ptr<ZVTextManagerInterface> speechToTextInterface_;
};

}  // namespace orvo
