// Reading what the report uploads produce: zip entry names (zipinfo) and the
// parts of a multipart/form-data body.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace orvo::test {

// The entry names of a zip archive, as `zipinfo -1` lists them (none for an
// empty archive).
QStringList zipEntries(const QString& archivePath);
// The output of `unzip -l`.
QString unzipListing(const QString& archivePath);

struct FormPart {
    QString name;
    QString fileName;
    QByteArray data;
};
// The parts of a body whose fields ("Name: value" lines) give the boundary.
std::vector<FormPart> formParts(const std::string& head, const std::string& body);
// The first part with this name or (when `byFile`) whose file name ends so.
const FormPart* findPart(const std::vector<FormPart>& parts, const QString& key,
                         bool byFile = false);

}  // namespace orvo::test
