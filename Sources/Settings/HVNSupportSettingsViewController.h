// The support and feedback page of the settings window: one column of rows
// (the form, the attached files with their summary, the log option and the
// send button) kept by HVNSupportSettingsStructure, over
// HVNSupportSettingsViewModel. It scrolls only up and down and fits the
// panel's width. Its delays run on the given clock. GUI thread only.
#pragma once

#include <QList>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QWidget>

#include <limits>
#include <memory>

#include "Core/Base/AppClock.h"
#include "Settings/HVNSettingsTabController.h"
#include "Settings/HVNSupportSettingsCellViews.h"
#include "Settings/HVNSupportSettingsStructure.h"
#include "Settings/HVNSupportSettingsViewModel.h"

class QScrollArea;
class QVBoxLayout;

namespace orvo {

class HVNSupportSettingsViewController final
    : public QWidget,
      public HVNSupportSettingsHeadCellViewDelegate,
      public HVNSupportSettingsTailCellViewDelegate,
      public HVNSupportSettingsFileToUploadCellViewDelegate,
      public HVNSupportSettingsViewModelViewDelegate,
      public HVNSettingsTabController {
    Q_OBJECT

public:
    static constexpr quint64 kNoSize = std::numeric_limits<quint64>::max();

    HVNSupportSettingsViewController(std::shared_ptr<HVNSupportSettingsViewModel> viewModel,
                                     AppClock& clock, QWidget* parent = nullptr);
    ~HVNSupportSettingsViewController() override;

    const std::shared_ptr<HVNSupportSettingsViewModel>& viewModel() const { return viewModel_; }
    // The page's set-up, once; the first show does it too.
    void loadView();
    bool isViewLoaded() const { return loaded_; }
    // Passed to the form's upload button (tests give paths).
    void setFileChooser(HVNSupportSettingsHeadCellView::FileChooser chooser);

    void didShowTab() override;
    void didHideTab() override {}

    HVNSupportSettingsHeadCellView* headerCell();
    HVNSupportSettingsTailCellView* tailCell();
    const HVNSupportSettingsStructure& structure() const { return structure_; }
    QScrollArea* scrollView() const { return scrollView_; }
    quint64 minimalNotLoadedFileSize() const { return minimalNotLoadedFileSize_; }
    qsizetype numberOfRows() const { return structure_.records().size(); }
    // The cell shown for a row; null for a row out of range.
    SelfSizedTableCellView* viewForRow(qsizetype row) const;
    // Measured on first use and cached on the row's record.
    double heightOfRow(qsizetype row);
    qsizetype rowForView(const QWidget* cell) const;

    // Cell delegates.
    void headerCellDidAcceptUploadFileURLs(HVNSupportSettingsHeadCellView* cell,
                                           const QList<QUrl>& urls) override;
    void tailCellDidChangeLogFileAttachedOn(HVNSupportSettingsTailCellView* cell, bool on) override;
    void tailCellDidRequestSendFeedback(HVNSupportSettingsTailCellView* cell) override;
    void fileCellDidReceiveRemoveRequest(HVNSupportSettingsFileToUploadCellView* cell) override;

    // The view model's view delegate.
    void setLogFilesAttachedOn(bool on) override;
    void startSendingProgressAnimation() override;
    void stopSendingProgressAnimation() override;
    void setSendingStatusText(const QString& text) override;
    void setUserNameText(const QString& text) override;
    void setEmailText(const QString& text) override;
    void setMessageText(const QString& text) override;
    void setTopicType(int tag) override;
    void showError(const QString& error, int fieldType) override;
    void handleProgress(double progress, FeedbackAttachmentRow* attachment,
                        const QUrl& url) override;
    void clearAttachments() override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    SelfSizedTableCellView* makeCell(qsizetype row);
    void fillCell(SelfSizedTableCellView& cell, const FeedbackAttachmentRow& record);
    // Lays the rows out again from the structure.
    void reloadData();
    void noteHeightOfRowChanged(qsizetype row);
    void updateUI();
    void tryToReloadNotLoadedItems();
    void validateFields();

    std::shared_ptr<HVNSupportSettingsViewModel> viewModel_;
    AppClock& clock_;
    HVNSupportSettingsHeadCellView::FileChooser fileChooser_;
    QPointer<HVNSupportSettingsHeadCellView> headerCell_;
    QPointer<HVNSupportSettingsTailCellView> tailCell_;
    QScrollArea* scrollView_ = nullptr;
    QWidget* tableView_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QList<QPointer<SelfSizedTableCellView>> rowViews_;
    HVNSupportSettingsStructure structure_;
    QSet<QUrl> uniqueAttachmentURLs_;
    quint64 minimalNotLoadedFileSize_ = kNoSize;
    AppClock::TimerId retryTimer_ = 0;
    int measuredWidth_ = 0;
    bool loaded_ = false;
};

}  // namespace orvo
