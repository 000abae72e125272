#include "RsaPki.h"

#include <stdexcept>

namespace zor::net::test {

using zor::test::RunTool;
using zor::test::ShellQuote;

namespace {

void Run(const std::string& command) {
    const zor::test::ToolResult result = RunTool(command + " 2>&1", 60);
    if (result.status != 0) {
        throw std::runtime_error("failed: " + command + "\n" + result.output);
    }
}

}  // namespace

RsaPki::RsaPki()
    : m_caFile(m_dir.Path("ca.pem")),
      m_caKey(m_dir.Path("ca.key")),
      m_emptyDirectory(m_dir.MakeDirectory("nocerts")) {
    Run("openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -subj '/CN=Velmora Test CA'"
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
        " -keyout " +
        ShellQuote(m_caKey) + " -out " + ShellQuote(m_caFile));
}

RsaPki::Leaf RsaPki::Issue(const std::string& label, const std::string& commonName,
                           const std::string& dnsName) const {
    Leaf leaf{m_dir.Path(label + ".pem"), m_dir.Path(label + ".key"), {}, {}};
    const std::string extensions =
        m_dir.Write(label + ".ext",
                    "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n" +
                        (dnsName.empty() ? std::string() : "subjectAltName=DNS:" + dnsName + "\n"));
    const std::string request = m_dir.Path(label + ".csr");
    Run("openssl req -new -newkey rsa:2048 -nodes -subj " + ShellQuote("/CN=" + commonName) +
        " -keyout " + ShellQuote(leaf.keyFile) + " -out " + ShellQuote(request));
    Run("openssl x509 -req -sha256 -days 2 -set_serial " + std::to_string(1000 + ++m_issued) +
        " -in " + ShellQuote(request) + " -CA " + ShellQuote(m_caFile) + " -CAkey " +
        ShellQuote(m_caKey) + " -extfile " + ShellQuote(extensions) + " -out " +
        ShellQuote(leaf.certificateFile));
    leaf.certificatePem = zor::test::ReadWholeFile(leaf.certificateFile);
    leaf.keyPem = zor::test::ReadWholeFile(leaf.keyFile);
    return leaf;
}

TrustOnly::TrustOnly(const RsaPki& pki) : TrustOnly(pki.CaFile(), pki.EmptyDirectory()) {}

TrustOnly::TrustOnly(const std::string& caFile, const std::string& emptyDirectory) {
    ::setenv("SSL_CERT_FILE", caFile.c_str(), 1);
    ::setenv("SSL_CERT_DIR", emptyDirectory.c_str(), 1);
}

TrustOnly::~TrustOnly() {
    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("SSL_CERT_DIR");
}

}  // namespace zor::net::test
