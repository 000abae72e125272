#include "SippPeer.h"

#include <sys/socket.h>

#include "TestFiles.h"

namespace zor::sip::test {

bool HaveSipp() {
    return HaveProgram("sipp");
}

std::string SippScenario(const std::string& body, const std::string& name) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"" + name + "\">\n" +
           body + "</scenario>\n";
}

std::unique_ptr<SippPeer> StartSippFile(const std::string& scenarioFile, std::uint16_t port,
                                        const std::string& traceFile, int seconds, int calls,
                                        const std::string& target) {
    SippOptions options;
    options.scenarioFile = scenarioFile;
    options.traceFile = traceFile;
    options.directory = traceFile.substr(0, traceFile.rfind('/'));
    options.name = traceFile.substr(traceFile.rfind('/') + 1) + ".sipp";
    options.port = port;
    options.target = target;
    options.seconds = seconds;
    options.calls = calls;
    return std::make_unique<SippPeer>(std::move(options));
}

SippPeer::SippPeer(SippOptions options) : m_options(std::move(options)) {
    if (m_options.port == 0) {
        m_options.port = FreeSipPort();
    }
    if (m_options.scenarioFile.empty()) {
        zor::test::WriteWholeFile(ScenarioPath(), m_options.scenario);
    }
    std::vector<std::string> argv = {"sipp",
                                     "-sf",
                                     ScenarioPath(),
                                     "-i",
                                     "127.0.0.1",
                                     "-p",
                                     std::to_string(m_options.port),
                                     "-t",
                                     m_options.transport,
                                     "-m",
                                     std::to_string(m_options.calls),
                                     "-nostdin",
                                     "-trace_msg",
                                     "-message_file",
                                     TracePath(),
                                     "-trace_err",
                                     "-error_file",
                                     ErrorPath()};
    argv.insert(argv.end(), m_options.extra.begin(), m_options.extra.end());
    if (!m_options.target.empty()) {
        argv.push_back(m_options.target);
    }
    m_process = std::make_unique<PeerProcess>(argv, m_options.seconds, "", Path(".stderr"));
    if (m_options.waitListening && m_process->Started()) {
        const int type = m_options.transport[0] == 'u' ? SOCK_DGRAM : SOCK_STREAM;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (LoopbackPortFree(type, m_options.port) && m_process->Running() &&
               std::chrono::steady_clock::now() < end) {
            WaitBound(type, m_options.port, std::chrono::milliseconds(20));
        }
    }
}

std::string SippPeer::Failure() const {
    auto section = [&](const char* title, const std::string& path) {
        std::string text;
        try {
            text = zor::test::ReadWholeFile(path);
        } catch (const std::exception&) {
        }
        return text.empty() ? std::string() : "\n--- sipp " + std::string(title) + " ---\n" + text;
    };
    return section("stderr", Path(".stderr")) + section("errors", ErrorPath()) +
           section("messages", TracePath());
}

}  // namespace zor::sip::test
