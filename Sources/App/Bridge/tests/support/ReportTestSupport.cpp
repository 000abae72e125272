/*
 * Checks report uploads from both ends: archives are listed by running the command-line zip tools,
 * and multipart bodies are cut into parts in memory. Callers split a body with formParts and then
 * pick a part from the result with findPart.
 */
#include "ReportTestSupport.h"

#include <QProcess>
#include <QRegularExpression>

namespace orvo::test {

namespace {

// Only standard output is returned, and the exit status isn't looked at. A program that can't be
// started gives an empty string, so callers see an empty listing.
QString run(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

QStringList zipEntries(const QString& archivePath) {
    QStringList lines = run(QStringLiteral("zipinfo"), {QStringLiteral("-1"), archivePath})
                            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // zipinfo reports an empty archive with this line, which would otherwise count as an entry
    // name.
    lines.removeAll(QStringLiteral("Empty zipfile."));
    return lines;
}

QString unzipListing(const QString& archivePath) {
    return run(QStringLiteral("unzip"), {QStringLiteral("-l"), archivePath});
}

std::vector<FormPart> formParts(const std::string& head, const std::string& body) {
    const QRegularExpression boundaryRe(QStringLiteral("boundary=\"?([^\"\\r\\n;]+)"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto match = boundaryRe.match(QString::fromStdString(head));
    std::vector<FormPart> parts;
    if (!match.hasMatch()) {
        return parts;
    }
    const QByteArray data = QByteArray::fromStdString(body);
    // In the body each boundary is preceded by two dashes, which the header field doesn't show.
    const QByteArray delimiter = "--" + match.captured(1).toLatin1();
    qsizetype at = data.indexOf(delimiter);
    while (at >= 0) {
        const qsizetype start = at + delimiter.size();
        // Two dashes right after the delimiter mark the end of the whole body.
        if (data.mid(start, 2) == "--") {
            break;
        }
        const qsizetype next = data.indexOf("\r\n" + delimiter, start);
        if (next < 0) {
            break;
        }
        // Skips the line break after the delimiter. With boundary X and body
        // "--X\r\nA\r\n\r\nhi\r\n--X--", start is 3 and next is 12, so the part is the 7 bytes
        // from 5, "A\r\n\r\nhi"; split is 1 and the data "hi".
        const QByteArray part = data.mid(start + 2, next - start - 2);
        const qsizetype split = part.indexOf("\r\n\r\n");
        const QString fields = QString::fromUtf8(part.left(split));
        FormPart p;
        p.data = part.mid(split + 4);
        // The leading "[; ]" keeps this from matching the tail of "filename=".
        const auto name = QRegularExpression(QStringLiteral("[; ]name=\"([^\"]*)\"")).match(fields);
        const auto file = QRegularExpression(QStringLiteral("filename=\"([^\"]*)\"")).match(fields);
        p.name = name.captured(1);
        p.fileName = file.captured(1);
        parts.push_back(p);
        // Steps over the line break so that `at` stands on the next delimiter's dashes, as on
        // entry to the loop.
        at = next + 2;
    }
    return parts;
}

const FormPart* findPart(const std::vector<FormPart>& parts, const QString& key, bool byFile) {
    for (const FormPart& p : parts) {
        if (byFile ? (!p.fileName.isEmpty() && p.fileName.endsWith(key)) : p.name == key) {
            // Points into the caller's vector, so it is valid only while that vector lives
            // unchanged.
            return &p;
        }
    }
    return nullptr;
}

}  // namespace orvo::test
