/*
 * Runs sipp as a child process for a test and reads back the files it leaves. The constructor
 * writes the scenario if it was given as text, then launches sipp, on another port if need be.
 * Afterwards ReadSippTrace turns the message trace into entries, and Failure gathers the output
 * files for a test's error message.
 */
#include "SippPeer.h"

#include <sys/socket.h>

#include <cstdio>
#include <fstream>
#include <optional>

#include "TestFiles.h"

namespace zor::sip::test {

bool HaveSipp() {
    return HaveProgram("sipp");
}

std::string SippScenario(const std::string& body, const std::string& name) {
    // Name and body are inserted without escaping, so both must already be valid XML.
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"" + name + "\">\n" +
           body + "</scenario>\n";
}

std::vector<SippTraceEntry> ReadSippTrace(const std::string& traceFile) {
    // Each entry: a dashed line ending in "date hh:mm:ss.micro", a line
    // telling "message received" or "message sent", an empty line, the message.
    std::ifstream in(traceFile);
    std::vector<SippTraceEntry> entries;
    std::optional<SippTraceEntry> entry;
    bool inMessage = false;
    // Stores the entry only if it has message text. It is called at each new dashed line and once
    // more after the loop, since no dashed line follows the last entry.
    const auto finish = [&] {
        if (entry && !entry->text.empty()) {
            entries.push_back(*entry);
        }
        entry.reset();
    };
    std::string line;
    while (std::getline(in, line)) {
        // Message lines end in "\r\n" in the trace; the stored text has "\n" alone.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        int h = 0;
        int m = 0;
        double sec = 0;
        // Dashes alone do not start an entry, as a message body may contain them; a time must
        // follow the last space. Without a space, npos + 1 wraps to 0 and sscanf fails on the
        // dashes.
        if (line.rfind("---------------", 0) == 0 &&
            std::sscanf(line.c_str() + line.find_last_of(' ') + 1, "%d:%d:%lf", &h, &m, &sec) ==
                3) {
            finish();
            // The time is in seconds since midnight: 01:02:03.5 becomes 3600 + 120 + 3.5 = 3723.5.
            // It starts again from 0 on a new day.
            entry = SippTraceEntry{h * 3600.0 + m * 60.0 + sec, false, "", ""};
            inMessage = false;
        } else if (entry && inMessage) {
            if (entry->text.empty()) {
                entry->startLine = line;
            }
            // Empty lines inside the message land here too, because inMessage stays set until the
            // next entry, so the gap between headers and body is kept.
            entry->text += line + "\n";
        } else if (entry && line.empty()) {
            inMessage = true;
        } else if (entry) {
            entry->received = entry->received || line.find("message received") != std::string::npos;
        }
    }
    finish();
    return entries;
}

std::unique_ptr<SippPeer> StartSippFile(const std::string& scenarioFile, std::uint16_t port,
                                        const std::string& traceFile, int seconds, int calls,
                                        const std::string& target) {
    SippOptions options;
    options.scenarioFile = scenarioFile;
    options.traceFile = traceFile;
    // The trace path must contain a slash, as it is split at the last one: "/tmp/x/a.log" gives
    // directory "/tmp/x" and name "a.log.sipp".
    options.directory = traceFile.substr(0, traceFile.rfind('/'));
    options.name = traceFile.substr(traceFile.rfind('/') + 1) + ".sipp";
    options.port = port;
    options.target = target;
    options.seconds = seconds;
    options.calls = calls;
    return std::make_unique<SippPeer>(std::move(options));
}

SippPeer::SippPeer(SippOptions options) : m_options(std::move(options)) {
    if (m_options.scenarioFile.empty()) {
        zor::test::WriteWholeFile(ScenarioPath(), m_options.scenario);
    }
    // A port picked here that something else bound first is picked again.
    const bool pickPort = m_options.port == 0;
    // pickPort is fixed before the loop because the first attempt overwrites m_options.port. A
    // port set by the caller gets one launch, a picked one at most three. Without waitListening
    // there is no retry, since Launch then returns before sipp has had time to bind.
    for (int attempt = 1;; ++attempt) {
        if (pickPort) {
            m_options.port = FreeSipPort();
        }
        Launch();
        if (!pickPort || attempt == 3 || !m_options.waitListening ||
            !m_process->EndedOnTakenPort()) {
            break;
        }
    }
}

void SippPeer::Launch() {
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
    // The extra arguments come after the fixed ones, and the target is last because sipp takes the
    // remote host as a positional argument.
    argv.insert(argv.end(), m_options.extra.begin(), m_options.extra.end());
    if (!m_options.target.empty()) {
        argv.push_back(m_options.target);
    }
    // The old process object goes before the new one is made; assignment alone would start the new
    // sipp while the old object still exists.
    m_process.reset();
    m_process = std::make_unique<PeerProcess>(argv, m_options.seconds, "", Path(".stderr"));
    if (m_options.waitListening && m_process->Started()) {
        // Only the first letter of the transport counts: "u1" waits for a datagram socket,
        // anything not starting with u for a stream socket.
        m_process->WaitListening(m_options.transport[0] == 'u' ? SOCK_DGRAM : SOCK_STREAM,
                                 m_options.port);
    }
}

std::string SippPeer::Failure() const {
    auto section = [&](const char* title, const std::string& path) {
        std::string text;
        // A file that cannot be read just leaves its section out, so reporting one failure does
        // not raise another.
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
