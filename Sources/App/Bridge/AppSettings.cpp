/*
 * Keeps the application's settings in one INI file and offers typed getters and setters over it.
 * Every getter goes through read(), which parses the whole file anew with the parser below, and
 * every setter through write(), which reads all entries, changes one and replaces the file by a
 * rename. QSettings is used only to write, into a temporary file, because its own reader would
 * decode serialized values unchecked. Values that fail the check are logged and treated as absent.
 * Nothing is cached, so a change made by another process shows at the next read.
 */
#include "App/Bridge/AppSettings.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMap>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "App/Bridge/AppLog.h"
#include "Core/Base/HexDigit.h"
#include "Core/Base/NotificationCenter.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

// The text of a stored value as the file holds it: in process QSettings
// keeps the written type, read back from the file everything is text.
std::optional<QString> textOf(const QVariant& value) {
    // Lets the typed getters treat a bool true and the text "true" alike. Maps, byte arrays,
    // doubles and URLs have no text here and make the getters fall back on their defaults.
    switch (value.typeId()) {
        case QMetaType::QString:
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return value.toString();
        case QMetaType::QStringList: {
            const QStringList list = value.toStringList();
            // QSettings writes a list of one as a plain text, so the two forms have to read the
            // same.
            if (list.size() == 1) {
                return list.front();
            }
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

std::optional<bool> boolWord(const QString& text) {
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        return false;
    }
    // Neither word: the callers go on to try the text as a number.
    return std::nullopt;
}

// ---- Reading the INI text without letting QSettings decode it ----
//
// QSettings turns an "@Variant(...)" value into whatever QDataStream type it
// names, allocating what its counts ask for; one hostile value in a section
// stops the program when any key of that section is read. So the file is
// read here, with QSettings' own INI syntax, and a serialized value is
// decoded only after its bytes were checked to hold nothing but the types
// these settings store, with every count and size inside the blob.

// The file as key ("Section/name") → value; a later line of a key wins.
using Entries = QMap<QString, QVariant>;

// Beyond this the file is not ours: read as empty.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
// Deeper than any record these settings keep (a list of dictionaries).
constexpr int kMaxNesting = 16;

// The stream type ids (QDataStream::Qt_4_0) of the values allowed.
enum StreamType : quint32 {
    // These values are part of the stored format and are matched against words read from the file,
    // so they must not be renumbered.
    kInvalid = 0,
    kBool = 1,
    kInt = 2,
    kUInt = 3,
    kLongLong = 4,
    kULongLong = 5,
    kDouble = 6,
    kMap = 8,
    kList = 9,
    kString = 10,
    kStringList = 11,
    kByteArray = 12,
    kUrl = 17,
};

// Walks one serialized QVariant without building it.
class BlobCheck {
public:
    // Borrows the blob's bytes without copying, so the blob must outlive the check.
    explicit BlobCheck(const QByteArray& blob)
        : p_(reinterpret_cast<const uchar*>(blob.constData())), left_(blob.size()) {}

    // Reads the type word, then steps over the payload that type calls for, and fails at the first
    // count or size that does not fit. An int 7 is stored as 00 00 00 02 00 00 00 07: word()
    // yields 2, skip(4) passes the rest, and the value is accepted.
    bool variant(int depth) {
        quint32 type = 0;
        // The depth limit bounds the recursion here and in the decoding that follows: the
        // outermost value is depth 0, and a value at depth 17 is refused.
        if (depth > kMaxNesting || !word(type)) {
            return false;
        }
        switch (type) {
            case kInvalid:  // Qt 4 streams follow an invalid value with a text
            case kString:
                return text();
            case kBool:
                return skip(1);
            case kInt:
            case kUInt:
                return skip(4);
            case kLongLong:
            case kULongLong:
            case kDouble:
                return skip(8);
            case kByteArray:
            case kUrl:  // its encoded form, as bytes
                return bytes();
            case kStringList:
                // Each text begins with a 4-byte length, so 4 is the least an entry can take.
                return sequence(4, [this] { return text(); });
            case kList:
                // A nested value takes at least its 4-byte type word.
                return sequence(4, [this, depth] { return variant(depth + 1); });
            case kMap:
                // A map entry is a key text followed by a value: 4 bytes at least for the key's
                // length and 4 for the value's type.
                return sequence(8, [this, depth] { return text() && variant(depth + 1); });
            default:
                return false;
        }
    }

private:
    bool skip(qsizetype n) {
        // Compared before anything moves, so p_ never passes the end of the blob and left_ never
        // drops below zero.
        if (n > left_) {
            return false;
        }
        p_ += n;
        left_ -= n;
        return true;
    }

    bool word(quint32& value) {
        if (left_ < 4) {
            return false;
        }
        // QDataStream writes big-endian by default: the bytes 00 00 01 02 give 258.
        value = (quint32(p_[0]) << 24) | (quint32(p_[1]) << 16) | (quint32(p_[2]) << 8) | p_[3];
        return skip(4);
    }

    // A byte count (all ones: null), then the bytes.
    bool counted(bool even) {
        quint32 n = 0;
        if (!word(n)) {
            return false;
        }
        // A null text or byte array has no bytes after its count.
        if (n == 0xffffffffu) {
            return true;
        }
        // Texts are UTF-16, two bytes a unit, so an odd count such as 5 cannot be a text.
        return (!even || n % 2 == 0) && skip(n);
    }
    bool text() { return counted(true); }
    bool bytes() { return counted(false); }

    // A count, then that many entries of at least `least` bytes each.
    template <typename Entry>
    bool sequence(qsizetype least, Entry entry) {
        quint32 n = 0;
        // Refuses a count the remaining bytes cannot hold before the loop starts, so QDataStream
        // is never asked to reserve room for it. With 12 bytes left and entries of at least 4, a
        // count of 3 may pass and 4 is refused. Dividing the bytes left, rather than multiplying
        // the count, cannot overflow.
        if (!word(n) || n > left_ / least) {
            return false;
        }
        for (quint32 i = 0; i < n; ++i) {
            if (!entry()) {
                return false;
            }
        }
        return true;
    }

    // The next unread byte; it moves only in skip(), in step with left_.
    const uchar* p_;
    qsizetype left_;
};

// A value read from the file, or refused.
struct Decoded {
    QVariant value;
    // Tells a refused value from one stored as "@Invalid()", which also has an invalid QVariant
    // but is no error.
    bool refused = false;
};

Decoded decodeVariantBlob(const QByteArray& blob) {
    // Must come before the stream is built: decoding is what allocates, and it trusts the counts
    // it reads.
    if (!BlobCheck(blob).variant(0)) {
        return {{}, true};
    }
    // QDataStream reads from a pointer to a non-const array, hence the copy.
    QByteArray bytes = blob;
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    // The type numbers and payload sizes BlobCheck knows are those of this stream version; change
    // one only together with the other.
    stream.setVersion(QDataStream::Qt_4_0);
    QVariant value;
    stream >> value;
    if (stream.status() != QDataStream::Ok) {
        return {{}, true};
    }
    return {value, false};
}

// One value's text as QSettings writes it: "@@" escapes a leading "@", and
// "@String(...)" wraps some texts.
Decoded decodeText(const QString& s) {
    if (s.startsWith(u'@')) {
        // A stored invalid value: no text, but not refused either.
        if (s == QLatin1String("@Invalid()")) {
            return {};
        }
        if (s.endsWith(u')')) {
            if (s.startsWith(QLatin1String("@ByteArray("))) {
                // The prefix is 11 characters long, so "@ByteArray(ab)" gives "ab". Each character
                // stands for one byte, which is why it goes through Latin-1.
                return {QVariant(QStringView(s).sliced(11).chopped(1).toLatin1()), false};
            }
            if (s.startsWith(QLatin1String("@String("))) {
                return {QVariant(QStringView(s).sliced(8).chopped(1).toString()), false};
            }
            if (s.startsWith(QLatin1String("@Variant("))) {
                // The closing ")" is left at the end of the bytes: a well-formed value is measured
                // by its own counts and ends before it.
                return decodeVariantBlob(QStringView(s).sliced(9).toLatin1());
            }
            // Dates and geometry: never stored here.
            for (const char* other : {"@DateTime(", "@Rect(", "@Size(", "@Point("}) {
                if (s.startsWith(QLatin1String(other))) {
                    // Refused rather than kept as text, so a getter does not hand out the raw
                    // "@Rect(...)" form as a string.
                    return {{}, true};
                }
            }
        }
        if (s.startsWith(QLatin1String("@@"))) {
            // Drops one of the two signs: "@@home" is the text "@home". A text with a single "@"
            // and no known form, such as "@home", falls through and is kept as it stands.
            return {QVariant(s.sliced(1)), false};
        }
    }
    return {QVariant(s), false};
}

// A comma-separated value: a string list, or a list of values when any
// entry is an "@" form.
Decoded decodeList(const QStringList& entries) {
    // "@@" only escapes a plain text and so does not make the list a typed one.
    const bool typed = std::any_of(entries.begin(), entries.end(), [](const QString& e) {
        return e.startsWith(u'@') && !e.startsWith(QLatin1String("@@"));
    });
    if (!typed) {
        QStringList list = entries;
        for (QString& entry : list) {
            // An entry that still starts with "@" here must start with "@@", so removing one sign
            // undoes the escape.
            if (entry.startsWith(u'@')) {
                entry.remove(0, 1);
            }
        }
        return {QVariant(list), false};
    }
    QVariantList list;
    for (const QString& entry : entries) {
        Decoded one = decodeText(entry);
        // One refused entry refuses the whole list, since leaving it out would shift the places of
        // the others.
        if (one.refused) {
            return one;
        }
        list.append(std::move(one.value));
    }
    return {QVariant(list), false};
}

void chopBlanks(QString& s, qsizetype limit) {
    // The first `limit` characters are kept even if blank: they came from escapes or quotes and
    // belong to the value.
    while (s.size() > limit && (s.back() == u' ' || s.back() == u'\t')) {
        s.chop(1);
    }
}

// The text after "=": quotes, C escapes (\x.. and octal give one UTF-16
// unit) and an escaped line break; unquoted commas split a list, blanks
// around unquoted entries go.
Decoded unescapeValue(QByteArrayView raw) {
    // Gathers the entry being read in `current` and moves it to `list` at each unquoted comma.
    // Whether the result is one value or a list is known only at the end, when decodeText or
    // decodeList interprets the "@" forms.
    QString current;
    QStringList list;
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false;
    qsizetype i = 0;
    const qsizetype n = raw.size();
    // One decoder for the whole value: a byte order mark goes only at its start.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const auto skipBlanks = [&] {
        while (i < n && (raw[i] == ' ' || raw[i] == '\t')) {
            ++i;
        }
    };
    skipBlanks();
    // The length of `current` that trimming must spare. It moves up after each escape and closing
    // quote, so an escaped tab at the end survives while the plain blanks after it go.
    qsizetype chopLimit = 0;
    while (i < n) {
        const char c = raw[i];
        if (c == '\\') {
            // A lone backslash at the very end stands for nothing.
            if (++i >= n) {
                break;
            }
            const char e = raw[i++];
            static constexpr char kEscapes[][2] = {
                {'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},
                {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
            bool simple = false;
            for (const auto& [from, to] : kEscapes) {
                if (e == from) {
                    current += QLatin1Char(to);
                    simple = true;
                    break;
                }
            }
            if (simple) {
                chopLimit = current.size();
                continue;
            }
            if (e == 'x' || (e >= '0' && e <= '7')) {
                const int base = e == 'x' ? 16 : 8;
                // Needs at least one hex digit after the "x"; octal already has its first digit in
                // `e`.
                if (base == 16 && (i >= n || hexDigitValue(raw[i]) < 0)) {
                    chopLimit = current.size();  // "\x" without digits is dropped
                    continue;
                }
                char16_t unit = base == 8 ? char16_t(e - '0') : 0;
                // Takes as many digits as follow. For "\101" the unit goes 1, 8, 65, which is "A".
                // Past 16 bits the upper part is lost: "\x12345" gives 0x2345.
                while (i < n) {
                    const int d = hexDigitValue(raw[i]);
                    if (d < 0 || d >= base) {
                        break;
                    }
                    unit = char16_t(unit * base + d);
                    ++i;
                }
                current += QChar(unit);
                chopLimit = current.size();
                continue;
            }
            // A carriage return and line feed, in either order, count as one escaped break, so the
            // second is passed over too.
            if ((e == '\n' || e == '\r') && i < n && (raw[i] == '\n' || raw[i] == '\r') &&
                raw[i] != e) {
                ++i;
            }
            chopLimit = current.size();  // any other escaped character is dropped
            continue;
        }
        if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                // Blanks between the closing quote and the next comma are no part of the entry;
                // those inside the quotes are.
                skipBlanks();
                chopLimit = current.size();
            }
            continue;
        }
        if (c == ',' && !inQuotes) {
            // An entry with quotes anywhere in it is not trimmed, so "a , b" splits into "a" and
            // "b", while a quoted "a " keeps its blank.
            if (!quoted) {
                chopBlanks(current, chopLimit);
            }
            isList = true;
            list.append(std::exchange(current, QString()));
            quoted = false;
            ++i;
            skipBlanks();
            // The next entry starts empty, so nothing of it is protected yet.
            chopLimit = 0;
            continue;
        }
        // Starting one past `i` takes at least one character and so always moves on; a comma
        // inside quotes lands here and is taken as text.
        qsizetype j = i + 1;
        while (j < n && raw[j] != '\\' && raw[j] != '"' && raw[j] != ',') {
            ++j;
        }
        // The decoder keeps its state between runs, so a sequence broken off at the end of one run
        // is carried into the next.
        current += utf8(raw.sliced(i, j - i));
        i = j;
    }
    if (!quoted) {
        chopBlanks(current, chopLimit);
    }
    // The entry after the last comma is added even when empty: "a," is a list of "a" and "".
    if (isList) {
        list.append(current);
        return decodeList(list);
    }
    return decodeText(current);
}

// A key or section name: "\" is "/", %XX and %UXXXX are characters.
QString unescapeKey(QByteArrayView raw) {
    const QString s = QString::fromUtf8(raw);
    QString key;
    for (qsizetype i = 0; i < s.size();) {
        const QChar c = s[i];
        if (c == u'\\') {
            key += u'/';
            ++i;
            continue;
        }
        if (c == u'%' && i + 1 < s.size()) {
            // "%U" is followed by four hex digits, a plain "%" by two. In "a%20b" the digits start
            // at index 2 and give a space, and reading goes on at the "b".
            const qsizetype digits = s[i + 1] == u'U' ? 4 : 2;
            const qsizetype first = i + 1 + (digits == 4 ? 1 : 0);
            bool ok = false;
            const ushort unit = first + digits <= s.size()
                                    ? QStringView(s).sliced(first, digits).toUShort(&ok, 16)
                                    : 0;
            // Too few or wrong digits leave the "%" as an ordinary character.
            if (ok) {
                key += QChar(unit);
                i = first + digits;
                continue;
            }
        }
        key += c;
        ++i;
    }
    return key;
}

// As QSettings names keys: no leading, trailing or doubled "/".
QString normalizedKey(const QString& key) {
    QString result;
    result.reserve(key.size());
    for (const QChar c : key) {
        // A "/" is kept only after some other character, so "//a//b/" becomes "a/b/" here, and the
        // last step takes off the end.
        if (c != u'/' || (!result.isEmpty() && result.back() != u'/')) {
            result += c;
        }
    }
    if (result.endsWith(u'/')) {
        result.chop(1);
    }
    return result;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The next logical line from `pos`: blank lines and ";" comment lines are
// skipped; a quoted or escaped line break continues it. `equals` is the
// first unquoted "=", or -1.
bool nextLine(QByteArrayView data, qsizetype& pos, QByteArrayView& line, qsizetype& equals) {
    const qsizetype n = data.size();
    equals = -1;
    qsizetype start = pos;
    while (start < n && isBlank(data[start])) {
        ++start;
    }
    bool inQuotes = false;
    qsizetype i = start;
    while (i < n) {
        const char c = data[i++];
        if (c == '=') {
            if (!inQuotes && equals == -1) {
                // Counted from the start of the line, not of the data, because the caller slices
                // the line with it.
                equals = i - 1 - start;
            }
        } else if (c == '\n' || c == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                // Leaves the line break outside the line; the next call skips it with the other
                // leading blanks.
                --i;
                break;
            }
        } else if (c == '\\') {
            // The character after a backslash is passed over unseen, so an escaped quote does not
            // switch quoting and an escaped line break does not end the line.
            if (i < n) {
                const char e = data[i++];
                if (i < n && ((e == '\n' && data[i] == '\r') || (e == '\r' && data[i] == '\n'))) {
                    ++i;
                }
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ';') {
            if (i == start + 1) {
                while (i < n && data[i] != '\n' && data[i] != '\r') {
                    ++i;
                }
                while (i < n && isBlank(data[i])) {
                    ++i;
                }
                start = i;
            } else if (!inQuotes) {
                // An unquoted ";" further on ends the line too. For "a=1 ; note" this call returns
                // "a=1 ", and the next one starts at the ";" and skips the comment.
                --i;
                break;
            }
        }
    }
    pos = i;
    line = data.sliced(start, i - start);
    // A line begins at a character that is not blank, so an empty one means the data is used up.
    return !line.isEmpty();
}

// Printable and short: the log never carries a key's raw bytes.
QString loggedKey(const QString& key) {
    QString shown = key.left(80);
    for (QChar& c : shown) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            c = u'?';
        }
    }
    return shown;
}

std::mutex& fileMutex() {
    // Orders writers within this process; the lock file in write() does so between processes.
    static std::mutex mutex;
    return mutex;
}

// Each refused value is reported once per file and key.
void reportRefused(const QString& filePath, const QString& key) {
    static std::mutex mutex;
    static QSet<QString> reported;
    {
        const std::lock_guard lock(mutex);
        // Keeps the set from growing without end. After clearing, a value may be reported again.
        if (reported.size() > 1000) {
            reported.clear();
        }
        // Every read parses the whole file, so without this record one refused value would be
        // logged at each getter call.
        const QString entry = filePath + u'\n' + key;
        if (reported.contains(entry)) {
            return;
        }
        reported.insert(entry);
    }
    // Logged after the lock is released, so that slow logging does not hold up other threads.
    ORVO_APP_LOG(2, QStringLiteral("Settings value of ") + loggedKey(key) + QStringLiteral(" in ") +
                        filePath +
                        QStringLiteral(" ignored: not a kind of value these settings store"));
}

Entries parseIni(QByteArrayView data, const QString& filePath) {
    Entries entries;
    // A UTF-8 byte order mark would otherwise become part of the first section or key name.
    if (data.startsWith("\xef\xbb\xbf")) {
        data = data.sliced(3);
    }
    QString section;
    qsizetype pos = 0;
    QByteArrayView line;
    qsizetype equals = -1;
    while (nextLine(data, pos, line, equals)) {
        if (line.startsWith('[')) {
            qsizetype close = line.indexOf(']');
            if (close < 0) {
                // A header without its "]" runs to the end of the line: "[abc" still names the
                // section "abc".
                close = line.size();
            }
            const QByteArrayView name = line.sliced(1, close - 1).trimmed();
            if (name.compare("general", Qt::CaseInsensitive) == 0) {
                // Keys of [General] carry no section prefix; a section really called General is
                // written as [%General] and handled next.
                section.clear();
            } else if (name.compare("%general", Qt::CaseInsensitive) == 0) {
                section = QString::fromLatin1(name.sliced(1)) + u'/';
            } else {
                section = unescapeKey(name) + u'/';
            }
            continue;
        }
        if (equals < 0) {
            continue;  // a comment, or not a setting
        }
        const QString key = normalizedKey(section + unescapeKey(line.first(equals).trimmed()));
        if (key.isEmpty()) {
            continue;  // no key QSettings can name
        }
        Decoded value = unescapeValue(line.sliced(equals + 1));
        if (value.refused) {
            // The later line wins even when it is refused, so an earlier value of the same key
            // must not show through.
            entries.remove(key);
            reportRefused(filePath, key);
            continue;
        }
        entries.insert(key, std::move(value.value));
    }
    return entries;
}

Entries readEntries(const QString& filePath) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Checked before reading, so an oversized file is never loaded.
    if (file.size() > kMaxFileBytes) {
        ORVO_APP_LOG(2, QStringLiteral("Settings file ") + filePath +
                            QStringLiteral(" ignored: larger than settings ever are"));
        return {};
    }
    const QByteArray data = file.readAll();
    // Checked once more on what was read, as the file may have grown since its size was taken.
    if (data.size() > kMaxFileBytes) {
        return {};
    }
    return parseIni(data, filePath);
}

}  // namespace

// Keeps only the path. The settings file is not touched until the first read or write, and it need
// not exist.
AppSettings::AppSettings(const QString& filePath, QObject* parent)
    : QObject(parent), filePath_(filePath) {
    // QSettings' process-wide caches, made now: statics destroyed in reverse
    // order of their making, they outlive any static made after these
    // settings that writes them when the program exits. Nothing is read:
    // the file does not exist and no value is asked for.
    static const bool settingsCachesMade = [] {
        const QSettings none(QStringLiteral("/nonexistent/Orvo.conf"), QSettings::IniFormat);
        return none.status() == QSettings::NoError;
    }();
    Q_UNUSED(settingsCachesMade);
}

AppSettings::~AppSettings() = default;

AppSettings& AppSettings::sharedInstance() {
    // Never deleted, so the settings remain usable by code that runs while the program is exiting.
    static AppSettings* const shared = new AppSettings(defaultFilePath());
    return *shared;
}

QString AppSettings::defaultFilePath() {
    // The directory may not exist yet; write() creates it.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Zelvane/Orvo.conf");
}

QString AppSettings::filePath() const {
    return filePath_;
}

void AppSettings::notifyObserversWithKey(const QString& key) {
    ORVO_DCHECK_GUI_THREAD();
    // The setters in this file do not post this; observers hear of a change only when a caller
    // announces it here. changedKey() takes the key out again on the receiving side.
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(kAppSettingsChangedNotification), nullptr,
        {{QString::fromLatin1(kAppSettingsChangedKeyKey), key}});
}

QString AppSettings::changedKey(const Notification& notification) {
    const QVariant key =
        notification.userInfo.value(QString::fromLatin1(kAppSettingsChangedKeyKey));
    // A notification without a usable key is reported as the unknown key, so observers always get
    // a non-empty answer from the sender's data or a fixed one.
    if (key.typeId() != QMetaType::QString || key.toString().isEmpty()) {
        return QString::fromLatin1(kAppSettingsUnknownKey);
    }
    return key.toString();
}

QVariant AppSettings::read(const QString& key) const {
    // Takes no lock: write() swaps in a finished file with a rename, so a reader sees either the
    // old contents or the new. Each call costs a full parse, so a value needed often is better
    // kept by the caller.
    return readEntries(filePath_).value(key);
}

void AppSettings::write(const QString& key, const QVariant& value) {
    // The file is read here and written anew by QSettings from the values
    // read, so QSettings never parses text of outside origin; the new file
    // replaces the old one at once. The file holds the crash service's
    // secret: the user's alone, whatever the old file's mode.
    const std::lock_guard guard(fileMutex());
    const QFileInfo info(filePath_);
    // Must come first, since both the lock file and the temporary file are created in this
    // directory.
    QDir().mkpath(info.absolutePath());
    QLockFile lock(filePath_ + QStringLiteral(".lock"));
    // Waits up to ten seconds for another process. After that the change is dropped with a log
    // line, and the caller is not told.
    if (!lock.tryLock(10000)) {
        ORVO_APP_LOG(
            2, QStringLiteral("Settings not written to ") + filePath_ + QStringLiteral(": locked"));
        return;
    }
    // Read only once the lock is held; otherwise a key written meanwhile by another process would
    // be lost when the file is replaced.
    Entries entries = readEntries(filePath_);
    // An invalid QVariant is how the setters ask for a key to be removed.
    if (value.isValid()) {
        entries.insert(key, value);
    } else {
        entries.remove(key);
    }
    // A linked file is replaced where it lies, the link kept.
    const QString target = info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath();
    // Created beside the target, because a rename replaces a file in one step only within the same
    // file system.
    QTemporaryFile next(target + QStringLiteral(".XXXXXX"));
    if (!next.open()) {
        ORVO_APP_LOG(2, QStringLiteral("Settings not written to ") + filePath_);
        return;
    }
    // Only the unique name is needed from here on; the file stays until `next` is destroyed.
    next.close();
    bool written = false;
    {
        QSettings settings(next.fileName(), QSettings::IniFormat);
        settings.clear();
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            settings.setValue(it.key(), it.value());
        }
        // Forces the write now, so that the status below tells whether it worked. The enclosing
        // block then destroys the QSettings object before the file is moved.
        settings.sync();
        written = settings.status() == QSettings::NoError;
    }
    // The order matters: the mode is narrowed before the rename, so the file never appears under
    // its final name readable by others. If any step fails the old file stays as it was, and the
    // temporary one is removed on return.
    if (!written || !QFile::setPermissions(next.fileName(), QFile::ReadOwner | QFile::WriteOwner) ||
        std::rename(QFile::encodeName(next.fileName()).constData(),
                    QFile::encodeName(target).constData()) != 0) {
        ORVO_APP_LOG(2, QStringLiteral("Settings not written to ") + filePath_);
        return;
    }
    // The temporary name no longer exists after the rename, so there is nothing left to remove.
    next.setAutoRemove(false);
}

// Tries the words first, then a whole number, then gives up: "True" and "2" are true, "0" is
// false, and "yes" gives the default.
bool AppSettings::boolForKey(const QString& key, bool defaultValue) const {
    const std::optional<QString> text = textOf(read(key));
    if (!text) {
        return defaultValue;
    }
    if (const std::optional<bool> word = boolWord(*text)) {
        return *word;
    }
    bool ok = false;
    const qlonglong number = text->toLongLong(&ok);
    return ok ? number != 0 : defaultValue;
}

// The words true and false count as 1 and 0. A text such as "12.5", or a number beyond the range
// of int, gives the default.
int AppSettings::intForKey(const QString& key, int defaultValue) const {
    const std::optional<QString> text = textOf(read(key));
    if (!text) {
        return defaultValue;
    }
    if (const std::optional<bool> word = boolWord(*text)) {
        return *word ? 1 : 0;
    }
    bool ok = false;
    const int number = text->toInt(&ok);
    return ok ? number : defaultValue;
}

// Gives numbers and bools as text too, so a stored true comes back as "true". No value, or a kind
// without text, gives nullopt.
std::optional<QString> AppSettings::stringForKey(const QString& key) const {
    return textOf(read(key));
}

QStringList AppSettings::stringListForKey(const QString& key) const {
    const QVariant value = read(key);
    if (value.typeId() == QMetaType::QStringList) {
        return value.toStringList();
    }
    // A list of one comes back from the file as a plain text and is made a list again here.
    if (const std::optional<QString> text = textOf(value)) {
        return {*text};
    }
    return {};
}

QVariantMap AppSettings::mapForKey(const QString& key) const {
    const QVariant value = read(key);
    // Any other kind of value reads as an empty map, so a missing key and a wrong type look the
    // same to the caller.
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

QVariantList AppSettings::listForKey(const QString& key) const {
    const QVariant value = read(key);
    switch (value.typeId()) {
        case QMetaType::QVariantList:
            return value.toList();
        case QMetaType::QStringList:
        case QMetaType::QVariantMap:
            // A string list becomes a list of its texts. A value whose conversion yields no
            // entries, such as a lone map, is wrapped as the only entry.
            return value.toList().isEmpty() ? QVariantList{value} : value.toList();
        default:
            return {};
    }
}

void AppSettings::setBool(bool value, const QString& key) {
    write(key, value);
}

void AppSettings::setInt(int value, const QString& key) {
    write(key, value);
}

void AppSettings::setString(const std::optional<QString>& value, const QString& key) {
    // nullopt removes the key, while an empty string is stored as a value of its own.
    write(key, value ? QVariant(*value) : QVariant());
}

void AppSettings::setStringList(const QStringList& value, const QString& key) {
    // An empty list removes the key; stringListForKey returns an empty list for a missing key, so
    // callers see no difference.
    write(key, value.isEmpty() ? QVariant() : QVariant(value));
}

void AppSettings::setMap(const QVariantMap& value, const QString& key) {
    // Unlike an empty string list, an empty map is written and the key stays.
    write(key, value);
}

void AppSettings::setList(const QVariantList& value, const QString& key) {
    write(key, value);
}

void AppSettings::removeKey(const QString& key) {
    write(key, QVariant());
}

std::optional<QString> AppSettings::appLanguageID() const {
    const QStringList languages = stringListForKey(QString::fromLatin1(kAppleLanguagesKey));
    // An empty first entry counts as no choice of language, whatever follows it.
    if (languages.isEmpty() || languages.front().isEmpty()) {
        return std::nullopt;
    }
    return languages.front();
}

void AppSettings::setAppLanguageID(const QString& identifier) {
    // Replaces the whole list by this one entry, so any further languages in it are lost.
    setStringList({identifier}, QString::fromLatin1(kAppleLanguagesKey));
}

// Defines a getter and setter pair over one key. The default applies when the key is missing and
// also when its value is neither a bool word nor a whole number.
#define ORVO_BOOL_SETTING(getter, setter, key, defaultValue)       \
    bool AppSettings::getter() const {                             \
        return boolForKey(QString::fromLatin1(key), defaultValue); \
    }                                                              \
    void AppSettings::setter(bool value) {                         \
        setBool(value, QString::fromLatin1(key));                  \
    }

// The same for texts: the getter gives nullopt for a missing key, and setting nullopt removes it.
#define ORVO_STRING_SETTING(getter, setter, key)                    \
    std::optional<QString> AppSettings::getter() const {            \
        return stringForKey(QString::fromLatin1(key));              \
    }                                                               \
    void AppSettings::setter(const std::optional<QString>& value) { \
        setString(value, QString::fromLatin1(key));                 \
    }

// Every switch defined through this macro reads false until something is stored, so a name ending
// in "Disabled" means the feature starts out on.
ORVO_BOOL_SETTING(isHighlightActiveSpeakerDisabled, setHighlightActiveSpeakerDisabled,
                  kIsHighlightActiveSpeakerDisabledKey, false)
ORVO_BOOL_SETTING(isJoinAudioMutedDisabled, setJoinAudioMutedDisabled, kIsJoinAudioMutedDisabledKey,
                  false)
ORVO_BOOL_SETTING(isJoinVideoMutedDisabled, setJoinVideoMutedDisabled, kIsJoinVideoMutedDisabledKey,
                  false)
ORVO_BOOL_SETTING(isSkipMediaMutedWarning, setSkipMediaMutedWarning, kIsSkipMediaMutedWarningKey,
                  false)
ORVO_BOOL_SETTING(isShowTimeCounterDisabled, setShowTimeCounterDisabled,
                  kIsShowTimeCounterDisabledKey, false)
ORVO_BOOL_SETTING(isTagUsersDisabled, setTagUsersDisabled, kIsTagUsersDisabledKey, false)
// Off until the user opts in: a host never opens the microphone unasked.
ORVO_BOOL_SETTING(isUnmutingByHostAllowed, setUnmutingByHostAllowed, kIsUnmutingByHostAllowedKey,
                  false)
ORVO_BOOL_SETTING(isVideoAccelerationEnabled, setVideoAccelerationEnabled,
                  kIsVideoAccelerationEnabledKey, false)
ORVO_BOOL_SETTING(isSharingWarningShown, setSharingWarningShown, kSuppressScreenSharingWarningKey,
                  false)
ORVO_BOOL_SETTING(hasAppLaunchedBefore, setHasAppLaunchedBefore, kHasAppLaunchedBeforeKey, false)
ORVO_BOOL_SETTING(isMonochromaticFrozenFramesEnabled, setMonochromaticFrozenFramesEnabled,
                  kMonochromaticFrozenFramesEnabledKey, false)

ORVO_STRING_SETTING(translationLanguageID, setTranslationLanguageID,
                    kAppSettingsTranslationLanguageKey)
ORVO_STRING_SETTING(feedbackUserName, setFeedbackUserName, kFeedbackUserNameKey)
ORVO_STRING_SETTING(feedbackUserEmail, setFeedbackUserEmail, kFeedbackUserEmailKey)
ORVO_STRING_SETTING(updaterAlternateFeedURL, setUpdaterAlternateFeedURL,
                    kUpdaterAlternateFeedURLKey)
ORVO_STRING_SETTING(preferredVideoLayout, setPreferredVideoLayout, kPreferredVideoLayoutKey)

#undef ORVO_BOOL_SETTING
#undef ORVO_STRING_SETTING

int AppSettings::randomCallCountBeforeFeedback() const {
    // A count never stored and a stored 0 read the same.
    return intForKey(QString::fromLatin1(kRandomCallCountBeforeFeedbackKey), 0);
}

void AppSettings::setRandomCallCountBeforeFeedback(int value) {
    setInt(value, QString::fromLatin1(kRandomCallCountBeforeFeedbackKey));
}

int AppSettings::lastRegistrationType() const {
    // Here too 0 stands for both a stored 0 and no value.
    return intForKey(QString::fromLatin1(kAppSettingsLastRegistrationTypeKey), 0);
}

void AppSettings::setLastRegistrationType(int value) {
    setInt(value, QString::fromLatin1(kAppSettingsLastRegistrationTypeKey));
}

bool AppSettings::isSTTEnabled() const {
    // On unless the file says otherwise, unlike the switches made by the macro above.
    return boolForKey(QString::fromLatin1(kIsSpeechToTextEnabledKey), true);
}

bool AppSettings::isBlurBackgroundAllowed() const {
    // Also on by default, while isBlurBackgroundEnabled starts off: being allowed and being in use
    // are kept under separate keys.
    return boolForKey(QString::fromLatin1(kBlurBackgroundAllowedKey), true);
}

bool AppSettings::isBlurBackgroundEnabled() const {
    return boolForKey(QString::fromLatin1(kBlurBackgroundEnabledKey), false);
}

void AppSettings::setBlurBackgroundEnabled(bool value) {
    setBool(value, QString::fromLatin1(kBlurBackgroundEnabledKey));
    // Emitted after the write, so a slot that calls the getter reads the file as it now stands. It
    // is emitted on every call, even when the value is the same as before.
    Q_EMIT blurBackgroundEnabledChanged(value);
}

bool AppSettings::isBackgroundImageEnabled() const {
    return boolForKey(QString::fromLatin1(kBackgroundImageEnabledKey), false);
}

void AppSettings::setBackgroundImageEnabled(bool value) {
    setBool(value, QString::fromLatin1(kBackgroundImageEnabledKey));
    // Follows the same order as the blur setter: store first, then tell the listeners, with no
    // comparison to the old value.
    Q_EMIT backgroundImageEnabledChanged(value);
}

QUrl AppSettings::backgroundImageFileURL() const {
    const QVariant value = read(QString::fromLatin1(kBackgroundImageFileURLKey));
    // A stored QUrl comes back as a URL through the serialized form, which is why BlobCheck lets
    // that type pass.
    if (value.typeId() == QMetaType::QUrl) {
        return value.toUrl();
    }
    if (value.typeId() == QMetaType::QString && !value.toString().isEmpty()) {
        // A plain text is taken as a local path and turned into a file URL.
        return QUrl::fromLocalFile(value.toString());
    }
    return {};
}

void AppSettings::setBackgroundImageFileURL(const QUrl& url) {
    // An empty URL removes the key, and the getter then returns an empty URL.
    write(QString::fromLatin1(kBackgroundImageFileURLKey), url.isEmpty() ? QVariant() : url);
}

QStringList AppSettings::remoteDialAllowedOrigins() const {
    // No stored value gives an empty list, and a single origin stored as plain text gives a list
    // of one.
    return stringListForKey(QString::fromLatin1(kRemoteDialAllowedOriginsKey));
}

void AppSettings::setRemoteDialAllowedOrigins(const QStringList& origins) {
    setStringList(origins, QString::fromLatin1(kRemoteDialAllowedOriginsKey));
}

std::optional<QString> AppSettings::updaterFeedURL() const {
    return stringForKey(QString::fromLatin1(kUpdaterFeedURLKey));
}

bool AppSettings::isUpdaterAlternateFeedForced() const {
    return boolForKey(QString::fromLatin1(kUpdaterForceAlternateFeedKey), false);
}

std::optional<QString> AppSettings::feedbackServerURL() const {
    return stringForKey(QString::fromLatin1(kFeedbackServerURLKey));
}

std::optional<QString> AppSettings::crashReportServerURL() const {
    return stringForKey(QString::fromLatin1(kCrashReportServerURLKey));
}

QString AppSettings::crashReportSecret() const {
    // Gives an empty string for a missing key, where the neighbouring getters return nullopt.
    return stringForKey(QString::fromLatin1(kCrashReportSecretKey)).value_or(QString());
}

std::optional<QString> AppSettings::extraCAFile() const {
    return stringForKey(QString::fromLatin1(kExtraCAFileKey));
}

std::optional<QString> AppSettings::invitationBaseAddress() const {
    return stringForKey(QString::fromLatin1(kInvitationBaseAddressKey));
}

std::optional<QString> AppSettings::provisioningHost() const {
    return stringForKey(QString::fromLatin1(kProvisioningHostKey));
}

std::optional<QString> AppSettings::defaultSIPDomain() const {
    return stringForKey(QString::fromLatin1(kDefaultSIPDomainKey));
}

QString AppSettings::communityPageURL() const {
    // The fallback is used only when there is no text value; a stored empty string is returned as
    // it is. ORVO_PRODUCT_WEBSITE has to be a string literal, since QStringLiteral builds its data
    // at compile time.
    return stringForKey(QString::fromLatin1(kCommunityPageURLKey))
        .value_or(QStringLiteral(ORVO_PRODUCT_WEBSITE));
}

QString AppSettings::speedTestPageURL() const {
    // Falls back in the same way: a page in the settings file replaces the built-in one.
    return stringForKey(QString::fromLatin1(kSpeedTestPageURLKey))
        .value_or(QStringLiteral("https://www.speedtest.net/"));
}

}  // namespace orvo
