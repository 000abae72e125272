/*
 * Makes throwaway certificates by running the openssl tool in a temporary directory, and points
 * OpenSSL's default trust at them. Constructing a TestPki creates the CA key and certificate;
 * Issue signs leaves with that pair, while SelfSigned works without it. Both return file paths
 * together with the PEM text read back from those files. A TrustOnly object makes a CA file the
 * default trust source through environment variables, which the whole process shares.
 */
#include "TestPki.h"

#include <cstdlib>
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

// The initializers take their paths from m_dir, so it has to be declared before these members.
TestPki::TestPki()
    : m_caFile(m_dir.Path("ca.pem")),
      m_caKey(m_dir.Path("ca.key")),
      m_emptyDirectory(m_dir.MakeDirectory("nocerts")) {
    Run("openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -subj '/CN=Velmora Test CA'"
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
        " -keyout " +
        ShellQuote(m_caKey) + " -out " + ShellQuote(m_caFile));
}

TestPki::Leaf TestPki::Issue(const std::string& label, const std::string& commonName,
                             const std::string& dnsName) const {
    Leaf leaf{m_dir.Path(label + ".pem"), m_dir.Path(label + ".key"), {}, {}};
    // The extensions are supplied at signing, since x509 -req does not by default copy them from
    // the request. An empty dnsName leaves out the subjectAltName line, so the name is then in the
    // CN alone.
    const std::string extensions =
        m_dir.Write(label + ".ext",
                    "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n" +
                        (dnsName.empty() ? std::string() : "subjectAltName=DNS:" + dnsName + "\n"));
    const std::string request = m_dir.Path(label + ".csr");
    Run("openssl req -new -newkey rsa:2048 -nodes -subj " + ShellQuote("/CN=" + commonName) +
        " -keyout " + ShellQuote(leaf.keyFile) + " -out " + ShellQuote(request));
    Run("openssl x509 -req -sha256 -days 2 -set_serial 0x" + std::to_string(std::rand() + 1000) +
        " -in " + ShellQuote(request) + " -CA " + ShellQuote(m_caFile) + " -CAkey " +
        ShellQuote(m_caKey) + " -extfile " + ShellQuote(extensions) + " -out " +
        ShellQuote(leaf.certificateFile));
    leaf.certificatePem = zor::test::ReadWholeFile(leaf.certificateFile);
    leaf.keyPem = zor::test::ReadWholeFile(leaf.keyFile);
    return leaf;
}

// The certificate is signed with its own key, so trusting m_caFile does not vouch for it.
TestPki::Leaf TestPki::SelfSigned(const std::string& label, const std::string& commonName) const {
    Leaf leaf{m_dir.Path(label + ".pem"), m_dir.Path(label + ".key"), {}, {}};
    Run("openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -subj " +
        ShellQuote("/CN=" + commonName) + " -keyout " + ShellQuote(leaf.keyFile) + " -out " +
        ShellQuote(leaf.certificateFile));
    leaf.certificatePem = zor::test::ReadWholeFile(leaf.certificateFile);
    leaf.keyPem = zor::test::ReadWholeFile(leaf.keyFile);
    return leaf;
}

std::string TestPki::Sha256Fingerprint(const std::string& certificateFile) {
    const zor::test::ToolResult result =
        RunTool("openssl x509 -noout -fingerprint -sha256 -in " + ShellQuote(certificateFile));
    const std::string prefix = "sha256 Fingerprint=";
    // Output "sha256 Fingerprint=AB:CD" plus a newline yields "AB:CD". The match is
    // case-sensitive, and a missing prefix throws even when openssl exits with 0.
    const std::size_t at = result.output.find(prefix);
    if (result.status != 0 || at == std::string::npos) {
        throw std::runtime_error("no fingerprint: " + result.output);
    }
    std::string text = result.output.substr(at + prefix.size());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

TrustOnly::TrustOnly(const TestPki& pki) : TrustOnly(pki.CaFile(), pki.EmptyDirectory()) {}

TrustOnly::TrustOnly(const std::string& caFile, const std::string& emptyDirectory) {
    ::setenv("SSL_CERT_FILE", caFile.c_str(), 1);
    ::setenv("SSL_CERT_DIR", emptyDirectory.c_str(), 1);
}

// Both variables are removed, not put back to earlier values, so two of these objects must not
// overlap.
TrustOnly::~TrustOnly() {
    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("SSL_CERT_DIR");
}

}  // namespace zor::net::test
