#pragma once

// The call-statistics service on a "DefDisp" of its own, fed by a media
// session controller whose statistics signal the test raises with a test
// call holding the sample record; python3-websockets clients and curl as its
// peers.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CallStatsSampleCall.h"
#include "MediaEngineLib/HardwareHandler.h"
#include "PeerProcess.h"
#include "TestCall.h"
#include "TestEndpoint.h"
#include "TestFiles.h"
#include "stats/CallStatsSerializer.h"
#include "stats/CallStatsService.h"
#include "zor/base/SettingsIO.h"
#include "zor/base/json/Value.h"
#include "zor/net/IOChannelDispatcher.h"

namespace stats::test {

// A client: connects with the token (offering per-message deflate, as the
// library does by default), optionally sends one message, writes "ready",
// stores each message it receives as msg-<i> (and got-<i> after it), then
// either waits for the server's close ("wait-close"), reads on until it
// ("drain"), reads on, storing further messages the same way, until a file
// "stop" appears in its folder ("until-stop"), or checks for a quiet second
// and closes itself. Its findings go to info.json; over wss, the certificate
// the server presented goes to served.pem.
inline constexpr const char* kClientScript = R"PY(
import asyncio, json, os, ssl, sys, websockets

url, token, count, out, send, after = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5], sys.argv[6]
cafile = sys.argv[7] if len(sys.argv) > 7 else ""

async def main():
    headers = {"Authorization": "Bearer " + token} if token != "-" else {}
    context = None
    if url.startswith("wss:"):
        context = ssl.create_default_context(cafile=cafile)
        context.check_hostname = False
    info = {}
    async with websockets.connect(url, extra_headers=headers, compression="deflate",
                                  ping_interval=None, max_size=None, open_timeout=10,
                                  ssl=context) as ws:
        info["extensions"] = ws.response_headers.get("Sec-WebSocket-Extensions")
        info["server"] = ws.response_headers.get("Server")
        if context is not None:
            served = ws.transport.get_extra_info("ssl_object").getpeercert(True)
            open(out + "/served.pem", "w").write(ssl.DER_cert_to_PEM_cert(served))
        if send == "binary":
            await ws.send(b"\x01\x02")
        elif send == "text":
            await ws.send("hello")
        open(out + "/ready", "w").close()
        types = []
        for i in range(count):
            m = await asyncio.wait_for(ws.recv(), 60)
            types.append("binary" if isinstance(m, bytes) else "text")
            open(out + "/msg-%d" % i, "wb").write(m if isinstance(m, bytes) else m.encode())
            open(out + "/got-%d" % i, "w").close()
        info["types"] = types
        if after == "drain":
            info["drained"] = 0
            try:
                while True:
                    await asyncio.wait_for(ws.recv(), 30)
                    info["drained"] += 1
            except websockets.ConnectionClosed as e:
                info["close_code"] = e.rcvd.code if e.rcvd is not None else None
        elif after == "until-stop":
            i = count
            while not os.path.exists(out + "/stop"):
                try:
                    m = await asyncio.wait_for(ws.recv(), 0.2)
                except asyncio.TimeoutError:
                    continue
                types.append("binary" if isinstance(m, bytes) else "text")
                open(out + "/msg-%d" % i, "wb").write(m if isinstance(m, bytes) else m.encode())
                open(out + "/got-%d" % i, "w").close()
                i += 1
            info["received"] = i
        elif after == "wait-close":
            try:
                await asyncio.wait_for(ws.recv(), 30)
                info["extra"] = True
            except websockets.ConnectionClosed as e:
                info["close_frame"] = e.rcvd is not None
                info["close_code"] = e.rcvd.code if e.rcvd is not None else None
        else:
            try:
                await asyncio.wait_for(ws.recv(), 1.5)
                info["extra"] = True
            except asyncio.TimeoutError:
                info["extra"] = False
    json.dump(info, open(out + "/info.json", "w"))

asyncio.run(main())
)PY";

// Debian's interpreter, where python3-websockets is installed.
inline constexpr const char* kPython = "/usr/bin/python3";

inline bool WaitForFile(const std::string& path,
                        std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (zor::test::ModeOf(path) >= 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Starts kClientScript against `url` with the token ("-" for none), writing
// into `dir` (which must exist), bounded to 90 s.
inline std::unique_ptr<zor::sip::test::PeerProcess> StartStatsClient(
    const zor::test::TempDir& scripts, const std::string& dir, const std::string& url,
    const std::string& token, int count, const std::string& send = "none",
    const std::string& after = "quiet", const std::string& cafile = "") {
    // Written once: writing it again truncates it under a client still
    // starting, which then runs an empty script.
    std::string script = scripts.Path("client.py");
    if (zor::test::ModeOf(script) < 0) {
        script = scripts.Write("client.py", kClientScript);
    }
    std::vector<std::string> argv = {kPython, script, url, token, std::to_string(count),
                                     dir,     send,   after};
    if (!cafile.empty()) {
        argv.push_back(cafile);
    }
    return std::make_unique<zor::sip::test::PeerProcess>(argv, 90, dir + "/stdout",
                                                         dir + "/stderr");
}

class CallStatsFixture : public ::testing::Test {
protected:
    static constexpr const char* kToken =
        "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

    void SetUp() override {
        OnDispatcher([&] {
            m_handler = std::make_unique<HardwareHandler>(
                "test.stats.handler", zor::base::SettingsIO::CreateDummySettingsIO("hw"));
            m_endpoint = std::make_unique<endpoint::test::TestEndpoint>(
                "stats", zor::base::SettingsIO::CreateDummySettingsIO("stats"));
            m_call = std::make_shared<endpoint::test::TestCall>(
                *m_endpoint, "a84b4c76e66710@pc33.example.org", zor::sip::SIP_STANDARD);
            MakeSampleCall()->CopyTo(*m_call->GetCallInfoPtr());
        });
    }

    void TearDown() override {
        OnDispatcher([&] {
            if (m_service) {
                m_service->stop();
            }
            m_service.reset();
            m_call.reset();
            m_endpoint.reset();
            m_handler.reset();
        });
    }

    static CallStatsOptions Options() {
        CallStatsOptions options;
        options.token = kToken;
        return options;
    }

    bool Start(CallStatsOptions options, const std::string& address = "127.0.0.1",
               unsigned port = 0) {
        bool ok = false;
        OnDispatcher([&] {
            m_service = std::make_shared<CallStatsService>(*m_dispatcher, std::move(options));
            ok = m_service->run(m_handler.get(), address, port);
            m_port = m_service->local_port();
        });
        return ok;
    }

    // One statistics collection, with the test call or with none.
    void Update(bool withCall = true) {
        OnDispatcher([&] { m_handler->statistics_collected(withCall ? m_call.get() : nullptr); });
    }

    std::string Expected() {
        std::string text;
        OnDispatcher([&] {
            zor::base::json::Object document;
            CallStatsSerializer::serialize(m_call->GetCallInfoPtr(), document);
            text = CallStatsSerializer::to_string(document);
        });
        return text;
    }

    std::size_t Sessions() {
        std::size_t n = 0;
        OnDispatcher([&] { n = m_service ? m_service->session_count() : 0; });
        return n;
    }

    bool WaitOnSessions(std::size_t count,
                        std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (Sessions() != count) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // A python3-websockets client writing into its own folder under the
    // test's directory.
    struct Client {
        std::string dir;
        std::unique_ptr<zor::sip::test::PeerProcess> process;
    };
    Client StartClient(const std::string& name, int count, const std::string& send = "none",
                       const std::string& after = "quiet", const std::string& token = kToken,
                       const std::string& scheme = "ws", const std::string& cafile = "") {
        Client client;
        client.dir = m_dir.MakeDirectory(name);
        client.process = StartStatsClient(
            m_dir, client.dir, scheme + "://127.0.0.1:" + std::to_string(m_port) + "/", token,
            count, send, after, cafile);
        return client;
    }
    static std::string Failure(const Client& client) {
        return zor::test::ReadWholeFile(client.dir + "/stderr");
    }

    void OnDispatcher(const std::function<void()>& work) { m_dispatcher->SyncCall(work); }

    zor::test::TempDir m_dir;
    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher =
        zor::net::IOChannelDispatcher::Create("DefDisp", zor::base::Thread::Normal);
    std::unique_ptr<HardwareHandler> m_handler;
    std::unique_ptr<endpoint::test::TestEndpoint> m_endpoint;
    std::shared_ptr<endpoint::test::TestCall> m_call;
    std::shared_ptr<CallStatsService> m_service;
    unsigned short m_port = 0;
};

}  // namespace stats::test
