/*
 * Reads RTF bytes into a QTextDocument in a single forward pass. Each open group has a State
 * copied from the group around it; control words change the innermost one, and its destination
 * decides whether characters go to the document, the font table, the colour table or a field
 * instruction, or are dropped. A field's instruction is parsed when its group closes, and the link
 * found there is picked up by the result that follows. Parsing fills a scratch document, which
 * replaces the caller's content only on success.
 */
#include "ZVControls/ZVRtfReader.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QVector>
#include <cctype>
#include <optional>

namespace zvcontrols {

namespace {

// Windows-1252's 0x80-0x9F; the rest is Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// The parameter is unsigned so that bytes above 0x7F compare as 128 and up; as negative chars they
// would miss the table.
QChar fromCp1252(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? QChar(kCp1252High[byte - 0x80]) : QChar(byte);
}

// Where the characters of a group go. Nested groups inherit it, so everything inside a skipped
// group is skipped too, unless a control word there sets another destination.
enum class Destination { Text, FontTable, ColorTable, Skip, FieldInstruction, FieldResult };

// Formatting and destination of one group. It is copied at "{" and dropped at "}", which is how
// changes made inside a group end with it.
struct State {
    Destination destination = Destination::Text;
    int font = -1;
    int color = 0;
    // RTF counts font sizes in half points, so 24 is 12 pt.
    int halfPoints = 24;
    bool bold = false, italic = false, underline = false;
    int uc = 1;
    // Inside a field's result: the link it shows, if any.
    std::optional<QString> link;
};

// Parser for a single run. It refers to the bytes without copying them, so they must outlive it.
class Reader {
public:
    Reader(const QByteArray& data, QTextDocument& document) : data_(data), cursor_(&document) {}

    // Returns false for a missing header or nesting that is too deep. It stops with true as soon
    // as the outermost group closes, so bytes after that are ignored.
    bool run() {
        if (!data_.startsWith("{\\rtf")) {
            return false;
        }
        states_.reserve(kRtfMaxDepth + 1);
        while (pos_ < data_.size()) {
            const char c = data_[pos_];
            if (c == '{') {
                ++pos_;
                // Checked before the push, so at most kRtfMaxDepth groups are open at once.
                if (states_.size() >= kRtfMaxDepth) {
                    return false;
                }
                states_.push_back(states_.isEmpty() ? State() : states_.last());
            } else if (c == '}') {
                ++pos_;
                if (states_.isEmpty()) {
                    return false;
                }
                closeGroup();
                if (states_.isEmpty()) {
                    return true;
                }
            } else if (c == '\\') {
                ++pos_;
                if (!controlWord()) {
                    return false;
                }
            } else if (c == '\r' || c == '\n') {
                // Raw line breaks in the file are layout and not text; paragraphs come from
                // control words or an escaped line break.
                ++pos_;
            } else {
                ++pos_;
                if (states_.isEmpty()) {
                    return false;
                }
                text(fromCp1252(static_cast<unsigned char>(c)));
            }
        }
        // An unclosed document keeps what was read.
        return true;
    }

private:
    State& state() { return states_.last(); }

    void closeGroup() {
        // Popped first, so that states_.last() below is the enclosing group.
        const State closed = states_.takeLast();
        // Stores a font whose entry ends with its group and has no ";", as in {\f0 Name}. With a
        // ";" the name was already stored and cleared in text().
        if (closed.destination == Destination::FontTable && closed.font >= 0 &&
            !fontName_.isEmpty()) {
            fonts_[closed.font] = fontName_.trimmed();
            fontName_.clear();
        }
        // Groups nested in an instruction inherit its destination. In {\fldinst{HYPERLINK "x"}}
        // the inner "}" must not parse yet, because more of the instruction may follow.
        const bool outermost =
            states_.isEmpty() || states_.last().destination != Destination::FieldInstruction;
        if (closed.destination == Destination::FieldInstruction && outermost) {
            // HYPERLINK "target", or HYPERLINK \l "place" (in this document):
            // the result links to it.
            static const QRegularExpression hyperlink(
                QStringLiteral(R"re(^\s*HYPERLINK\s+(\\l\s+)?(?:"([^"]*)"|(\S+)))re"));
            const QRegularExpressionMatch m = hyperlink.match(instruction_);
            if (m.hasMatch()) {
                // Capture 1 is the \l switch, 2 a quoted target and 3 a bare one. HYPERLINK \l
                // "top" gives "#top", while HYPERLINK "top" gives "top".
                const QString target = m.capturedLength(2) ? m.captured(2) : m.captured(3);
                fieldLink_ = m.capturedLength(1) ? QStringLiteral("#") + target : target;
            } else {
                // For another kind of field, the result stays ordinary text.
                fieldLink_.reset();
            }
            instruction_.clear();
        }
    }

    // Every character comes through here, whether literal, escaped or made by a control word, and
    // is routed by the group's destination.
    void text(QChar ch) {
        State& s = state();
        switch (s.destination) {
            case Destination::Text:
            case Destination::FieldResult:
                if (skip_ > 0) {
                    --skip_;
                    return;
                }
                pending_ += ch;
                // The character is inserted at once with the format in force now, so later control
                // words cannot alter it.
                flushFormat_ = format();
                flush();
                return;
            case Destination::FontTable:
                if (ch == u';') {
                    if (s.font >= 0) {
                        fonts_[s.font] = fontName_.trimmed();
                    }
                    fontName_.clear();
                } else {
                    fontName_ += ch;
                }
                return;
            case Destination::ColorTable:
                if (ch == u';') {
                    // An entry without components is stored as an invalid colour, which keeps the
                    // numbering intact. In "\colortbl;\red255\green0\blue0;" entry 0 is invalid
                    // and entry 1 is red, so \cf1 selects red.
                    colors_.append(colorSet_ ? QColor(red_, green_, blue_) : QColor());
                    red_ = green_ = blue_ = 0;
                    colorSet_ = false;
                }
                return;
            case Destination::FieldInstruction:
                instruction_ += ch;
                return;
            case Destination::Skip:
                return;
        }
    }

    QTextCharFormat format() const {
        const State& s = states_.last();
        QTextCharFormat f;
        // An unknown or unnamed font leaves the family unset.
        if (const auto it = fonts_.constFind(s.font); it != fonts_.constEnd() && !it->isEmpty()) {
            f.setFontFamilies({*it});
        }
        f.setFontPointSize(s.halfPoints / 2.0);
        f.setFontWeight(s.bold ? QFont::Bold : QFont::Normal);
        f.setFontItalic(s.italic);
        f.setFontUnderline(s.underline);
        // Colour 0, an index outside the table and an entry without components all leave the text
        // in the default colour.
        if (s.color > 0 && s.color < colors_.size() && colors_[s.color].isValid()) {
            f.setForeground(colors_[s.color]);
        }
        if (s.link) {
            f.setAnchor(true);
            f.setAnchorHref(*s.link);
        }
        return f;
    }

    void flush() {
        if (!pending_.isEmpty()) {
            cursor_.insertText(pending_, flushFormat_);
            pending_.clear();
        }
    }

    // With line set, a separator character keeps the text in the same block; otherwise a new block
    // starts. Outside document text, both do nothing, so a \par in a skipped group adds no
    // paragraph.
    void paragraph(bool line) {
        State& s = state();
        if (s.destination != Destination::Text && s.destination != Destination::FieldResult) {
            return;
        }
        if (line) {
            text(QChar::LineSeparator);
        } else {
            cursor_.insertBlock();
        }
    }

    // After "\": a control symbol or a word with an optional number.
    bool controlWord() {
        // A lone backslash at the very end is accepted, just as an unclosed document is.
        if (pos_ >= data_.size()) {
            return true;
        }
        const char c = data_[pos_];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++pos_;
            return controlSymbol(c);
        }
        const qsizetype start = pos_;
        // A word ends after 32 letters at the latest; letters beyond that are read as text.
        while (pos_ < data_.size() && std::isalpha(static_cast<unsigned char>(data_[pos_])) &&
               pos_ - start < 32) {
            ++pos_;
        }
        const QByteArray word = data_.mid(start, pos_ - start);
        std::optional<int> number;
        const qsizetype numberStart = pos_;
        if (pos_ < data_.size() &&
            (data_[pos_] == '-' || std::isdigit(static_cast<unsigned char>(data_[pos_])))) {
            ++pos_;
            while (pos_ < data_.size() && std::isdigit(static_cast<unsigned char>(data_[pos_])) &&
                   pos_ - numberStart < 11) {
                ++pos_;
            }
            bool ok = false;
            // At most 11 characters, sign included, were collected, so the value fits a long long
            // before it is clamped to int. A "-" without digits leaves the number unset.
            const long long n = data_.mid(numberStart, pos_ - numberStart).toLongLong(&ok);
            if (ok) {
                number = static_cast<int>(qBound(-2147483647LL, n, 2147483647LL));
            }
        }
        // One space after a control word only ends it and is not text; a second space would be.
        if (pos_ < data_.size() && data_[pos_] == ' ') {
            ++pos_;
        }
        if (states_.isEmpty()) {
            return false;
        }
        return word_(word, number);
    }

    bool controlSymbol(char c) {
        if (states_.isEmpty()) {
            return false;
        }
        switch (c) {
            case '\\':
            case '{':
            case '}':
                text(QChar(c));
                return true;
            case '~':
                text(QChar(0x00A0));
                return true;
            case '_':
                text(QChar(0x2011));
                return true;
            case '\'': {
                // An escape cut off by the end of the data ends the reading without an error.
                if (pos_ + 2 > data_.size()) {
                    pos_ = data_.size();
                    return true;
                }
                bool ok = false;
                const int byte = data_.mid(pos_, 2).toInt(&ok, 16);
                // Both characters are consumed even when they are not hex digits. With \'e9 the
                // byte is 0xE9, which gives é.
                pos_ += 2;
                if (ok) {
                    text(fromCp1252(static_cast<unsigned char>(byte)));
                }
                return true;
            }
            case '*':
                // Only remembered here; the next control word decides whether its group is
                // skipped.
                ignorable_ = true;
                return true;
            case '\r':
            case '\n':
                // A backslash before a raw line break counts as \par.
                paragraph(false);
                return true;
            default:
                // "\-" and unknown symbols.
                return true;
        }
    }

    bool word_(const QByteArray& w, std::optional<int> n) {
        State& s = state();
        // Taken and cleared at once, so that \* affects a single word.
        const bool ignorable = ignorable_;
        ignorable_ = false;
        // This comes before the other words, so that formatting inside an instruction is kept as
        // text and not applied. The trailing space replaces the delimiter that controlWord()
        // consumed, which the HYPERLINK pattern needs after \l.
        if (s.destination == Destination::FieldInstruction && w != "fldinst") {
            // Field switches (\l) stay in the instruction's text.
            instruction_ += QLatin1Char('\\') + QString::fromLatin1(w) +
                            (n ? QString::number(*n) : QString()) + QLatin1Char(' ');
            return true;
        }
        if (w == "fonttbl") {
            s.destination = Destination::FontTable;
        } else if (w == "colortbl") {
            s.destination = Destination::ColorTable;
            colorSet_ = false;
        } else if (w == "fldinst") {
            // Recognised before the ignorable case, so \*\fldinst is read and not skipped.
            s.destination = Destination::FieldInstruction;
            instruction_.clear();
        } else if (w == "fldrslt") {
            // The result of a field inside skipped content stays out of the document.
            s.destination =
                s.destination == Destination::Skip ? Destination::Skip : Destination::FieldResult;
            // The instruction's group has closed by now and left its link. Groups nested in the
            // result copy it with the State.
            s.link = fieldLink_;
        } else if (w == "field") {
            // Forgets the previous field's link, so a field without an instruction does not
            // inherit it.
            fieldLink_.reset();
        } else if (w == "pict" || w == "object" || w == "info" || w == "stylesheet" ||
                   w == "header" || w == "footer" || w == "headerl" || w == "headerr" ||
                   w == "footerl" || w == "footerr" || w == "footnote" || w == "xe" ||
                   w == "themedata" || w == "colorschememapping" || w == "datastore" ||
                   w == "latentstyles" || w == "listtable" || w == "listoverridetable" ||
                   w == "rsidtbl" || w == "generator" || w == "filetbl" || w == "revtbl" ||
                   w == "nonshppict" || w == "shp" || w == "fldtype") {
            s.destination = Destination::Skip;
        } else if (ignorable) {
            // An unknown ignorable destination.
            s.destination = Destination::Skip;
        } else if (w == "par" || w == "sect" || w == "page") {
            paragraph(false);
        } else if (w == "line") {
            paragraph(true);
        } else if (w == "tab") {
            text(u'\t');
        } else if (w == "emdash") {
            text(QChar(0x2014));
        } else if (w == "endash") {
            text(QChar(0x2013));
        } else if (w == "lquote") {
            text(QChar(0x2018));
        } else if (w == "rquote") {
            text(QChar(0x2019));
        } else if (w == "ldblquote") {
            text(QChar(0x201C));
        } else if (w == "rdblquote") {
            text(QChar(0x201D));
        } else if (w == "bullet") {
            text(QChar(0x2022));
        } else if (w == "u" && n) {
            const int code = *n < 0 ? *n + 65536 : *n;
            if (code >= 0 && code <= 0xFFFF) {
                text(QChar(static_cast<char16_t>(code)));
            }
            // Set after text(), which would otherwise swallow the character itself. The fallback
            // is dropped even when the code was out of range.
            skip_ = s.uc;
        } else if (w == "uc" && n) {
            s.uc = qBound(0, *n, 16);
        } else if (w == "bin" && n) {
            // Binary data: skipped whole.
            pos_ = qMin(data_.size(), pos_ + qMax(0, *n));
        } else if (s.destination == Destination::FontTable && w == "f" && n) {
            // Inside the font table, \f names the entry being defined; elsewhere it selects a
            // font.
            s.font = *n;
        } else if (s.destination == Destination::ColorTable &&
                   (w == "red" || w == "green" || w == "blue") && n) {
            (w == "red" ? red_ : w == "green" ? green_ : blue_) = qBound(0, *n, 255);
            // Tells black, with all components 0, from an entry that has no components.
            colorSet_ = true;
        } else if (w == "f" && n) {
            s.font = *n;
        } else if (w == "fs" && n) {
            // \fs28 gives 14 pt; the lower bound of 2 keeps the size at 1 pt or more.
            s.halfPoints = qBound(2, *n, 3276);
        } else if (w == "cf" && n) {
            s.color = *n;
        } else if (w == "b") {
            // \b switches bold on and \b0 switches it off; italic and underline work the same way.
            s.bold = n.value_or(1) != 0;
        } else if (w == "i") {
            s.italic = n.value_or(1) != 0;
        } else if (w == "ul") {
            s.underline = n.value_or(1) != 0;
        } else if (w == "ulnone") {
            s.underline = false;
        } else if (w == "plain") {
            // Resets the character formatting but leaves the destination, the uc count and a
            // field's link alone.
            s.bold = s.italic = s.underline = false;
            s.halfPoints = 24;
            s.color = 0;
            s.font = defaultFont_;
        } else if (w == "deff" && n) {
            // Kept for later \plain words and also applied to the current group. The font table
            // may come afterwards, because the name is looked up when text is inserted.
            defaultFont_ = *n;
            s.font = *n;
        }
        return true;
    }

    const QByteArray& data_;
    QTextCursor cursor_;
    qsizetype pos_ = 0;
    QVector<State> states_;
    QHash<int, QString> fonts_;
    QString fontName_;
    QVector<QColor> colors_;
    int red_ = 0, green_ = 0, blue_ = 0;
    bool colorSet_ = false;
    bool ignorable_ = false;
    // Belongs to the reader and not to a group, so a pending skip survives a brace.
    int skip_ = 0;
    int defaultFont_ = -1;
    QString instruction_;
    // Carries the link from the closed instruction group to its sibling result group, which cannot
    // see the other's State.
    std::optional<QString> fieldLink_;
    QString pending_;
    QTextCharFormat flushFormat_;
};

}  // namespace

// Parses into a scratch document first, so that a failure leaves the caller's document untouched.
bool readRtf(const QByteArray& data, QTextDocument& document) {
    if (data.size() > kRtfMaxSize) {
        return false;
    }
    QTextDocument read;
    if (!Reader(data, read).run()) {
        return false;
    }
    // Empties the document first; the fragment would otherwise be added to the old text.
    document.setPlainText(QString());
    QTextCursor(&document).insertFragment(QTextDocumentFragment(&read));
    return true;
}

bool readRtfFile(const QString& path, QTextDocument& document) {
    const QFileInfo info(path);
    // A directory is taken as an RTFD bundle, which keeps its text in TXT.rtf.
    const QString file = info.isDir() ? QDir(path).filePath(QStringLiteral("TXT.rtf")) : path;
    QFile f(file);
    if (!QFileInfo(file).isFile() || QFileInfo(file).size() > kRtfMaxSize ||
        !f.open(QIODevice::ReadOnly)) {
        return false;
    }
    // Reads one byte past the limit, so that a file that grew after the size check is rejected by
    // readRtf() and not cut short.
    return readRtf(f.read(kRtfMaxSize + 1), document);
}

}  // namespace zvcontrols
