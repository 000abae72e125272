// Certificates for the provisioning tests' HTTPS servers, made by openssl req
// and openssl ca, and the checks of the request a server kept.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

namespace orvo::test {

// Runs a program that must end within 20 s with status 0; its output.
QByteArray runTool(
    const QString& program, const QStringList& arguments,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// A CA ("ca.pem") and leaves it issued: "good" (DNS:localhost, IP:127.0.0.1),
// "expired" (the same names, valid only on 2020-01-01) and "otherhost"
// (IP:127.0.0.2); and "self", a self-signed leaf for localhost. Each leaf
// has its key beside it (".key").
class ProvisioningPki {
public:
    ProvisioningPki();

    QString file(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    std::string path(const char* name) const { return file(name).toStdString(); }

private:
    void writeFile(const QString& name, const QByteArray& bytes);
    void issue(const char* name, const QString& san, const QStringList& validity);

    QTemporaryDir dir_;
};

// xmllint's --xpath of `expression` over `file`, without the final newline.
std::string xpathOf(const std::string& file, const char* expression);

// The provisioning request `body` (written to `file` for xmllint): its
// elements in order, the fixed SyncTime and `authCode` read back unescaped.
void expectProvisioningRequest(const std::string& body, const QString& file,
                               const std::string& authCode);

}  // namespace orvo::test
