// Headless chromium asks the remote-dial service on 127.0.0.1:9080, in a
// network namespace of the test's own, from pages that python3's
// http.server serves on 127.0.0.2 (an allowed origin), on 127.0.0.3 and as
// evil.test (mapped to 127.0.0.3 by chromium's resolver rules).
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <set>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/RemoteDialServiceController.h"
#include "BridgeTestEngine.h"
#include "Core/Base/GuiExecutor.h"
#include "IsolatedNetwork.h"
#include "RawHttpClient.h"

namespace orvo {
namespace {

struct DialRecorder final : RemoteDialServiceObserver {
    void remoteDialServiceDidReceiveInputParameters(
        RemoteDialServiceController&, const ZVLaunchParametersPtr& parameters) override {
        // A launch without a room is recorded as "(null)", which keeps it apart from a room with
        // an empty name.
        rooms.insert(parameters->room().value_or("(null)"));
    }
    // A set, because the page sends its image request and its fetch side by side and either may
    // arrive first.
    std::set<QString> rooms;
};

// The page dials by fetch (a JSON POST, so preflighted) and by an image, and
// shows what the fetch answered.
constexpr char kPage[] = R"(<!doctype html><html><body><div id="out">pending</div><script>
const base = "http://127.0.0.1:9080/Zelvane/Orvo/RemoteDial/";
const out = document.getElementById("out");
const img = new Image();
img.onload = () => { out.dataset.img = "loaded"; };
img.onerror = () => { out.dataset.img = "failed"; };
img.src = base + "Open?room=" + location.hostname + "-img";
fetch(base + "Dial", {method: "POST", headers: {"Content-Type": "application/json"},
                      body: JSON.stringify({room: location.hostname + "-fetch", host: "h"})})
  .then(r => r.json()).then(j => { out.textContent = "fetch:" + j.DialResult; })
  .catch(() => { out.textContent = "fetch:failed"; });
</script></body></html>
)";

class ChildProcess {
public:
    ChildProcess(const QString& program, const QStringList& arguments) {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(program, arguments);
        process_.waitForStarted();
    }
    // Asks the program to end and gives it three seconds before killing it. The wait after the
    // kill keeps the QProcess from being destroyed while its program still runs.
    ~ChildProcess() {
        process_.terminate();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }

private:
    QProcess process_;
};

// A started server process may not be listening yet, so this tries to connect up to 100 times with
// a pause of 50 ms between tries, and returns false if none succeeds.
bool waitForPort(std::uint16_t port, const char* address) {
    for (int i = 0; i < 100; ++i) {
        QProcess probe;
        probe.start("/usr/bin/python3",
                    {"-c", QString("import socket; socket.create_connection(('%1', %2), 1)")
                               .arg(address)
                               .arg(port)});
        probe.waitForFinished(3000);
        // The exit code means something only after a normal exit, so both are checked.
        if (probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0) {
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

TEST(RemoteDialChromiumRealPeer, OnlyTheAllowedPageDials) {
    // Comes first, so that the fixed port 9080 and the page servers are opened inside the test's
    // own namespace.
    VELMORA_NET_ISOLATED();
    GuiExecutor executor;
    QTemporaryDir settingsDir;
    AppSettings settings(settingsDir.filePath("Orvo.conf"));
    // An origin is scheme, host and port together. The second server uses the same port, so its
    // pages differ from this origin in the host alone.
    settings.setRemoteDialAllowedOrigins({"http://127.0.0.2:8000"});
    RemoteDialServiceController controller(executor, settings);
    auto recorder = std::make_shared<DialRecorder>();
    controller.addObserver(recorder);
    controller.start();
    // The page has the port written into its address, so on another port the rows below would mean
    // nothing.
    ASSERT_EQ(controller.port(), 9080);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        // The inner block closes the file, and so writes it out, before a server can hand it to
        // the browser.
        QFile page(dir.filePath("dial.html"));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write(kPage);
    }
    ChildProcess allowed("/usr/bin/python3", {"-m", "http.server", "8000", "--bind", "127.0.0.2",
                                              "--directory", dir.path()});
    ChildProcess other("/usr/bin/python3", {"-m", "http.server", "8000", "--bind", "127.0.0.3",
                                            "--directory", dir.path()});
    ASSERT_TRUE(waitForPort(8000, "127.0.0.2"));
    ASSERT_TRUE(waitForPort(8000, "127.0.0.3"));

    // The third row reaches the same server as the second, but its origin is the name evil.test,
    // so a refusal by name is covered as well as one by address.
    const struct {
        const char* page;
        const char* fetch;
        const char* img;
        bool forbidden;  // the service answered 403
    } rows[] = {
        {"http://127.0.0.2:8000/dial.html", "fetch:OK", "loaded", false},
        {"http://127.0.0.3:8000/dial.html", "fetch:failed", "failed", true},
        {"http://evil.test:8000/dial.html", "fetch:failed", "failed", true},
    };
    int index = 0;
    for (const auto& row : rows) {
        // One log for each row; in a shared file the 403 answers of one row would count for the
        // next.
        const QString netLog = dir.filePath(QString("net%1.json").arg(index++));
        QProcess chromium;
        // The virtual time budget gives the page's scripts time to get their answers before the
        // document is printed.
        chromium.start("chromium", {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                    "--user-data-dir=" + dir.filePath("profile"),
                                    "--host-resolver-rules=MAP evil.test 127.0.0.3",
                                    "--virtual-time-budget=5000", "--log-net-log=" + netLog,
                                    "--dump-dom", row.page});
        // The service answers on its own thread; the GUI thread waits here.
        ASSERT_TRUE(chromium.waitForFinished(60000)) << row.page;
        const QString dom = QString::fromUtf8(chromium.readAllStandardOutput());
        // The angle brackets matter: the printed document includes the script, which itself
        // contains "fetch:failed" in quotes. Only the text of the div stands between ">" and "<".
        EXPECT_TRUE(dom.contains(QString(">") + row.fetch + "<")) << row.page << "\n"
                                                                  << dom.toStdString();
        // The script sets this value through dataset, so the attribute form appears only once a
        // handler has run.
        EXPECT_TRUE(dom.contains(QString("data-img=\"") + row.img + "\"")) << row.page << "\n"
                                                                           << dom.toStdString();
        QFile log(netLog);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << row.page;
        const QByteArray events = log.readAll();
        // Only the presence of a 403 is compared, not the number, since that depends on how many
        // requests the browser makes, preflight included.
        const qsizetype forbidden = events.count("HTTP/1.1 403 Forbidden");
        EXPECT_EQ(forbidden > 0, row.forbidden) << row.page;
        std::printf("chromium %-34s -> %s, image %s, 403 answers in its net log: %lld\n", row.page,
                    row.fetch, row.img, static_cast<long long>(forbidden));
    }
    // What reached the observers: the allowed page's two requests only.
    ASSERT_NO_FATAL_FAILURE(test::drainPosted(executor));
    // The observer calls go through the executor's queue, which is emptied first; a dial from a
    // refused page would otherwise still be waiting unseen. The room names show which page and
    // which kind of request got through.
    EXPECT_EQ(recorder->rooms, (std::set<QString>{"127.0.0.2-fetch", "127.0.0.2-img"}));
}

}  // namespace
}  // namespace orvo
