// The main of the application's module tests that use Qt: one QApplication
// on the offscreen platform (unless QT_QPA_PLATFORM names another), the
// tests on its GUI thread. HOME and the XDG folders point into a temporary
// folder of the run, so no test reads or writes the user's settings,
// caches or engine profiles.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // A death test's child runs main again: it takes its parent's folder.
    const QString inherited = qEnvironmentVariable("ORVO_TEST_HOME");
    QTemporaryDir made(QDir::tempPath() + "/orvo-test-XXXXXX");
    if (inherited.isEmpty() && !made.isValid()) {
        return 2;
    }
    if (!inherited.isEmpty()) {
        made.remove();
    }
    const QString home = inherited.isEmpty() ? made.path() : inherited;
    qputenv("ORVO_TEST_HOME", QFile::encodeName(home));
    qputenv("HOME", QFile::encodeName(home));
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                             "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = home + "/" + QString::fromLatin1(name);
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(name, QFile::encodeName(path));
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
