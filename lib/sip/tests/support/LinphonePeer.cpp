/*
 * Runs linphonec under timeout(1) as a child process, writes commands to its standard input and
 * reads its answers back from the file its console output goes to. The constructor calls Launch,
 * which writes the configuration, spawns the process and waits for the first prompt, and then
 * Configure, which sets sound and codecs through Run. Run pairs a command with the output up to
 * the next prompt, while WaitLine looks for lines that appear at some later time; they keep
 * separate positions in the same console text. Wait collects the exit status once, and the other
 * methods use it to notice that the process has ended.
 */
#include "LinphonePeer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "TestFiles.h"

extern char** environ;

namespace zor::sip::test {

namespace {

using Clock = std::chrono::steady_clock;

// Ends the output of each command, so Launch and Run search for it, trailing space included.
constexpr char kPrompt[] = "linphonec> ";

// The files may not exist yet when the first poll comes; that counts as no output so far.
std::string ReadOrEmpty(const std::string& path) {
    try {
        return zor::test::ReadWholeFile(path);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

bool HaveLinphone() {
    return HaveProgram("linphonec");
}

LinphonePeer::LinphonePeer(LinphoneOptions options) : m_options(std::move(options)) {
    // Configure talks to the prompt Launch waited for, so it is skipped when Launch fails. A
    // process that was spawned all the same is ended by the destructor.
    m_ready = Launch() && Configure();
}

LinphonePeer::~LinphonePeer() {
    // Stop still sends "quit" through m_input, so the descriptor is closed after it.
    Stop();
    if (m_input >= 0) {
        ::close(m_input);
    }
}

std::string LinphonePeer::Uri() const {
    return "sip:" + m_options.user + "@" + m_options.sipAddress + ":" + std::to_string(m_sipPort);
}

bool LinphonePeer::Launch() {
    // The SIP port, then four for RTP and RTCP.
    m_sipPort = FreeSipPort(5);
    if (m_sipPort == 0) {
        return false;
    }
    const std::string& dir = m_options.directory;
    std::filesystem::create_directories(dir + "/.local/share/linphone");
    const std::string port = std::to_string(m_sipPort);
    // With m_sipPort 20000, SIP takes 20000 and RTP gets the range 20002-20005, all within the
    // span FreeSipPort(5) checked. `extraConfig` comes last, so lines of it without a section
    // header would fall into [sound].
    zor::test::WriteWholeFile(
        dir + "/linphonerc",
        "[sip]\n"
        "sip_port=" +
            port +
            "\n"
            "sip_tcp_port=0\n"
            "sip_tls_port=0\n"
            "bind_address=" +
            m_options.sipAddress +
            "\n"
            "use_ipv6=0\n"
            "guess_hostname=0\n"
            "contact=\"" +
            m_options.user + "\" <sip:" + m_options.user + "@" + m_options.sipAddress + ":" + port +
            ">\n"
            "[rtp]\n"
            "audio_rtp_port=" +
            std::to_string(m_sipPort + 2) + "-" + std::to_string(m_sipPort + 5) +
            "\n"
            "bind_address=" +
            m_options.mediaAddress +
            "\n"
            "[sound]\n"
            "echocancellation=0\n" +
            m_options.extraConfig);

    int input[2];
    // A socket pair instead of a pipe lets Send use MSG_NOSIGNAL. Close-on-exec keeps both
    // descriptors out of the child, apart from the copy that dup2 makes as its standard input.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) {
        return false;
    }
    std::vector<std::string> words = {"timeout",
                                      "-k",
                                      "5",
                                      std::to_string(m_options.seconds),
                                      "linphonec",
                                      "-d",
                                      "6",
                                      "-l",
                                      dir + "/linphone.log",
                                      "-c",
                                      dir + "/linphonerc"};
    if (m_options.autoAnswer) {
        words.push_back("-a");
    }
    std::vector<char*> args;
    // The pointers refer into the strings of `words`, which must not change from here until the
    // spawn; `env` and `envp` below follow the same rule.
    for (auto& w : words) {
        args.push_back(w.data());
    }
    args.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        // The inherited HOME is dropped, so that the child finds just the one added after the
        // loop.
        if (std::strncmp(*e, "HOME=", 5) != 0) {
            env.emplace_back(*e);
        }
    }
    env.push_back("HOME=" + dir);
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    const std::string out = dir + "/linphonec.out";
    const std::string err = dir + "/linphonec.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[1], 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawnp(&m_pid, "timeout", &actions, nullptr, args.data(), envp.data()) != 0) {
        // posix_spawnp leaves the pid unspecified on failure; -1 is what Wait and Stop take as not
        // started.
        m_pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[1]);
    // The parent's copy of the child's end is closed by now, so a later send fails once linphonec
    // is gone.
    m_input = input[0];
    if (m_pid <= 0) {
        return false;
    }
    // The first prompt comes once the core runs; its SIP socket is bound then.
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (Console().find(kPrompt) == std::string::npos) {
        // Wait serves as the pause between two polls and also ends the loop early when the process
        // has exited.
        if (Clock::now() > end || Wait(std::chrono::milliseconds(20)) >= 0) {
            return false;
        }
    }
    return m_options.sipAddress != "127.0.0.1" ||
           WaitBound(SOCK_DGRAM, m_sipPort, std::chrono::seconds(10));
}

bool LinphonePeer::Configure() {
    if (Run("soundcard use files").find("Using wav files") == std::string::npos) {
        return false;
    }
    if (!m_options.playFile.empty()) {
        Run("play " + m_options.playFile);
    }
    if (!m_options.recordFile.empty()) {
        Run("record " + m_options.recordFile);
    }
    if (m_options.codecs.empty()) {
        return true;
    }
    const std::set<std::string> wanted(m_options.codecs.begin(), m_options.codecs.end());
    // Goes through "codec list" and returns a set of codecs. With `change` it switches those that
    // differ from `wanted` and returns the wanted ones it found listed; without it returns those
    // shown as enabled.
    auto enabled = [&](bool change) {
        std::set<std::string> on;
        std::istringstream list(Run("codec list"));
        for (std::string text; std::getline(list, text);) {
            // " 6: G722 (8000) disabled"
            std::istringstream words(text);
            std::string index, name, rate, state;
            // Skips lines that are no table row. From " 6: G722 (8000) disabled" come index "6"
            // and codec "G722/8000".
            if (!(words >> index >> name >> rate >> state) || index.back() != ':' ||
                rate.size() < 3 || rate.front() != '(' || rate.back() != ')') {
                continue;
            }
            index.pop_back();
            const std::string codec = name + "/" + rate.substr(1, rate.size() - 2);
            const bool want = wanted.count(codec) != 0;
            const bool is = state == "enabled";
            if (change && want != is) {
                Run(std::string(want ? "codec enable " : "codec disable ") + index);
            }
            if (change ? want : is) {
                on.insert(codec);
            }
        }
        return on;
    };
    // The first pass fails when a wanted codec is not listed at all; the second reads the list
    // again to confirm that the switches took effect.
    return enabled(true) == wanted && enabled(false) == wanted;
}

// An empty result means a failed send, a timeout or an ended process, but also a command that
// printed nothing.
std::string LinphonePeer::Run(const std::string& command) {
    const std::size_t from = m_ran;
    if (!Send(command)) {
        return {};
    }
    // Its echo of the command, then what it printed up to the next prompt.
    const std::string echo = std::string(kPrompt) + command + "\n";
    const auto end = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        const std::string console = Console();
        const std::size_t at = console.find(echo, from);
        if (at != std::string::npos) {
            const std::size_t next = console.find(kPrompt, at + echo.size());
            if (next != std::string::npos) {
                // m_ran points at the prompt, not behind it, because the next echo begins with
                // that prompt. For "linphonec> play a.wav\nOK\nlinphonec> " the echo is 22
                // characters long, the result is "OK\n" and m_ran becomes 25.
                m_ran = next;
                return console.substr(at + echo.size(), next - at - echo.size());
            }
        }
        if (Clock::now() > end || Wait(std::chrono::milliseconds(20)) >= 0) {
            return {};
        }
    }
}

bool LinphonePeer::Send(const std::string& command) {
    if (m_input < 0) {
        return false;
    }
    const std::string line = command + "\n";
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the test.
    // A partly sent line counts as failure.
    return ::send(m_input, line.data(), line.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(line.size());
}

std::string LinphonePeer::WaitLine(const std::string& text, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    for (;;) {
        const std::string console = Console();
        for (std::size_t at = 0; at < console.size();) {
            std::size_t stop = console.find('\n', at);
            if (stop == std::string::npos) {
                break;  // a line still being written
            }
            const std::string found = console.substr(at, stop - at);
            // A line is known by its start offset, not its text, so two equal lines satisfy two
            // calls, one each. The offsets hold because the console is read whole each time and
            // its file grows at the end.
            if (found.find(text) != std::string::npos &&
                std::find(m_taken.begin(), m_taken.end(), at) == m_taken.end()) {
                m_taken.push_back(at);
                return found;
            }
            at = stop + 1;
        }
        // Wait also answers 127 when nothing was started; the m_status test limits the early
        // return to a process that really exited.
        if (Clock::now() > end || (Wait(std::chrono::milliseconds(0)) >= 0 && m_status >= 0)) {
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string LinphonePeer::Console() const {
    return ReadOrEmpty(m_options.directory + "/linphonec.out");
}

std::string LinphonePeer::Log() {
    // Collects the exit status if the process has ended, so that the text below can name it.
    Wait(std::chrono::milliseconds(0));
    std::string log = ReadOrEmpty(m_options.directory + "/linphone.log");
    // The end of the debug log is what a failure needs.
    constexpr std::size_t kTail = 30000;
    if (log.size() > kTail) {
        log = "...\n" + log.substr(log.size() - kTail);
    }
    const std::string status =
        m_status >= 0 ? "(ended with status " + std::to_string(m_status) + ")\n" : "";
    return "\n--- linphonec ---\n" + status + Console() +
           ReadOrEmpty(m_options.directory + "/linphonec.err") + "\n--- its debug log ---\n" + log;
}

std::vector<std::string> LinphonePeer::SipMessages() const {
    // "... message sent to [UDP://a:p], size: [N] bytes" or "... received [N]
    // new bytes from [UDP://a:p]:", then the N bytes of the message.
    const std::string log = ReadOrEmpty(m_options.directory + "/linphone.log");
    std::vector<std::string> messages;
    for (std::size_t at = 0; at < log.size();) {
        const std::size_t lineEnd = log.find('\n', at);
        if (lineEnd == std::string::npos) {
            break;
        }
        const std::string line = log.substr(at, lineEnd - at);
        at = lineEnd + 1;
        std::size_t size = std::string::npos;
        if (const std::size_t s = line.find("], size: [");
            s != std::string::npos && line.find("message sent to [") != std::string::npos) {
            // Skips the 10 characters of "], size: [" to reach the digits; the received form has
            // 12. From "size: [412] bytes" std::stoul reads 412 and stops at the bracket.
            size = s + 10;
        } else if (const std::size_t r = line.find(": received [");
                   r != std::string::npos && line.find("] new bytes from [") != std::string::npos) {
            size = r + 12;
        }
        if (size == std::string::npos || size >= line.size() ||
            !std::isdigit(static_cast<unsigned char>(line[size]))) {
            continue;
        }
        const std::size_t length = std::stoul(line.substr(size));
        // Messages span several lines, so they are cut by byte count and jumped over, which keeps
        // their text from being read as log lines. One not yet wholly in the log is left out.
        if (at + length <= log.size()) {
            messages.push_back(log.substr(at, length));
            at += length;
        }
    }
    return messages;
}

// Returns the exit status, -1 while the process still runs at the limit, or 127 when none was
// started. A limit of 0 makes one check without sleeping. Death by a signal gives 128 plus its
// number, so SIGTERM (15) reads as 143.
int LinphonePeer::Wait(std::chrono::milliseconds limit) {
    if (m_pid <= 0) {
        return 127;
    }
    const auto end = Clock::now() + limit;
    while (m_status < 0) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        } else if (Clock::now() >= end) {
            return -1;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return m_status;
}

void LinphonePeer::Stop() {
    // Once waitpid has collected the process its pid may belong to another one, so no signal is
    // sent then.
    if (m_pid <= 0 || m_status >= 0) {
        return;
    }
    Send("quit");
    if (Wait(std::chrono::seconds(3)) >= 0) {
        return;
    }
    // timeout(1) passes the signal on and arms its own SIGKILL.
    ::kill(m_pid, SIGTERM);
    // Seven seconds outlast the 5 s after which timeout kills linphonec itself. The whole sequence
    // is bounded by about 3 + 7 + 5 = 15 s.
    if (Wait(std::chrono::seconds(7)) < 0) {
        ::kill(m_pid, SIGKILL);
        Wait(std::chrono::seconds(5));
    }
}

}  // namespace zor::sip::test
