// A small program over the engine facade alone: starts the engine on an
// application profile, reads the call log's count and terminates.
//
//   softphone [profile]      (default "SoftphoneExample")
//
// Build against an installed engine:
//   g++ -std=c++20 softphone.cpp $(pkg-config --cflags --libs velmora)
#include <cstdio>
#include <memory>
#include <string>

#include "ZVME/ZVME.h"

namespace {

// Prints a failure; whether there was one.
bool Failed(const char* what, const ZVMEErrorPtr& error) {
    if (!error) {
        return false;
    }
    std::fprintf(stderr, "%s: error %lld %s\n", what, static_cast<long long>(error->code()),
                 error->description().c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string profile = argc > 1 ? argv[1] : "SoftphoneExample";
    // The program's main thread runs this queue; the engine's events and
    // views arrive on it.
    auto mainQueue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<ZVMEMediaEngine> engine = newZVMEMediaEngine(mainQueue);
    if (!engine) {
        std::fprintf(stderr, "the engine could not be made\n");
        return 1;
    }
    if (Failed("initialize", engine->initialize(profile))) {
        return 1;
    }
    std::printf("engine %s on profile %s\n", engine->version().c_str(),
                engine->applicationProfile().c_str());
    int status = 0;
    {
        std::shared_ptr<ZVMEEndpoint> endpoint = engine->endpoint();
        std::shared_ptr<ZVMECallLog> callLog = endpoint ? endpoint->callLog() : nullptr;
        if (!callLog) {
            std::fprintf(stderr, "no call log\n");
            status = 1;
        } else {
            std::printf("call log entries: %lld (missed %lld)\n",
                        static_cast<long long>(callLog->entries()),
                        static_cast<long long>(callLog->missedCalls()));
        }
        // Every other facade object goes before the root.
    }
    mainQueue->RunPending();
    if (Failed("terminate", engine->terminate())) {
        status = 1;
    }
    engine.reset();
    mainQueue->RunPending();
    std::printf("terminated\n");
    return status;
}
