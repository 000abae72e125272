/*
 * Shows the licence agreement as read-only text, in a window of its own or as a bare view. A press
 * on Close travels from the view to the model, on to the coordinator and from there to its
 * delegate through the shared screen helper; the window's close callback enters at the model and
 * takes the same way. The coordinator builds view and model as a pair. The model must be attached
 * before the view loads, because loading happens once and reports to it then.
 */
#include "App/Shell/EULAWindow.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <vector>

#include "App/Shell/ShellStyle.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/Utilities.h"

namespace orvo {

namespace {

const QColor kBodyTextColor{0x2D, 0x2D, 0x2D};
const QColor kLinkColor{Qt::blue};

}  // namespace

// --- EULAViewModel

EULAViewModel::EULAViewModel(QObject* parent) : QObject(parent) {}

void EULAViewModel::didPressCloseButton() {
    ORVO_DCHECK_GUI_THREAD();
    // Looked up at each press through the weak link; when that gives null, the press has no
    // effect.
    if (EULAViewModelCoordinatorDelegate* coordinator = m_coordinator.get()) {
        coordinator->didSelectCloseEULA();
    }
}

void EULAViewModel::didCloseWindow() {
    ORVO_DCHECK_GUI_THREAD();
    if (EULAViewModelCoordinatorDelegate* coordinator = m_coordinator.get()) {
        coordinator->didCloseEULAWindow();
    }
}

EULAViewModelViewDelegate* EULAViewModel::viewDelegate() const {
    return m_view.get();
}

void EULAViewModel::setViewDelegate(EULAViewModelViewDelegate* delegate) {
    m_view.set(delegate);
}

// --- EULAViewController

EULAViewController::EULAViewController(const QString& path, QWidget* parent)
    : ColoredView(parent),
      m_path(path),
      m_title(new QLabel(this)),
      m_text(new QTextBrowser(this)),
      m_close(new QPushButton(this)) {
    setObjectName(QStringLiteral("EULAViewController"));
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_text->setReadOnly(true);
    // Links go to the desktop (https and mailto only); the view never
    // navigates away from the agreement.
    m_text->setOpenLinks(false);
    connect(m_text, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        // Other schemes, plain http included, are dropped silently, and so are links inside the
        // page, which have no scheme. QUrl keeps schemes in lower case, so "HTTPS:" passes as
        // well.
        if (url.scheme() == u"https" || url.scheme() == u"mailto") {
            QDesktopServices::openUrl(url);
        }
    });
    m_text->setFrameShape(QFrame::NoFrame);
    m_close->setText(closeButtonText());
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addWidget(m_title);
    // The stretch of 1 gives the text all spare height; title and button row keep theirs.
    layout->addWidget(m_text, 1);
    layout->addLayout(buttons);
    connect(m_close, &QPushButton::clicked, this, [this] {
        // The model is set after construction, so it is read at the time of the click and may be
        // null.
        if (m_viewModel) {
            m_viewModel->didPressCloseButton();
        }
    });
}

void EULAViewController::loadViewIfNeeded() {
    if (!m_loaded) {
        // Set before the load, so that a call made from inside viewDidLoad cannot start a second
        // one.
        m_loaded = true;
        viewDidLoad();
    }
}

void EULAViewController::viewDidLoad() {
    ORVO_DCHECK_GUI_THREAD();
    setBackgroundColor(Qt::white);
    loadEULAFromPath(m_path);
    setTextColor(m_title, blackTextColor());
    //% "End-User Licence Agreement"
    m_title->setText(qtTrId("EulaDialog_Caption_Text"));
    if (m_viewModel) {
        m_viewModel->didLoadView();
    }
}

void EULAViewController::prepareForModalPresentation() {
    setCornerRadius(8);
}

// Imports the HTML and then overrides its look in two passes, first the paragraphs, then the text
// runs, so that the file's own styling does not show.
void EULAViewController::loadEULAFromPath(const QString& path) {
    QTextDocument* document = m_text->document();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        document->clear();
        return;
    }
    document->setHtml(QString::fromUtf8(file.readAll()));
    // Collected first: setting formats merges and splits the fragments.
    struct Run {
        // An offset into the whole document, not into the block. Changing formats neither adds nor
        // removes characters, so stored offsets stay right: a run at 10 with length 5 selects 10
        // to 15 below.
        int position;
        int length;
        QTextCharFormat format;
    };
    std::vector<Run> runs;
    std::vector<QTextBlock> blocks;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        blocks.push_back(block);
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid()) {
                runs.push_back({fragment.position(), fragment.length(), fragment.charFormat()});
            }
        }
    }
    QTextCursor cursor(document);
    // Groups the changes into one edit, so the layout is brought up to date at the end and not
    // after each run.
    cursor.beginEditBlock();
    for (const QTextBlock& block : blocks) {
        cursor.setPosition(block.position());
        // Replaces the format instead of merging into it, which is what removes margins, indents
        // and alignment.
        cursor.setBlockFormat(QTextBlockFormat());
    }
    for (const Run& run : runs) {
        cursor.setPosition(run.position);
        cursor.setPosition(run.position + run.length, QTextCursor::KeepAnchor);
        if (run.format.isAnchor()) {
            // Starts from the run's own format because that holds the link target; a fresh one
            // would leave blue text that cannot be clicked.
            QTextCharFormat link = run.format;
            link.setForeground(kLinkColor);
            link.setUnderlineStyle(QTextCharFormat::SingleUnderline);
            cursor.setCharFormat(link);
        } else {
            // Starts empty, so bold, font family and size from the HTML are gone and the view's
            // default font applies.
            QTextCharFormat plain;
            plain.setForeground(kBodyTextColor);
            cursor.setCharFormat(plain);
        }
    }
    cursor.endEditBlock();
    if (!runs.empty()) {
        QPalette palette = m_text->palette();
        palette.setColor(QPalette::Link, kLinkColor);
        m_text->setPalette(palette);
    }
}

// --- EULAWindowController

EULAWindowController::EULAWindowController(EULAViewController* view, EULAViewModelType* model,
                                           QObject* parent)
    : ShellWindowHost(
          view,
          [this] {
              // Reads m_model through this when it runs. Bases are initialised before members, so
              // the callback is usable only after the base constructor has finished.
              if (m_model) {
                  m_model->didCloseWindow();
              }
          },
          parent),
      m_view(view),
      m_model(model) {
    if (view) {
        // createEULAViewController does not load the view, so the window path does it here, with
        // the model already attached.
        view->loadViewIfNeeded();
    }
    //% "Licence Agreement"
    window()->setWindowTitle(qtTrId("EulaWindow_Title_Text"));
    window()->resize(560, 520);
}

// --- EULACoordinator

EULACoordinator::EULACoordinator(QObject* parent) : QObject(parent) {}

EULACoordinator::~EULACoordinator() = default;

EULAViewController* EULACoordinator::createEULAViewController() {
    ORVO_DCHECK_GUI_THREAD();
    auto* view = new EULAViewController(m_path);
    // A child of the view, so it is destroyed with it. The view and the window controller hold it
    // as a raw pointer, which is valid only while the view lives.
    auto* model = new EULAViewModel(view);
    view->setViewModel(model);
    model->setViewDelegate(view);
    model->setCoordinatorDelegate(this);
    return view;
}

EULAViewController* EULACoordinator::createRootViewController() {
    return m_screen.keepRootView(createEULAViewController());
}

EULAWindowController* EULACoordinator::createRootWindowController() {
    EULAViewController* view = createEULAViewController();
    return m_screen.replaceRootWindow(view, view->viewModel(), this);
}

void EULACoordinator::didSelectCloseEULA() {
    ORVO_DCHECK_GUI_THREAD();
    // The call is passed as a lambda, so the shared helper needs no knowledge of this delegate's
    // method names.
    m_screen.didSelectClose([](auto& d) { d.didSelectCloseEULA(); });
}

void EULACoordinator::didCloseEULAWindow() {
    ORVO_DCHECK_GUI_THREAD();
    m_screen.didClose([](auto& d) { d.didCloseEULAWindow(); });
}

}  // namespace orvo
