// The remote-dial service on 127.0.0.1:9080 of a network namespace of the
// test's own, asked by curl; answers read by python3's json and djpeg.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/RemoteDialServiceController.h"
#include "BridgeTestEngine.h"
#include "Core/Base/GuiExecutor.h"
#include "IsolatedNetwork.h"

namespace orvo {
namespace {

// Both lists grow by one entry for each dial, so the same index in each belongs to the same
// request.
struct DialRecorder final : RemoteDialServiceObserver {
    void remoteDialServiceDidReceiveInputParameters(
        RemoteDialServiceController&, const ZVLaunchParametersPtr& parameters) override {
        rooms.push_back(parameters->room().value_or("(null)"));
        audioOnly.push_back(parameters->audioOnly());
    }
    QStringList rooms;
    std::vector<bool> audioOnly;
};

struct ProcessRun {
    // Stays -1 when the program did not finish in time or crashed, so it cannot be taken for
    // success.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end and collects its output. After 15 seconds, or if the program cannot be
// started, the result keeps its defaults: -1 and no output.
ProcessRun run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    ProcessRun result;
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // QProcess gives a meaningful exit code only after a normal exit.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Reads the header dump that curl writes with -D. An unreadable file gives an empty map, which
// then fails the check for a date header.
std::map<QString, QString> headersOf(const QString& path) {
    QFile file(path);
    std::map<QString, QString> headers;
    if (!file.open(QIODevice::ReadOnly)) {
        return headers;
    }
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Skips the status line, the blank line at the end and anything without a name before the
        // colon.
        if (colon > 0 && !line.startsWith("HTTP/")) {
            headers[line.left(colon).toLower()] = line.mid(colon + 1).trimmed();
        }
    }
    return headers;
}

TEST(RemoteDialCurlRealPeer, CurlRows) {
    VELMORA_NET_ISOLATED();
    GuiExecutor executor;
    QTemporaryDir settingsDir;
    // The allowed origins as a user writes them in the settings file.
    {
        // Written and closed before AppSettings opens the same path, so the origin comes from the
        // file's text and not from a setter.
        QFile ini(settingsDir.filePath("Orvo.conf"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Services]\nRemoteDialAllowedOrigins=http://127.0.0.2:8000\n");
    }
    AppSettings settings(settingsDir.filePath("Orvo.conf"));
    RemoteDialServiceController controller(executor, settings);
    auto recorder = std::make_shared<DialRecorder>();
    controller.addObserver(recorder);
    controller.start();
    ASSERT_EQ(controller.port(), 9080);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString over = dir.filePath("over.json");
    {
        QFile file(over);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The JSON text is 14 bytes long, so 65537 - 14 spaces bring the file to 65537 bytes, one
        // more than 64 KiB. Trailing spaces are valid JSON, so the size is all that is wrong with
        // it.
        file.write(R"({"room":"big"})" + QByteArray(65537 - 14, ' '));
    }
    const QString dial = "http://127.0.0.1:9080/Zelvane/Orvo/RemoteDial/Dial";
    const QString open = "http://127.0.0.1:9080/Zelvane/Orvo/RemoteDial/Open";
    // Without this header curl would label the body of --data as a form.
    const QStringList json{"-H", "Content-Type: application/json"};
    using Headers = std::map<QString, QString>;
    // The rows run in order against one running service, so the rooms they dial must also arrive
    // in this order. The row without a length has no --data, so curl sends a POST with neither a
    // body nor a Content-Length. The chunked rows show that the size limit holds even when no
    // length is announced.
    const struct {
        const char* name;
        QStringList arguments;
        int status;
        const char* room;  // the room dialled, or null
        // Only the headers listed here are compared; others may be present.
        Headers headers;
    } rows[] = {
        {"post",
         json + QStringList{"--data", R"({"room":"1","host":"h"})", dial},
         200,
         "1",
         {{"content-type", "application/json; charset=utf-8"}, {"server", "Cocoa HTTPAPI/1.0"}}},
        {"post chunked",
         json + QStringList{"-H", "Transfer-Encoding: chunked", "--data", R"({"room":"2"})", dial},
         200,
         "2",
         {}},
        {"post without length", {"-X", "POST", dial}, 400, nullptr, {{"connection", "close"}}},
        {"post 64 KiB + 1",
         json + QStringList{"--data-binary", "@" + over, dial},
         413,
         nullptr,
         {}},
        {"post chunked 64 KiB + 1",
         json + QStringList{"-H", "Transfer-Encoding: chunked", "--data-binary", "@" + over, dial},
         413,
         nullptr,
         {}},
        {"post ?q",
         json + QStringList{"--data", R"({"room":"q"})", dial + "?q"},
         405,
         nullptr,
         {{"connection", "close"}}},
        {"delete", {"-X", "DELETE", dial}, 405, nullptr, {}},
        {"get /", {"http://127.0.0.1:9080/"}, 404, nullptr, {{"content-length", "0"}}},
        {"foreign host", {"-H", "Host: evil.test:9080", open + "?room=x"}, 403, nullptr, {}},
        {"foreign origin",
         json +
             QStringList{"-H", "Origin: http://127.0.0.3:8000", "--data", R"({"room":"x"})", dial},
         403,
         nullptr,
         {}},
        {"options",
         {"-X", "OPTIONS", "-H", "Origin: http://127.0.0.2:8000", dial},
         200,
         nullptr,
         {{"access-control-allow-methods", "POST, OPTIONS, GET"},
          {"access-control-allow-headers", "Content-Type, Accept, Authorization, x-requested-with"},
          {"access-control-allow-origin", "http://127.0.0.2:8000"},
          {"accept-ranges", "bytes"}}},
        {"open",
         {open + "?room=3&mode=audioonly"},
         200,
         "3",
         {{"content-type", "image/jpeg; charset=utf-8"}}},
        {"open by localhost",
         {"http://localhost:9080/Zelvane/Orvo/RemoteDial/Open?room=4"},
         200,
         "4",
         {}},
    };
    QStringList rooms;
    for (const auto& row : rows) {
        // Makes a file name of the row's name. Capitals are replaced too, so "post 64 KiB + 1"
        // becomes "post_64__i____1"; the names must stay distinct after this, or rows would share
        // files.
        const QString file = QString(row.name).replace(QRegularExpression("[^a-z0-9]"), "_");
        const QString body = dir.filePath(file + ".body");
        const QString head = dir.filePath(file + ".head");
        // The body and the headers go to files, so standard output holds just the status code
        // printed by -w. The limit of 10 seconds is shorter than that of run, so a stuck request
        // ends with curl's own message.
        const ProcessRun curl = run("curl", QStringList{"-sS", "--max-time", "10", "-o", body, "-D",
                                                        head, "-w", "%{http_code}"} +
                                                row.arguments);
        // With no answer at all curl prints 000, which reads as 0 and matches no row.
        EXPECT_EQ(curl.out.toInt(), row.status) << row.name << " " << curl.err.toStdString();
        const Headers headers = headersOf(head);
        for (const auto& [name, value] : row.headers) {
            // A missing header is compared as an empty string, so it shows up as a failed row and
            // at() is not called for it.
            EXPECT_EQ(headers.count(name) ? headers.at(name) : QString(), value)
                << row.name << " " << name.toStdString();
        }
        EXPECT_TRUE(headers.count("date")) << row.name;
        std::printf("curl %-24s -> %d %s\n", row.name, curl.out.toInt(),
                    headers.count("content-type") ? qPrintable(headers.at("content-type")) : "");
        // Rows with a null room are refused or only answer a question, and must not reach the
        // observer.
        if (row.room) {
            rooms << row.room;
        }
        if (QString(row.name) == "post") {
            const ProcessRun python =
                run("/usr/bin/python3",
                    {"-c", "import json,sys; print(json.loads(open(sys.argv[1]).read()))", body});
            // Python prints a dictionary with single quotes, so this form shows that the body was
            // parsed as JSON and not just passed through.
            EXPECT_EQ(python.out.trimmed(), "{'DialResult': 'OK'}") << python.err.toStdString();
            std::printf("json.loads: %s\n", python.out.trimmed().constData());
        }
        if (QString(row.name) == "open") {
            // Decodes the whole image and throws the pixels away. The size and the frame details
            // of -verbose arrive on standard error.
            const ProcessRun djpeg = run("djpeg", {"-verbose", "-outfile", "/dev/null", body});
            EXPECT_EQ(djpeg.exitCode, 0);
            EXPECT_TRUE(djpeg.err.contains("width=10, height=10")) << djpeg.err.toStdString();
            for (const QByteArray& line : djpeg.err.split('\n')) {
                if (line.contains("Start Of Frame")) {
                    std::printf("djpeg -verbose: %s\n", line.trimmed().constData());
                }
            }
        }
    }
    // The observer is told through the executor, which can be later than curl's answer. Waiting
    // for at least the expected number and then draining the queue lets a surplus dial arrive too,
    // so the exact comparison below can catch it.
    ASSERT_TRUE(test::waitUntil(
        [&] { return static_cast<qsizetype>(recorder->rooms.size()) >= rooms.size(); }));
    ASSERT_NO_FATAL_FAILURE(test::drainPosted(executor));
    EXPECT_EQ(recorder->rooms, rooms);
    // Only the third dial, room "3", was opened with mode=audioonly.
    EXPECT_EQ(recorder->audioOnly, (std::vector<bool>{false, false, true, false}));
}

}  // namespace
}  // namespace orvo
