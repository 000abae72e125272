/*
 * Shows a window with two tables of call figures and renews them ten times a second while it is
 * open. The coordinator builds the window and gives its view model a clock and a source of call
 * info before loading it. On each tick the view model reads the current call, splits the resulting
 * items into two lists and calls reloadData, whereupon the window copies the lists into its
 * tables. Closing the window stops the timer but keeps the window, and showing it again restarts
 * the timer. Loading, showing and closing belong on the GUI thread.
 */
#include "Call/StatisticsCoordinator.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QTableWidget>

#include <chrono>

#include "App/Bridge/ZVCall.h"
#include "Call/CallCenterController.h"
#include "Call/CallSessionController.h"
#include "Core/Base/ThreadCheck.h"
#include "ZVME/ZVMECall.h"

namespace orvo {

namespace {

// Ten refreshes a second, the reason why fill() reuses cells and leaves unchanged text alone.
constexpr std::chrono::milliseconds kRefreshInterval{100};

struct Column {
    const char* identifier;
    Qt::Alignment alignment;
};

// The order here is the order on screen. Titles are matched by position and cell values by
// identifier, so a moved column needs its title moved too, while a renamed one needs the same new
// name in statText.
constexpr Column kStatColumns[] = {{"statistics_cell", Qt::AlignLeft},
                                   {"audio_cell", Qt::AlignHCenter},
                                   {"video_cell", Qt::AlignHCenter},
                                   {"data_cell", Qt::AlignHCenter},
                                   {"total_cell", Qt::AlignHCenter}};
constexpr Column kInfoColumns[] = {
    {"item_cell", Qt::AlignLeft}, {"received_cell", Qt::AlignRight}, {"sent_cell", Qt::AlignRight}};

// A table whose columns carry their identifiers (Qt::UserRole of each
// header item) and `titles`.
template <std::size_t N>
QTableWidget* makeTable(const Column (&columns)[N], const QStringList& titles, QWidget* parent) {
    // N comes from the array itself, so the column count can't drift from the definitions. The
    // table takes ownership of the header items, and `parent` owns the table.
    auto* table = new QTableWidget(0, static_cast<int>(N), parent);
    for (std::size_t i = 0; i < N; ++i) {
        // QStringList::value gives an empty string beyond the end, so a list with too few titles
        // leaves blank headers instead of failing.
        auto* header = new QTableWidgetItem(titles.value(static_cast<int>(i)));
        header->setData(Qt::UserRole, QString::fromLatin1(columns[i].identifier));
        table->setHorizontalHeaderItem(static_cast<int>(i), header);
    }
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    return table;
}

// The cell's text by its column's identifier; any other column empty.
QString statText(const HVNCallStatisticStatItem& item, const QString& column) {
    // The figures are numbers and go through formatValue, while the title is used as it is.
    if (column == u"statistics_cell") {
        return item.title();
    }
    if (column == u"audio_cell") {
        return HVNCallStatisticInfo::formatValue(item.audioValue());
    }
    if (column == u"video_cell") {
        return HVNCallStatisticInfo::formatValue(item.videoValue());
    }
    if (column == u"data_cell") {
        return HVNCallStatisticInfo::formatValue(item.dataValue());
    }
    if (column == u"total_cell") {
        return HVNCallStatisticInfo::formatValue(item.totalValue());
    }
    return {};
}

QString infoText(const HVNCallStatisticInfoItem& item, const QString& column) {
    if (column == u"item_cell") {
        return item.title();
    }
    // Received and sent values are already text, so unlike the figures in statText they are not
    // formatted here.
    if (column == u"received_cell") {
        return item.rxValue();
    }
    if (column == u"sent_cell") {
        return item.txValue();
    }
    return {};
}

// Sets the rows of `table` from `count` items and `text`, reusing cells.
template <typename Text>
void fill(QTableWidget& table, const Column* columns, std::int64_t count, Text text) {
    // Shrinking deletes the cells of the dropped rows, and growing adds rows without cells. Going
    // from 5 rows to 3 and back to 5 keeps the first three rows' cells and creates those of the
    // last two anew below.
    table.setRowCount(static_cast<int>(count));
    for (int row = 0; row < static_cast<int>(count); ++row) {
        for (int column = 0; column < table.columnCount(); ++column) {
            const QString identifier =
                table.horizontalHeaderItem(column)->data(Qt::UserRole).toString();
            QTableWidgetItem* cell = table.item(row, column);
            if (!cell) {
                cell = new QTableWidgetItem;
                // Set only when a cell is created, since a column's alignment never changes.
                // `columns` is indexed without a check, so it must be the array the table was made
                // from.
                cell->setTextAlignment(columns[column].alignment | Qt::AlignVCenter);
                table.setItem(row, column, cell);
            }
            const QString value = text(row, identifier);
            // QTableWidgetItem reports each setText to its table, so skipping equal text spares
            // needless updates on every tick.
            if (cell->text() != value) {
                cell->setText(value);
            }
        }
    }
}

}  // namespace

CallCenterStatisticsProvider::CallCenterStatisticsProvider(CallCenterController* controller)
    : controller_(controller) {}

// Follows the chain from controller to session to call on each request, so a new session is picked
// up without registering again. If any link is missing, the result is null, which callers must
// expect between calls.
std::shared_ptr<ZVMECallInfo> CallCenterStatisticsProvider::currentCallInfo() const {
    if (!controller_) {
        return nullptr;
    }
    const auto sessionController = controller_->callSessionController();
    if (!sessionController || !sessionController->session()) {
        return nullptr;
    }
    const auto call = sessionController->session()->call();
    if (!call || !call->proxyObject()) {
        return nullptr;
    }
    return call->proxyObject()->callInfo();
}

StatisticsViewModel::StatisticsViewModel(QObject* parent) : QObject(parent) {}

// The timer's callback uses this object, so it has to be cancelled here. The clock must therefore
// still exist when the view model is destroyed.
StatisticsViewModel::~StatisticsViewModel() {
    clock_->cancel(timer_);
}

// Replaces any provider set before. Nothing is redrawn here: the new source is first read at the
// next refresh.
void StatisticsViewModel::setCallCenterController(CallCenterController* controller) {
    provider_ = std::make_shared<CallCenterStatisticsProvider>(controller);
}

void StatisticsViewModel::setCallInfoProvider(
    std::shared_ptr<StatisticsCallInfoProvider> provider) {
    provider_ = std::move(provider);
}

// Cancels on the old clock before switching, because a timer id means something only to the clock
// that issued it. No timer is started on the new one, so call this before didLoadView. Null
// selects the view model's own clock.
void StatisticsViewModel::setClock(AppClock* clock) {
    clock_->cancel(timer_);
    timer_ = 0;
    clock_ = clock ? clock : &ownClock_;
}

void StatisticsViewModel::didLoadView() {
    ORVO_DCHECK_GUI_THREAD();
    // Refreshing first fills the tables at once; the timer alone would leave them empty for the
    // first 100 ms.
    refresh();
    startTimer();
}

void StatisticsViewModel::didReopenView() {
    ORVO_DCHECK_GUI_THREAD();
    // Counts the first showing too, since showWindow calls this whenever the window was not
    // visible beforehand.
    ++reopened_;
    refresh();
    startTimer();
}

void StatisticsViewModel::didCloseView() {
    ORVO_DCHECK_GUI_THREAD();
    clock_->cancel(timer_);
    // Back to 0, or startTimer would take the cancelled timer for a running one and the figures
    // would stand still after reopening.
    timer_ = 0;
}

void StatisticsViewModel::startTimer() {
    // Loading and then showing a new window gets here twice; the check keeps it to one timer.
    if (timer_ == 0) {
        timer_ = clock_->repeating(kRefreshInterval, this, [this] { refresh(); });
    }
}

void StatisticsViewModel::refresh() {
    statItems_.clear();
    infoItems_.clear();
    // A missing call does not end the refresh: null is passed on, and the tables show whatever
    // sections come back for it, so the last call's figures don't linger.
    const auto info = provider_ ? provider_->currentCallInfo() : nullptr;
    for (const HVNCallStatisticSection& section :
         HVNCallStatisticInfo::callStatisticForCallInfo(info)) {
        // The section's cell class decides which table its items go to. An item whose type doesn't
        // fit that table is dropped, not tried for the other one.
        const bool figures = section.cellClass == u"HVNCallStatisticDataTableViewCell";
        for (const auto& item : section.items) {
            if (figures) {
                if (auto stat = std::dynamic_pointer_cast<const HVNCallStatisticStatItem>(item)) {
                    statItems_.push_back(std::move(stat));
                }
            } else if (auto row = std::dynamic_pointer_cast<const HVNCallStatisticInfoItem>(item)) {
                infoItems_.push_back(std::move(row));
            }
        }
    }
    if (viewDelegate_) {
        viewDelegate_->reloadData();
    }
}

std::int64_t StatisticsViewModel::numberOfStatItems() const {
    return static_cast<std::int64_t>(statItems_.size());
}

const HVNCallStatisticStatItem& StatisticsViewModel::statItemAtIndex(std::int64_t index) const {
    // at() throws std::out_of_range for a bad index, including a negative one: -1 becomes a huge
    // size_t. The reference is good only until the next refresh clears the list, so don't store
    // it.
    return *statItems_.at(static_cast<std::size_t>(index));
}

std::int64_t StatisticsViewModel::numberOfInfoItems() const {
    return static_cast<std::int64_t>(infoItems_.size());
}

const HVNCallStatisticInfoItem& StatisticsViewModel::infoItemAtIndex(std::int64_t index) const {
    return *infoItems_.at(static_cast<std::size_t>(index));
}

// Qt::Window makes this a window of its own even when it has a parent, which then still owns it.
StatisticsWindowController::StatisticsWindowController(QWidget* parent)
    : QWidget(parent, Qt::Window) {
    //% "Statistics"
    setWindowTitle(qtTrId("CallUI_Statistics"));
    setAccessibleName(windowTitle());
    auto* column = new QVBoxLayout(this);
    //% "Call Statistics"
    column->addWidget(new QLabel(qtTrId("CallUI_Call_Statistics"), this));
    const QStringList statTitles = {
        HVNCallStatisticInfo::statisticSectionTitle(),
        //% "Audio"
        qtTrId("CallUI_Statistics_Audio"),
        //% "Video"
        qtTrId("CallUI_Statistics_Video"),
        //% "Data"
        qtTrId("CallUI_Statistics_Data"),
        //% "Total"
        qtTrId("CallUI_Statistics_Total"),
    };
    const QStringList infoTitles = {
        HVNCallStatisticInfo::itemsSectionTitle(),
        //% "Received"
        qtTrId("CallUI_Statistics_Received"),
        //% "Sent"
        qtTrId("CallUI_Statistics_Sent"),
    };
    statTable_ = makeTable(kStatColumns, statTitles, this);
    statTable_->setObjectName(QStringLiteral("statTableView"));
    statTable_->setAccessibleName(statTitles.front());
    infoTable_ = makeTable(kInfoColumns, infoTitles, this);
    infoTable_->setObjectName(QStringLiteral("infoTableView"));
    infoTable_->setAccessibleName(infoTitles.front());
    column->addWidget(statTable_);
    column->addWidget(infoTable_);
    resize(640, 720);
    // Comes last because reloadData dereferences both tables, which must exist before a refresh
    // can reach this delegate.
    model_.setViewDelegate(this);
}

void StatisticsWindowController::windowDidLoad() {
    model_.didLoadView();
}

void StatisticsWindowController::reloadData() {
    // fill() calls the lambda at once and only with rows below the count just passed, so the
    // indexes stay valid as long as nothing refreshes in between.
    fill(*statTable_, kStatColumns, model_.numberOfStatItems(),
         [this](int row, const QString& column) {
             return statText(model_.statItemAtIndex(row), column);
         });
    fill(*infoTable_, kInfoColumns, model_.numberOfInfoItems(),
         [this](int row, const QString& column) {
             return infoText(model_.infoItemAtIndex(row), column);
         });
}

void StatisticsWindowController::closeEvent(QCloseEvent* event) {
    // Closing also hides the window, so hideEvent may call this a second time; by then timer_ is 0
    // and no timer is left to stop.
    model_.didCloseView();
    QWidget::closeEvent(event);
}

void StatisticsWindowController::hideEvent(QHideEvent* event) {
    // Hidden by the program (not minimized): nothing to show.
    if (!event->spontaneous()) {
        model_.didCloseView();
    }
    QWidget::hideEvent(event);
}

StatisticsCoordinator::~StatisticsCoordinator() {
    // The window is created without a parent, so no other widget deletes it. Its view model
    // cancels the timer on the way.
    delete window_;
}

void StatisticsCoordinator::setCallCenterController(CallCenterController* controller) {
    callCenterController_ = controller;
    // An explicit provider takes precedence over the controller. The controller is remembered in
    // either case, for windows created later.
    if (window_ && !provider_) {
        window_->viewModel().setCallCenterController(controller);
    }
}

void StatisticsCoordinator::setCallInfoProvider(
    std::shared_ptr<StatisticsCallInfoProvider> provider) {
    provider_ = std::move(provider);
    if (window_) {
        window_->viewModel().setCallInfoProvider(provider_);
    }
}

void StatisticsCoordinator::createRootWindowController() {
    ORVO_DCHECK_GUI_THREAD();
    // Replaces an existing window, whose timer ends with it. References to the old window or its
    // view model are invalid from here on.
    delete window_;
    window_ = new StatisticsWindow;
    StatisticsViewModel& model = window_->viewModel();
    model.setClock(clock_);
    model.setCoordinatorDelegate(this);
    if (provider_) {
        model.setCallInfoProvider(provider_);
    } else {
        model.setCallCenterController(callCenterController_);
    }
    // Has to follow the setup above: it refreshes at once and starts the timer on whichever clock
    // is set by then.
    window_->windowDidLoad();
}

void StatisticsCoordinator::showWindow() {
    ORVO_DCHECK_GUI_THREAD();
    if (!window_) {
        createRootWindowController();
    }
    // Read before show(), which would make it true. A window that is already open is only raised,
    // and its running timer is left as it is.
    const bool wasVisible = window_->isVisible();
    window_->show();
    window_->raise();
    if (!wasVisible) {
        window_->viewModel().didReopenView();
    }
}

void StatisticsCoordinator::hideWindow() {
    ORVO_DCHECK_GUI_THREAD();
    if (window_) {
        // close() leads to closeEvent, which stops the refreshes. The window object remains, so
        // the next showWindow reuses it with its size and cells.
        window_->close();
    }
}

}  // namespace orvo
