// Runs one engine life in its own process and reports on standard output.
// Usage: mediaengine_child <command> <profile>
//   init       Initialize once: "ok", "error <code> <message>" or
//              "invalid <reason>"; then Terminate and destroy.
//   hold       Initialize, print "locked <pid>", wait for a line on standard
//              input (or its end), then Terminate, destroy and print "done".
//   twice      Initialize twice: the second one's error, then "held <0|1>"
//              (whether the profile is still locked).
//   cycle      Initialize, Terminate, Initialize, Terminate: "ok" or an error.
//   terminate-thread  Initialize, then Terminate from another thread:
//              "terminated <result> <initialized> <codecs loaded> <endpoint>
//              key <profile's key file while running> <key file after>".
//   counts     "counts <tasks before> <tasks while running> <tasks after>
//              <sockets before> <sockets after>"
//              around construction, Initialize, Terminate and destruction,
//              then "left <thread names> sockets <socket fds>" of what runs
//              and is open after destruction.
//   nocodecs   Initialize without the codec kit: the error, then
//              "logged <0|1>" (the load failure in the memory log).
//   endpoint   Initialize, GetEndpoint from this thread and on "DefDisp":
//              "endpoint <made> <same> handler <0|1> mode <mode> generated
//              <0|1>", then Terminate from another thread: "terminated
//              <result> <initialized> <codecs loaded> <endpoint> <handler>
//              sysenv <0|1> quick <0|1>". MEDIAENGINE_CHILD_MODE sets the
//              mode constraint first.
//   endpoint-early  GetEndpoint before Initialize: "early <endpoint>
//              handler <0|1>".
//   endpoint-cycle  twice Initialize, GetEndpoint, Terminate: "cycle
//              <endpoints made> <second differs from first>".
//   endpoint-counts  as counts with the endpoint made, then "ours <n>":
//              sockets of this process that ss lists after destruction, then
//              the "left" line.
//   sysenv     on a simulated clock: endpoint made, 9 s passed: "before
//              <0|1>" (the environment logged), 1 s more: "after <0|1>".
//   password   Initialize and make the endpoint; with MEDIAENGINE_CHILD_PASSWORD
//              set, store it as the persisted registrar password first:
//              "password <stored 0|1> <the registrar password read back>".
//   sound      the process's sound device factory before, during and after
//              one life ("none", "platform", "own"), then the same with a
//              factory of the process's own installed first: "sound <before>
//              <during> <after> own <during> <after>".
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <chrono>

#include "MediaEngine/DefaultDispatcher.h"
#include "MediaEngine/HardwareCaps.h"
#include "MediaEngine/MediaEngine.h"
#include "MediaEngine/OsUtils.h"
#include "SimulatedClock.h"
#include "ThreadNames.h"
#include "endpoint/EndpointBase.h"
#include "zor/base/Exception.h"
#include "zor/base/ProtectionKey.h"
#include "zor/log/Category.h"
#include "zor/log/MemoryAppender.h"
#include "zor/medialib/AudioDevice.h"
#include "zor/medialib/AudioDeviceFactory.h"
#include "zor/medialib/AudioUnitDevice.h"
#include "zor/medialib/Codecs.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SIPRegistration.h"
#include "zor/sip/SIPRegistrationSettings.h"

namespace {

void Say(const std::string& line) {
    std::cout << line << std::endl;
}

// Initialize on "DefDisp", as the facade calls it; true on success.
bool InitializeReporting(MediaEngine& engine, const std::string& profile, bool sayOk) {
    try {
        MediaEngine::DefaultDispatcher::Get()->SyncCall([&] { return engine.Initialize(profile); });
        if (sayOk) {
            Say("ok");
        }
        return true;
    } catch (const MediaEngine::InitializationException& e) {
        Say("error " + std::to_string(e.GetCode()) + " " + e.GetDescription());
    } catch (const zor::base::InvalidStringParameterException& e) {
        Say("invalid " + std::to_string(e.GetCode()));
    }
    return false;
}

int CountEntries(const char* directory, const char* linkPrefix) {
    DIR* dir = ::opendir(directory);
    if (dir == nullptr) {
        return -1;
    }
    int count = 0;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        if (linkPrefix == nullptr) {
            ++count;
            continue;
        }
        char target[256] = {};
        const std::string path = std::string(directory) + "/" + entry->d_name;
        if (::readlink(path.c_str(), target, sizeof target - 1) > 0 &&
            std::strncmp(target, linkPrefix, std::strlen(linkPrefix)) == 0) {
            ++count;
        }
    }
    ::closedir(dir);
    return count;
}

// This process's threads as "<tid>:<name>" words.
std::string ThreadNames() {
    std::string names;
    DIR* dir = ::opendir("/proc/self/task");
    if (dir == nullptr) {
        return names;
    }
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        char name[64] = {};
        const std::string path = std::string("/proc/self/task/") + entry->d_name + "/comm";
        if (std::FILE* f = std::fopen(path.c_str(), "r")) {
            if (std::fgets(name, sizeof name, f) == nullptr) {
                name[0] = 0;
            }
            std::fclose(f);
        }
        name[std::strcspn(name, "\n")] = 0;
        names += std::string(names.empty() ? "" : " ") + entry->d_name + ":" + name;
    }
    ::closedir(dir);
    return names;
}

// This process's socket descriptors as "<fd>:socket:[<inode>]" words.
std::string SocketNames() {
    std::string names;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return names;
    }
    while (dirent* entry = ::readdir(dir)) {
        char target[256] = {};
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        if (entry->d_name[0] != '.' && ::readlink(path.c_str(), target, sizeof target - 1) > 0 &&
            std::strncmp(target, "socket:", 7) == 0) {
            names += std::string(" ") + entry->d_name + ":" + target;
        }
    }
    ::closedir(dir);
    return names;
}

bool MemoryLogContains(const std::string& text) {
    auto appender = zor::log::Category::FindAppenderByTag("_GenericMemoryMapper_");
    auto* memory = dynamic_cast<zor::log::MemoryAppender*>(appender.get());
    if (memory == nullptr) {
        return false;
    }
    memory->SyncLogger();
    std::string log;
    return memory->GetCurrentLog(log) && log.find(text) != std::string::npos;
}

// Sockets of this process that ss lists (listening or not).
int SocketsListedBySs() {
    std::FILE* pipe = ::popen("ss -anupH; ss -antpH", "r");
    if (pipe == nullptr) {
        return -1;
    }
    const std::string mark = "pid=" + std::to_string(::getpid()) + ",";
    int count = 0;
    char line[2048];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        if (std::strstr(line, mark.c_str()) != nullptr) {
            std::fprintf(stderr, "still listed: %s", line);
            ++count;
        }
    }
    ::pclose(pipe);
    return count;
}

bool WaitForLog(const std::string& text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!MemoryLogContains(text)) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool HasHandler(MediaEngine& engine) {
    return MediaEngine::DefaultDispatcher::Get()->SyncCall(
        [&] { return engine.HasHardwareHandler(); });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mediaengine_child <command> <profile>\n");
        return 2;
    }
    const std::string command = argv[1];
    const std::string profile = argv[2];

    if (command == "counts") {
        zor::base::test::LetSanitizerHelperStart();
        const int tasksBefore = CountEntries("/proc/self/task", nullptr);
        const int socketsBefore = CountEntries("/proc/self/fd", "socket:");
        int tasksDuring = 0;
        {
            auto engine = std::make_unique<MediaEngine>(false);
            if (!InitializeReporting(*engine, profile, false)) {
                return 1;
            }
            tasksDuring = CountEntries("/proc/self/task", nullptr);
            engine->Terminate();
        }
        Say("counts " + std::to_string(tasksBefore) + " " + std::to_string(tasksDuring) + " " +
            std::to_string(CountEntries("/proc/self/task", nullptr)) + " " +
            std::to_string(socketsBefore) + " " +
            std::to_string(CountEntries("/proc/self/fd", "socket:")));
        Say("left " + ThreadNames() + " sockets" + SocketNames());
        return 0;
    }

    if (command == "endpoint-counts") {
        zor::base::test::LetSanitizerHelperStart();
        const int tasksBefore = CountEntries("/proc/self/task", nullptr);
        const int socketsBefore = CountEntries("/proc/self/fd", "socket:");
        int tasksDuring = 0;
        {
            auto engine = std::make_unique<MediaEngine>(false);
            if (!InitializeReporting(*engine, profile, false) || !engine->GetEndpoint()) {
                return 1;
            }
            tasksDuring = CountEntries("/proc/self/task", nullptr);
            std::thread([&] { engine->Terminate(); }).join();
        }
        Say("counts " + std::to_string(tasksBefore) + " " + std::to_string(tasksDuring) + " " +
            std::to_string(CountEntries("/proc/self/task", nullptr)) + " " +
            std::to_string(socketsBefore) + " " +
            std::to_string(CountEntries("/proc/self/fd", "socket:")));
        Say("ours " + std::to_string(SocketsListedBySs()));
        Say("left " + ThreadNames() + " sockets" + SocketNames());
        return 0;
    }
    if (command == "sysenv") {
        zor::base::test::SimulatedClock clock;
        zor::base::SetClockForTest(&clock);
        {
            auto engine = std::make_unique<MediaEngine>(false);
            if (!InitializeReporting(*engine, profile, false) || !engine->GetEndpoint()) {
                zor::base::SetClockForTest(nullptr);
                return 1;
            }
            clock.Advance(std::chrono::seconds(9));
            Say(std::string("before ") +
                (WaitForLog("Logged SystemEnvironment", std::chrono::milliseconds(300)) ? "1"
                                                                                         : "0"));
            clock.Advance(std::chrono::seconds(1));
            Say(std::string("after ") +
                (WaitForLog("Logged SystemEnvironment", std::chrono::seconds(5)) ? "1" : "0"));
            engine->Terminate();
        }
        zor::base::SetClockForTest(nullptr);
        return 0;
    }

    auto engine = std::make_unique<MediaEngine>(false);
    if (const char* mode = std::getenv("MEDIAENGINE_CHILD_MODE")) {
        engine->SetModeConstraint(static_cast<MediaEngineMode>(std::atoi(mode)));
    }
    if (command == "endpoint-early") {
        Say(std::string("early ") + (engine->GetEndpoint() ? "1" : "0") + " handler " +
            (HasHandler(*engine) ? "1" : "0"));
    } else if (command == "endpoint-cycle") {
        int made = 0;
        std::weak_ptr<EndpointBase> earlier;
        bool differs = false;
        for (int i = 0; i < 2 && InitializeReporting(*engine, profile, false); ++i) {
            std::shared_ptr<EndpointBase> endpoint = engine->GetEndpoint();
            made += endpoint ? 1 : 0;
            differs = i == 1 && endpoint && earlier.expired();
            earlier = endpoint;
            endpoint.reset();
            engine->Terminate();
        }
        Say("cycle " + std::to_string(made) + " " + (differs ? "1" : "0"));
    } else if (command == "endpoint") {
        if (InitializeReporting(*engine, profile, false)) {
            std::shared_ptr<EndpointBase> first = engine->GetEndpoint();
            std::shared_ptr<EndpointBase> second = MediaEngine::DefaultDispatcher::Get()->SyncCall(
                [&] { return engine->GetEndpoint(); });
            Say(std::string("endpoint ") + (first ? "1" : "0") + " " +
                (first == second ? "1" : "0") + " handler " + (HasHandler(*engine) ? "1" : "0") +
                " mode " + std::to_string(first ? first->GetMediaEngineMode() : -1) +
                " generated " + (MemoryLogContains("Generated a new TLS certificate") ? "1" : "0"));
            // The engine holds the only reference when it terminates.
            const std::weak_ptr<EndpointBase> weak = first;
            first.reset();
            second.reset();
            bool result = false;
            const auto start = std::chrono::steady_clock::now();
            std::thread([&] { result = engine->Terminate(); }).join();
            const bool quick = std::chrono::steady_clock::now() - start < std::chrono::seconds(5);
            Say(std::string("terminated ") + (result ? "1" : "0") + " " +
                (engine->IsInitialized() ? "1" : "0") + " " +
                (zor::medialib::Codecs::is_loaded() ? "1" : "0") + " " +
                (weak.expired() ? "0" : "1") + " " + (HasHandler(*engine) ? "1" : "0") +
                " sysenv " + (MemoryLogContains("Logging SystemEnvironment") ? "1" : "0") +
                " quick " + (quick ? "1" : "0"));
        }
    } else if (command == "sound") {
        struct OwnDevices : zor::medialib::AudioDeviceFactory {
            std::unique_ptr<zor::medialib::AudioDevice> CreateAudioDevice(
                zor::medialib::AudioDeviceDirection, const std::string&) override {
                return nullptr;
            }
        };
        auto own = std::make_shared<OwnDevices>();
        auto installed = [&] {
            const auto factory = zor::medialib::AudioDeviceFactory::GetInstance();
            return factory == nullptr ? "none"
                   : factory == own   ? "own"
                   : dynamic_cast<zor::medialib::AudioUnitDeviceFactory*>(factory.get()) != nullptr
                       ? "platform"
                       : "other";
        };
        std::string line = std::string("sound ") + installed();
        for (const bool withOwn : {false, true}) {
            if (withOwn) {
                zor::medialib::AudioDeviceFactory::SetInstance(own);
                line += " own";
            }
            if (!InitializeReporting(*engine, profile, false)) {
                return 1;
            }
            line += std::string(" ") + installed();
            engine->Terminate();
            line += std::string(" ") + installed();
        }
        zor::medialib::AudioDeviceFactory::SetInstance(nullptr);
        Say(line);
    } else if (command == "password") {
        if (InitializeReporting(*engine, profile, false)) {
            std::shared_ptr<EndpointBase> endpoint = engine->GetEndpoint();
            const std::string line = MediaEngine::DefaultDispatcher::Get()->SyncCall([&] {
                auto& settings = *endpoint->GetRegistration()->GetContext().m_pSettings;
                bool stored = true;
                if (const char* text = std::getenv("MEDIAENGINE_CHILD_PASSWORD")) {
                    stored = settings.SetRegistrarPassword(text, true);
                }
                return std::string("password ") + (stored ? "1" : "0") + " " +
                       settings.GetRegistrarPassword();
            });
            Say(line);
            endpoint.reset();
            engine->Terminate();
        }
    } else if (command == "init") {
        InitializeReporting(*engine, profile, true);
    } else if (command == "hold") {
        if (InitializeReporting(*engine, profile, false)) {
            Say("locked " + std::to_string(::getpid()));
            std::string line;
            std::getline(std::cin, line);
            engine->Terminate();
            engine.reset();
            Say("done");
        }
    } else if (command == "twice") {
        if (InitializeReporting(*engine, profile, false)) {
            InitializeReporting(*engine, profile, true);
            const std::string& file = engine->GetSettingsFilePath();
            MediaEngine::ProfileLocker other;
            Say(std::string("held ") +
                (other.Lock(file.substr(0, file.rfind('/'))) == 80001 ? "1" : "0"));
        }
    } else if (command == "cycle") {
        if (InitializeReporting(*engine, profile, false) && engine->Terminate() &&
            InitializeReporting(*engine, profile, false) && engine->Terminate()) {
            Say("ok");
        }
    } else if (command == "terminate-thread") {
        if (InitializeReporting(*engine, profile, false)) {
            const std::string& file = engine->GetSettingsFilePath();
            const bool keyDuring = zor::base::GetProtectionKeyFile() ==
                                   file.substr(0, file.rfind('/')) + "/Protection.key";
            bool result = false;
            std::thread([&] { result = engine->Terminate(); }).join();
            auto endpoint = MediaEngine::DefaultDispatcher::Get()->SyncCall(
                [&] { return engine->GetEndpoint(); });
            Say(std::string("terminated ") + (result ? "1" : "0") + " " +
                (engine->IsInitialized() ? "1" : "0") + " " +
                (zor::medialib::Codecs::is_loaded() ? "1" : "0") + " " + (endpoint ? "1" : "0") +
                " key " + (keyDuring ? "1" : "0") + " " +
                (zor::base::GetProtectionKeyFile().empty() ? "0" : "1"));
        }
    } else if (command == "nocodecs") {
        char folder[] = "/tmp/mediaengine_child.XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            return 1;
        }
        MediaEngine::OsUtils::set_engine_library_folder_for_test(folder);
        InitializeReporting(*engine, profile, true);
        Say(std::string("logged ") +
            (MemoryLogContains("Failed to load Codecs library, message") ? "1" : "0"));
        ::rmdir(folder);
    } else {
        std::fprintf(stderr, "unknown command %s\n", command.c_str());
        return 2;
    }
    return 0;
}
