// engine-peer: a desktop endpoint of its own on its own profile, the far
// side of the real-time text tests, driven by commands on standard input.
// Usage: engine-peer --dir <profile folder> --name <display name>
//                    [--interface <name>] [--port <SIP port>]
//                    [--history-root <folder>] [--no-autosave]
// Replies on standard output: the n-th command's lines start with "#<n> "
// and end with "#<n> ." (the start-up's are "#0").
//   dial <uri> <name>    "dialed <0|1>" (the far side named <name>)
//   answer               "answered <0|1>" (waits up to 30 s for the call)
//   established          "established <0|1>" (waits up to 30 s)
//   send <text>          "sent <id>"
//   edit <id> <text>     "edited <0|1>"
//   hangup               "finished <0|1>"
//   finished             "finished <0|1>" (waits up to 30 s)
//   events <count>       waits up to 30 s for that many events, then one
//                        line each: "<kind>\t<id>\t<author>\t<text>"
//   quit                 ends the endpoint and the program
// Texts are escaped as Escape does (backslash, tab, CR, LF).
// ENGINE_PEER_LOG=1 writes every log line to standard error.

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "TextCallSide.h"
#include "zor/log/Category.h"
#include "zor/log/ConsoleSTAppender.h"

namespace {

using namespace std::chrono_literals;
using mediaengine::test::Escape;
using mediaengine::test::TextCallOptions;
using mediaengine::test::TextCallSide;
using mediaengine::test::Unescape;

void Reply(int n, const std::string& line) {
    std::cout << "#" << n << " " << line << "\n";
}

void End(int n) {
    std::cout << "#" << n << " ." << std::endl;
}

const char* Flag(bool on) {
    return on ? "1" : "0";
}

}  // namespace

int main(int argc, char** argv) {
    TextCallOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--no-autosave") {
            options.autosave = false;
            continue;
        }
        if (i + 1 == argc) {
            std::cerr << flag << " needs a value\n";
            return 2;
        }
        const std::string value = argv[++i];
        if (flag == "--dir") {
            options.dataDirectory = value;
        } else if (flag == "--name") {
            options.displayName = value;
        } else if (flag == "--interface") {
            options.interfaceName = value;
        } else if (flag == "--port") {
            options.sipPort = static_cast<std::uint16_t>(std::atoi(value.c_str()));
        } else if (flag == "--history-root") {
            options.historyRoot = value;
        } else {
            std::cerr << "unknown option " << flag << "\n";
            return 2;
        }
    }
    if (options.dataDirectory.empty()) {
        std::cerr << "--dir is required\n";
        return 2;
    }
    // ENGINE_PEER_LOG=1: every log line on standard error, for a failure's
    // study.
    if (const char* log = std::getenv("ENGINE_PEER_LOG"); log && std::string(log) == "1") {
        zor::log::Category& root = zor::log::Category::GetRoot();
        root.AddAppender(
            std::make_unique<zor::log::ConsoleSTAppender>(zor::log::Priority::NotSet, true));
        root.SetPriority(zor::log::Priority::Debug);
    }
    int n = 0;
    {
        TextCallSide side(options);
        Reply(n, std::string("ready ") + Flag(side.WaitReady(30s)));
        End(n);
        for (std::string line; std::getline(std::cin, line);) {
            ++n;
            std::istringstream in(line);
            std::string command;
            in >> command;
            std::string rest;
            std::getline(in >> std::ws, rest);
            if (command == "quit") {
                break;
            }
            if (command == "dial") {
                const std::size_t space = rest.find(' ');
                const std::string uri = rest.substr(0, space);
                const std::string name =
                    space == std::string::npos ? std::string() : Unescape(rest.substr(space + 1));
                Reply(n, std::string("dialed ") + Flag(side.Dial(uri, name)));
            } else if (command == "answer") {
                Reply(n, std::string("answered ") + Flag(side.AnswerIncoming(30s)));
            } else if (command == "established") {
                Reply(n, std::string("established ") + Flag(side.WaitEstablished(30s)));
            } else if (command == "send") {
                Reply(n, "sent " + std::to_string(side.Send(Unescape(rest))));
            } else if (command == "edit") {
                std::istringstream args(rest);
                int id = 0;
                args >> id;
                std::string text;
                std::getline(args >> std::noskipws, text);
                if (!text.empty() && text[0] == ' ') {
                    text.erase(0, 1);
                }
                Reply(n, std::string("edited ") + Flag(side.Edit(id, Unescape(text))));
            } else if (command == "hangup") {
                Reply(n, std::string("finished ") + Flag(side.Hangup(30s)));
            } else if (command == "finished") {
                Reply(n, std::string("finished ") + Flag(side.WaitFinished(30s)));
            } else if (command == "events") {
                side.WaitEvents(static_cast<std::size_t>(std::atoi(rest.c_str())), 30s);
                for (const auto& e : side.Events()) {
                    Reply(n, std::string(1, e.kind) + "\t" + std::to_string(e.id) + "\t" +
                                 Escape(e.author) + "\t" + Escape(e.text));
                }
            } else {
                Reply(n, "unknown " + command);
            }
            End(n);
        }
    }
    End(n);
    return 0;
}
