// facade-pair-peer: the far side of the two-engine facade tests. An engine
// root on its own profile, driven through the facade alone by one command a
// line on standard input; each answer is "#<n> <line>" lines, then "#<n> .".
//
//   answer | established | hangup | finished       call control ("... 1"/"... 0")
//   send <text> | edit <id> <text> | events <n>    text (texts escaped)
//   caps <source>                                   camera capabilities
//   ptzf <cmd> <ms> | start <cmd> | stop <cmd> | select <source> <mode> |
//   store <preset> | activate <preset>              camera commands
//   feccstate <n>                                   waits for <n> state changes
//   settings | autosave <0|1> | root <path> | type <n>   transcript settings
//   quit

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "FacadeCallSide.h"
#include "RealPeerCallSupport.h"
#include "zor/log/Category.h"
#include "zor/log/ConsoleSTAppender.h"

using namespace std::chrono_literals;
using facade::test::Escape;
using facade::test::FacadeCallSide;
using facade::test::FacadeCallSideOptions;
using facade::test::Unescape;

namespace {

// Leaves the line in the stream's buffer; End flushes it. The asker reads with the prefix "#<n> ",
// so the space after the number keeps an answer to command 1 apart from one to command 12.
void Reply(int n, const std::string& line) {
    std::cout << "#" << n << " " << line << "\n";
}

void End(int n) {
    // The flush matters: the asker polls the file this output goes to and returns only when it
    // sees this line, so an unflushed end would leave it waiting until its time limit.
    std::cout << "#" << n << " ." << std::endl;
}

const char* Flag(bool ok) {
    return ok ? "1" : "0";
}

// A null error means success. Otherwise only the code is sent, so code 5 reads "error 5".
std::string Result(const ZVMEErrorPtr& error) {
    return error ? "error " + std::to_string(error->code()) : "ok";
}

// The setters reply with this too, so the asker sees the values read back after the change, not an
// echo of its request.
std::string Settings(ZVMETextHistorySettings& s) {
    return std::string(s.isAutosaveEnabled() ? "YES " : "NO ") + Escape(s.historyRoot()) + " " +
           std::to_string(s.documentType());
}

// One Y or N per query in the order below, then the counts and ids: a camera with pan, tilt and
// zoom alone could give "YYYNNNN presets 8 default 1 sources 1 2". The queries' errors are not
// reported, so a failed one shows only as the value it returned.
std::string Capabilities(ZVMEFECCManager& m, std::uint8_t source) {
    std::string line;
    ZVMEErrorPtr error;
    for (bool yes :
         {m.isPanSupported(source, &error), m.isTiltSupported(source, &error),
          m.isZoomSupported(source, &error), m.isFocusSupported(source, &error),
          m.isMotionVideoSupported(source, &error), m.isNormalResolutionSISupported(source, &error),
          m.isDoubleResolutionSISupported(source, &error)}) {
        line += yes ? "Y" : "N";
    }
    std::vector<std::uint8_t> ids;
    (void)m.getVideoSourceIDs(&ids);
    line += " presets " + std::to_string(m.presetsNum()) + " default " +
            std::to_string(m.defaultVideoSourceID()) + " sources";
    for (std::uint8_t id : ids) {
        line += " " + std::to_string(id);
    }
    return line;
}

}  // namespace

// Reads commands until "quit" or the end of input and runs each to its end before reading the
// next. The exit code is 0 after the loop, 2 for an unknown option.
int main(int argc, char** argv) {
    FacadeCallSideOptions options;
    // Options are read as flag and value pairs, so a last flag without a value is not looked at.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const std::string value = argv[i + 1];
        if (flag == "--profile") {
            options.profile = value;
        } else if (flag == "--name") {
            options.displayName = value;
        } else if (flag == "--interface") {
            options.interfaceName = value;
        } else if (flag == "--port") {
            // Text that is not a number gives port 0.
            options.sipPort = std::atoll(value.c_str());
        } else {
            std::cerr << "unknown option " << flag << "\n";
            return 2;
        }
    }
    // FACADE_PAIR_LOG: every log line on standard error.
    if (std::getenv("FACADE_PAIR_LOG") != nullptr) {
        // Set up before the engine side exists, so that its start-up is logged too.
        zor::log::Category& root = zor::log::Category::GetRoot();
        root.AddAppender(
            std::make_unique<zor::log::ConsoleSTAppender>(zor::log::Priority::NotSet, true));
        root.SetPriority(zor::log::Priority::Debug);
    }
    // Declared outside the block below, so the devices are still installed while the engine side
    // is torn down.
    facade::test::PulseSoundDevices sound;
    // The start-up's answer is number 0, matching the asker's counter before its first command.
    int n = 0;
    {
        FacadeCallSide side(options);
        // A failed start is reported as "ready 0" and the loop still runs. The 60 s waits here are
        // shorter than the asker's default 90 s, so a wait that times out can still be answered.
        Reply(n, std::string("ready ") + Flag(side.Start(60s)));
        End(n);
        for (std::string line; std::getline(std::cin, line);) {
            // Every line read takes a number, unknown and blank ones included, which keeps the
            // count in step with the asker's.
            ++n;
            std::istringstream in(line);
            std::string command;
            in >> command;
            if (command == "quit") {
                // No answer yet: the one for this number is ended after the block.
                break;
            }
            // Fetched anew for each command. While it is null the camera commands fall through to
            // the "unknown" answer, as "send" and "edit" do without a text side.
            auto fecc = side.FECC();
            auto number = [&in] {
                // Stays 0 when the argument is missing, so "ptzf 1" sends command 1 with a
                // duration of 0.
                long long value = 0;
                in >> value;
                return value;
            };
            auto rest = [&in] {
                std::string text;
                // Takes the remainder of the line with its inner spaces, after skipping the blanks
                // in front.
                std::getline(in >> std::ws, text);
                return Unescape(text);
            };
            if (command == "answer") {
                Reply(n, std::string("answered ") + Flag(side.Answer(60s)));
            } else if (command == "established") {
                Reply(n, std::string("established ") + Flag(side.WaitEstablished(60s)));
            } else if (command == "hangup") {
                Reply(n, std::string("finished ") + Flag(side.Hangup(60s)));
            } else if (command == "finished") {
                Reply(n, std::string("finished ") + Flag(side.WaitFinished(60s)));
            } else if (command == "send" && side.Text()) {
                ZVMEErrorPtr error;
                // A statement of its own, so that the error is set before Result reads it.
                const std::int64_t id = side.Text()->sendMsg(rest(), &error);
                Reply(n, "sent " + std::to_string(id) + " " + Result(error));
            } else if (command == "edit" && side.Text()) {
                // Read before the call because C++ does not fix the order in which arguments are
                // evaluated, and the id must leave the stream before the text. The commands with
                // two numbers below do the same.
                const long long id = number();
                Reply(n, "edited " + Result(side.Text()->editMsg(id, rest())));
            } else if (command == "events") {
                for (const std::string& event :
                     side.Events(static_cast<std::size_t>(number()), 60s)) {
                    // One event per line, escaped here and unescaped by the asker.
                    Reply(n, Escape(event));
                }
            } else if (command == "caps" && fecc) {
                Reply(n, Capabilities(*fecc, static_cast<std::uint8_t>(number())));
            } else if (command == "ptzf" && fecc) {
                const auto cmd = static_cast<std::uint8_t>(number());
                Reply(n, Result(fecc->sendCommandPTZF(cmd, number())));
            } else if (command == "start" && fecc) {
                Reply(n, Result(fecc->sendCommandPTZFStart(static_cast<std::uint8_t>(number()))));
            } else if (command == "stop" && fecc) {
                Reply(n, Result(fecc->sendCommandPTZFStop(static_cast<std::uint8_t>(number()))));
            } else if (command == "select" && fecc) {
                const auto source = static_cast<std::uint8_t>(number());
                Reply(n, Result(fecc->sendCommandSelectVideoSource(
                             source, static_cast<std::int32_t>(number()))));
            } else if (command == "store" && fecc) {
                Reply(n, Result(fecc->sendCommandStorePreset(static_cast<std::uint8_t>(number()))));
            } else if (command == "activate" && fecc) {
                Reply(n,
                      Result(fecc->sendCommandActivatePreset(static_cast<std::uint8_t>(number()))));
            } else if (command == "feccstate") {
                const long long wanted = number();
                // Compares the side's running count, not the rise since this command. The outcome
                // of the wait is not sent; after a timeout the count in the reply is below the
                // wanted one.
                side.RunUntil([&] { return side.FECCStateChanges() >= wanted; }, 60s);
                // The variable stays in scope for the branches after this one, so each of them can
                // test it for null.
                Reply(n, "feccstate " + std::to_string(side.FECCStateChanges()));
            } else if (auto settings = side.HistorySettings(); settings && command == "settings") {
                Reply(n, Settings(*settings));
            } else if (settings && command == "autosave") {
                settings->setIsAutosaveEnabled(number() != 0);
                Reply(n, Settings(*settings));
            } else if (settings && command == "root") {
                settings->setHistoryRoot(rest());
                Reply(n, Settings(*settings));
            } else if (settings && command == "type") {
                settings->setDocumentType(static_cast<std::int32_t>(number()));
                Reply(n, Settings(*settings));
            } else {
                Reply(n, "unknown " + Escape(line));
            }
            End(n);
        }
    }
    // Outside the block, so the engine side is already destroyed when the asker sees the end of
    // "quit".
    End(n);
    return 0;
}
