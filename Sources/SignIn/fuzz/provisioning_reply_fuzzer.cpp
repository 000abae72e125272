// Fuzzes the provisioning reply readers on bytes: an account read from a 200
// reply has a URI and no control character, its derived port is empty or
// 1-65535 in digits; the error of any other status keeps the domain and code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QString>

#include "App/Bridge/EngineErrors.h"
#include "SignIn/ProvisioningReply.h"

namespace {

// Aborting makes the fuzzer stop and keep the input that broke the rule.
void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

bool HasControl(const QString& text) {
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Runs the same text through both readers: first as a 200 reply, where finding no account is a
// valid outcome, then as an error body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const std::optional<orvo::ZVProvisioningResult> result =
            orvo::provisioningData(text, QStringLiteral("default.example"))) {
        Check(!result->registerURI.isEmpty());
        for (const QString* field :
             {&result->registerURI, &result->registerAuthName, &result->registerPassword,
              &result->registerProxy1Address, &result->registerDisplayName}) {
            Check(!HasControl(*field));
        }
        Check(!result->registerURI.contains(u'<') && !result->registerURI.contains(u'>'));
        // Uses the same default domain as the parse above; a different one could give another
        // registrar.
        Check(result->registrar == orvo::ZVProvisioningResult::registrarFromURI(
                                       result->registerURI, QStringLiteral("default.example")));
        const QString port = result->registerProxyPort;
        if (!port.isEmpty()) {
            bool ok = false;
            const int value = port.toInt(&ok);
            // The length test also refuses padded digits: "008080" converts to 8080 but has six
            // characters.
            Check(ok && value >= 1 && value <= 65535 && port.size() <= 5);
            Check(result->registerProxy1Address == result->registerProxyServer + u':' + port);
        }
        const QString name = result->registerDefaultDisplayNameFromURI();
        Check(!name.startsWith(QStringLiteral("sip:"), Qt::CaseInsensitive));
        // A derived display name must be a piece of the URI, not invented text.
        Check(name.isEmpty() || result->registerURI.contains(name));
    }
    // The first byte picks a status from 300 to 555, so 200 gives 500; empty input has no byte to
    // read and uses 404.
    const int status = size > 0 ? 300 + data[0] : 404;
    const orvo::AppError error =
        orvo::provisioningErrorData(text, status, QStringLiteral("Fallback"));
    Check(error.domain == QLatin1StringView(orvo::kZVProvisioningDomain) && error.code == status);
    const QString description =
        error.userInfo.value(QString::fromLatin1(orvo::kLocalizedDescriptionKey)).toString();
    // Whatever the body holds, the description must be non-empty, bounded and free of control
    // characters, as the "Fallback" text guarantees something to show.
    Check(!description.isEmpty() && description.size() <= 501 && !HasControl(description));
    return 0;
}
