/*
 * Displays an RTF text in white with its links in their own style, and changes the cursor over
 * links. Loading reads the file into a separate document, restyles it there run by run and then
 * copies it into the visible one.
 */
#include "ZVControls/ZVEULATextView.h"

#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <vector>

#include "ZVControls/ZVRtfReader.h"

namespace zvcontrols {

ZVEULATextView::ZVEULATextView(QWidget* parent) : QTextBrowser(parent) {
    setReadOnly(true);
    // Clicking a link does not make the browser navigate away from the text.
    setOpenLinks(false);
    setMouseTracking(true);
    // Without tracking, moves arrive only while a button is held and the cursor would not change
    // on hover.
    viewport()->setMouseTracking(true);
}

void ZVEULATextView::setTextColor(const QColor& c) {
    textColor_ = c;
    QTextBrowser::setTextColor(c);
}

bool ZVEULATextView::loadRTFFileFromPath(const QString& path) {
    QTextDocument read;
    // A failed read returns before the visible document is touched, so the previous text stays.
    if (!readRtfFile(path, read)) {
        return false;
    }
    QTextCharFormat plain;
    plain.setForeground(QColor(Qt::white));
    QTextCharFormat link;
    link.setForeground(linkColor());
    link.setFontUnderline(linkUnderlineStyle_ != 0);
    // Runs without a link get white alone; links keep theirs and take the
    // link attributes. The runs are listed first: formatting splits them.
    struct Range {
        int start, end;
        bool link;
    };
    std::vector<Range> ranges;
    for (QTextBlock block = read.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            ranges.push_back({fragment.position(), fragment.position() + fragment.length(),
                              fragment.charFormat().isAnchor()});
        }
    }
    QTextCursor cursor(&read);
    for (const Range& range : ranges) {
        cursor.setPosition(range.start);
        cursor.setPosition(range.end, QTextCursor::KeepAnchor);
        if (range.link) {
            cursor.mergeCharFormat(link);
        } else {
            cursor.setCharFormat(plain);
        }
    }
    // Taken at load time: a link cursor set later shows only after the next load.
    appliedLinkCursor_ = linkCursor();
    document()->clear();
    QTextCursor(document()).insertFragment(QTextDocumentFragment(&read));
    return true;
}

void ZVEULATextView::mouseMoveEvent(QMouseEvent* event) {
    // The base class goes first, so the cursor chosen below has the last word.
    QTextBrowser::mouseMoveEvent(event);
    if (!anchorAt(event->position().toPoint()).isEmpty()) {
        viewport()->setCursor(appliedLinkCursor_);
    } else {
        viewport()->unsetCursor();
    }
}

}  // namespace zvcontrols
