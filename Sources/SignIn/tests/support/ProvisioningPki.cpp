/*
 * Makes throwaway certificates by running openssl in a temporary folder, and checks stored XML
 * requests with xmllint. The constructor does all the certificate work in a fixed order: the CA's
 * state files and configuration, the CA's own key and certificate, then the leaves signed with
 * them, and last a leaf outside that CA. External programs go through runTool(), which reports
 * trouble as non-fatal test failures. A failed step therefore doesn't stop the later ones, and the
 * first reported failure is the one to look at.
 */
#include "ProvisioningPki.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace orvo::test {

// Returns whatever standard output there was even when an expectation failed, so callers get a
// possibly empty result rather than an exception. Standard error stays separate and appears only
// in the failure message.
QByteArray runTool(const QString& program, const QStringList& arguments,
                   const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(20000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << arguments.join(u' ').toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

ProvisioningPki::ProvisioningPki() {
    const QString d = dir_.path();
    // openssl ca keeps its record of issued certificates here and needs the file to exist, even if
    // empty.
    writeFile(QStringLiteral("index.txt"), {});
    // The serial is hexadecimal and openssl ca raises it with each certificate: "good" gets 1000,
    // "expired" 1001 and "otherhost" 1002.
    writeFile(QStringLiteral("serial"), "1000\n");
    QDir(d).mkpath(QStringLiteral("issued"));
    // The three issued leaves share the subject /CN=localhost, which unique_subject = no permits;
    // otherwise the second would be refused. $ENV::SAN is expanded from the environment of the
    // openssl process, so a run with this configuration needs SAN set, as issue() does.
    writeFile(QStringLiteral("ca.cnf"),
              QStringLiteral("[ca]\ndefault_ca = test\n[test]\ndatabase = %1/index.txt\n"
                             "new_certs_dir = %1/issued\nserial = %1/serial\n"
                             "certificate = %1/ca.pem\nprivate_key = %1/ca.key\n"
                             "default_md = sha256\npolicy = anything\nunique_subject = no\n"
                             "[anything]\ncommonName = supplied\n[leaf]\n"
                             "basicConstraints = critical,CA:FALSE\n"
                             "keyUsage = critical,digitalSignature\n"
                             "extendedKeyUsage = serverAuth\n"
                             "subjectAltName = $ENV::SAN\n")
                  .arg(d)
                  .toUtf8());
    // -nodes leaves the key unencrypted, so neither this run nor the later signing waits for a
    // passphrase.
    runTool(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
             QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
             QStringLiteral("-keyout"), file("ca.key"), QStringLiteral("-out"), file("ca.pem"),
             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
             QStringLiteral("/CN=Provisioning test CA"), QStringLiteral("-addext"),
             QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
             QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
    issue("good", QStringLiteral("DNS:localhost,IP:127.0.0.1"), {});
    issue("expired", QStringLiteral("DNS:localhost,IP:127.0.0.1"),
          {QStringLiteral("-startdate"), QStringLiteral("20200101000000Z"),
           QStringLiteral("-enddate"), QStringLiteral("20200102000000Z")});
    issue("otherhost", QStringLiteral("IP:127.0.0.2"), {});
    // The names match but ca.pem did not sign it, so trusting the test CA doesn't make this leaf
    // verify.
    runTool(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
             QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
             QStringLiteral("-keyout"), file("self.key"), QStringLiteral("-out"), file("self.pem"),
             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
             QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
             QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")});
}

// A failed ASSERT returns from this function only; the constructor goes on. The file is flushed
// and closed when `out` goes out of scope, before openssl reads it.
void ProvisioningPki::writeFile(const QString& name, const QByteArray& bytes) {
    QFile out(dir_.filePath(name));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
}

// Works in two runs: the first makes the key and a signing request, the second has the CA sign
// that request. The names come from `san` through the environment, not from the request.
void ProvisioningPki::issue(const char* name, const QString& san, const QStringList& validity) {
    const QString base = dir_.filePath(QString::fromLatin1(name));
    runTool(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"),
             QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
             QStringLiteral("-nodes"), QStringLiteral("-keyout"), base + QStringLiteral(".key"),
             QStringLiteral("-out"), base + QStringLiteral(".csr"), QStringLiteral("-subj"),
             QStringLiteral("/CN=localhost")});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SAN"), san);
    // -batch answers the signing questions that would otherwise wait for input, and -notext keeps
    // the output to the PEM block.
    QStringList arguments = {QStringLiteral("ca"),
                             QStringLiteral("-batch"),
                             QStringLiteral("-notext"),
                             QStringLiteral("-config"),
                             file("ca.cnf"),
                             QStringLiteral("-extensions"),
                             QStringLiteral("leaf"),
                             QStringLiteral("-in"),
                             base + QStringLiteral(".csr"),
                             QStringLiteral("-out"),
                             base + QStringLiteral(".pem")};
    // `validity` replaces the two-day default as a whole, so it must hold a complete set of date
    // options.
    arguments << (validity.isEmpty() ? QStringList{QStringLiteral("-days"), QStringLiteral("2")}
                                     : validity);
    runTool(QStringLiteral("openssl"), arguments, environment);
}

std::string xpathOf(const std::string& file, const char* expression) {
    QString out = QString::fromUtf8(runTool(
        QStringLiteral("xmllint"), {QStringLiteral("--xpath"), QString::fromLatin1(expression),
                                    QString::fromStdString(file)}));
    if (out.endsWith(u'\n')) {
        out.chop(1);
    }
    return out.toStdString();
}

void expectProvisioningRequest(const std::string& body, const QString& file,
                               const std::string& authCode) {
    {
        // The inner scope closes the file, so the whole body is on disk before xmllint opens it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray::fromStdString(body));
    }
    const std::string path = file.toStdString();
    // Picking the children by position makes the order part of the check; a missing child gives an
    // empty name and the strings differ.
    EXPECT_EQ(xpathOf(path,
                      "concat(name(/*),':',name(/*/*[1]),',',name(/*/*[2]),',',"
                      "name(/*/*[3]),',',name(/*/*[4]))"),
              "Request:APIVersion,EndpointIdentification,Authentication,SyncTime");
    EXPECT_EQ(xpathOf(path, "string(/Request/SyncTime)"), "1345625887");
    EXPECT_EQ(xpathOf(path, "string(/Request/Authentication/Code)"), authCode);
}

}  // namespace orvo::test
