// The call-statistics service with real clients on loopback: python3-websockets
// clients read the documents, curl is refused, ss shows what listens.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CallStatsSupport.h"
#include "LogCapture.h"
#include "PortSockets.h"
#include "WireCapture.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/MediaStreamType.h"
#include "zor/net/Certificate.h"

namespace stats::test {
namespace {

using namespace std::chrono_literals;
using zor::test::ReadWholeFile;
using zor::test::RunTool;
using zor::test::ShellQuote;

// The process's descriptor limit lowered to `soft` while it lives.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &m_old);
        rlimit lowered = m_old;
        lowered.rlim_cur = std::min(soft, m_old.rlim_max);
        m_ok = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_old); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    bool m_ok = false;
};

// Opens `count` connections that send nothing (its own descriptor limit
// raised to the hard one), waits until the server's closing of them has
// settled, writes what it saw to held.json, and closes them all at a line on
// its standard input (the server's process may have no descriptor left for
// anything else).
constexpr const char* kFloodScript = R"PY(
import json, os, resource, socket, sys, time
port, count, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
socks, failed = [], 0
begin = time.monotonic()
for i in range(count):
    try:
        socks.append(socket.create_connection(('127.0.0.1', port), timeout=5))
    except OSError:
        failed += 1
took = time.monotonic() - begin
for s in socks:
    s.setblocking(False)
def closed_ones():
    n = 0
    for s in socks:
        try:
            n += s.recv(1, socket.MSG_PEEK) == b''
        except BlockingIOError:
            pass
        except OSError:
            n += 1
    return n
closed, since = closed_ones(), time.monotonic()
while time.monotonic() - since < 0.5:
    time.sleep(0.1)
    now = closed_ones()
    if now != closed:
        closed, since = now, time.monotonic()
json.dump({'made': len(socks), 'failed': failed, 'closed': closed, 'seconds': took},
          open(out + '/held.json.tmp', 'w'))
os.rename(out + '/held.json.tmp', out + '/held.json')
sys.stdin.readline()
for s in socks:
    s.close()
)PY";

class CallStatsRealPeer : public CallStatsFixture {
protected:
    void SetUp() override {
        if (!zor::sip::test::HaveProgram(kPython) ||
            RunTool(std::string(kPython) + " -c 'import websockets'").status != 0) {
            GTEST_SKIP() << "python3-websockets is not installed";
        }
        CallStatsFixture::SetUp();
    }

    // The document a client stored, checked with jq.
    static std::string Jq(const std::string& filter, const std::string& file) {
        const auto result = RunTool("jq -r " + ShellQuote(filter) + " " + ShellQuote(file));
        EXPECT_EQ(result.status, 0) << filter << " on " << file;
        std::string out = result.output;
        while (!out.empty() && out.back() == '\n') {
            out.pop_back();
        }
        return out;
    }

    static bool WaitForLog(const zor::net::test::LogCapture& log, const std::string& line,
                           std::size_t count) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (log.Count(line) < count) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    // Python lines that connect to the service as `s` and send a valid
    // upgrade request with the token.
    std::string UpgradeRequest() const {
        return "s=socket.create_connection(('127.0.0.1'," + std::to_string(m_port) +
               "))\n"
               "s.sendall(b'GET / HTTP/1.1\\r\\nHost: x\\r\\nConnection: Upgrade\\r\\n"
               "Upgrade: websocket\\r\\nSec-WebSocket-Version: 13\\r\\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\\r\\nAuthorization: Bearer " +
               std::string(kToken) + "\\r\\n\\r\\n')\n";
    }

    // A client that sends a valid upgrade request and then nothing, reading
    // nothing; "raw-ready" holds its local port once the request is out.
    std::unique_ptr<zor::sip::test::PeerProcess> StartSilentClient() {
        const std::string raw = m_dir.Write(
            "raw.py", "import os,socket,sys,time\n" + UpgradeRequest() +
                          "open(sys.argv[1]+'.tmp','w').write(str(s.getsockname()[1]))\n"
                          "os.rename(sys.argv[1]+'.tmp',sys.argv[1])\n"
                          "time.sleep(20)\n");
        return std::make_unique<zor::sip::test::PeerProcess>(
            std::vector<std::string>{kPython, raw, m_dir.Path("raw-ready")}, 30, "", "");
    }

    // Updates until only `count` sessions are left (a dropped client's
    // session ends at the next write to it).
    bool UpdateUntilSessions(std::size_t count) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (Sessions() != count) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            Update();
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }

    // Three clients with the token, started together, until each has read
    // the document of one update; the time that took.
    std::chrono::steady_clock::duration ThreeClientsReadTheDocument() {
        const auto begin = std::chrono::steady_clock::now();
        std::vector<Client> clients;
        for (int i = 0; i < 3; ++i) {
            clients.push_back(StartClient("after-" + std::to_string(i), 1));
        }
        for (const Client& c : clients) {
            EXPECT_TRUE(WaitForFile(c.dir + "/ready", 20s)) << Failure(c);
        }
        const auto end = std::chrono::steady_clock::now() + 20s;
        const auto allGot = [&] {
            return std::all_of(clients.begin(), clients.end(), [](const Client& c) {
                return zor::test::ModeOf(c.dir + "/got-0") >= 0;
            });
        };
        while (!allGot() && std::chrono::steady_clock::now() < end) {
            Update();
            std::this_thread::sleep_for(20ms);
        }
        const auto took = std::chrono::steady_clock::now() - begin;
        EXPECT_TRUE(allGot());
        const std::string expected = Expected();
        for (const Client& c : clients) {
            EXPECT_EQ(c.process->Wait(30s), 0) << Failure(c);
            EXPECT_TRUE(ReadWholeFile(c.dir + "/msg-0") == expected) << c.dir;
        }
        return took;
    }

    // A TCP connection to the service that sends nothing; -1 on failure.
    int ConnectRaw() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // A curl upgrade request with the given extra fields; its response head.
    std::string Curl(const std::string& fields) {
        const std::string command =
            "curl -si --max-time 3 -H 'Connection: Upgrade' -H 'Upgrade: websocket' "
            "-H 'Sec-WebSocket-Version: 13' -H 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==' " +
            fields + " http://127.0.0.1:" + std::to_string(m_port) + "/";
        return RunTool(command, 10).output;
    }
};

// Two clients read three documents each, byte for byte the document of the
// call, parsed by jq; deflate offered and declined; nothing once the call is
// gone; a client's own close is logged with Beast's graceful-close reason.
TEST_F(CallStatsRealPeer, TwoClientsReadIdenticalDocumentsOfTheCall) {
    zor::net::test::LogCapture log("stats.service", zor::log::Priority::Debug);
    ASSERT_TRUE(Start(Options()));
    Client a = StartClient("a", 3);
    Client b = StartClient("b", 3);
    ASSERT_TRUE(WaitForFile(a.dir + "/ready")) << Failure(a);
    ASSERT_TRUE(WaitForFile(b.dir + "/ready")) << Failure(b);
    const std::string expected = Expected();
    for (int i = 0; i < 3; ++i) {
        Update();
        const std::string got = "/got-" + std::to_string(i);
        ASSERT_TRUE(WaitForFile(a.dir + got)) << Failure(a);
        ASSERT_TRUE(WaitForFile(b.dir + got)) << Failure(b);
        const std::string msg = "/msg-" + std::to_string(i);
        EXPECT_EQ(ReadWholeFile(a.dir + msg), expected);
        EXPECT_EQ(ReadWholeFile(b.dir + msg), ReadWholeFile(a.dir + msg));
    }
    EXPECT_EQ(Jq(".CallID", a.dir + "/msg-2"), "a84b4c76e66710@pc33.example.org");
    EXPECT_EQ(Jq(".SignalingInfo.RemoteSIPUserAgent", a.dir + "/msg-2"),
              "baresip v3.0.0 (x86_64/linux)");
    EXPECT_EQ(Jq(".RTPInfo.Audio.CurrentReceiving.Codec", a.dir + "/msg-2"), "opus");
    // The call has ended: the controller reports no call.
    Update(false);
    ASSERT_EQ(a.process->Wait(30s), 0) << Failure(a);
    ASSERT_EQ(b.process->Wait(30s), 0) << Failure(b);
    for (const Client* c : {&a, &b}) {
        const std::string info = c->dir + "/info.json";
        EXPECT_EQ(Jq(".extensions", info), "null") << "deflate must be declined";
        EXPECT_EQ(Jq(".server", info), "call-stats-service");
        EXPECT_EQ(Jq(".types | join(\",\")", info), "text,text,text");
        EXPECT_EQ(Jq(".extra", info), "false");
    }
    EXPECT_TRUE(WaitOnSessions(0));
    EXPECT_EQ(log.Count("on_session_closed: Session closed by reason - The WebSocket stream was "
                        "gracefully closed at both endpoints"),
              2u);
    EXPECT_EQ(log.Count("on_call_stats_updated: Call pointer is null. Nothing to do"), 1u);
}

// Binary in, binary out; text in, text out; nothing answered.
TEST_F(CallStatsRealPeer, MessagesFollowTheTypeTheClientLastSent) {
    zor::net::test::LogCapture log("stats.service");
    ASSERT_TRUE(Start(Options()));
    struct Case {
        const char* send;
        const char* type;
    };
    for (const Case c : {Case{"binary", "binary"}, Case{"text", "text"}}) {
        SCOPED_TRACE(c.send);
        log.Clear();
        Client client = StartClient(std::string("c-") + c.send, 2, c.send);
        ASSERT_TRUE(WaitForFile(client.dir + "/ready")) << Failure(client);
        // The service has read the client's message (its read completed).
        ASSERT_TRUE(WaitForLog(log, "on_read(): enter", 1));
        log.Clear();
        Update();
        ASSERT_TRUE(WaitForFile(client.dir + "/got-0")) << Failure(client);
        Update();
        ASSERT_EQ(client.process->Wait(30s), 0) << Failure(client);
        EXPECT_EQ(Jq(".types | join(\",\")", client.dir + "/info.json"),
                  std::string(c.type) + "," + c.type);
        EXPECT_EQ(ReadWholeFile(client.dir + "/msg-1"), Expected());
    }
}

// stop sends every open client a close frame without payload (1005 on the
// client's side) and returns at once.
TEST_F(CallStatsRealPeer, StopSendsAnEmptyCloseFrame) {
    ASSERT_TRUE(Start(Options()));
    Client client = StartClient("closed", 1, "none", "wait-close");
    ASSERT_TRUE(WaitForFile(client.dir + "/ready")) << Failure(client);
    Update();
    ASSERT_TRUE(WaitForFile(client.dir + "/got-0")) << Failure(client);
    std::chrono::steady_clock::duration took{};
    OnDispatcher([&] {
        const auto begin = std::chrono::steady_clock::now();
        m_service->stop();
        took = std::chrono::steady_clock::now() - begin;
        EXPECT_EQ(m_service->session_count(), 0u);
    });
    EXPECT_LT(took, 100ms) << "stop must not wait for the clients";
    ASSERT_EQ(client.process->Wait(30s), 0) << Failure(client);
    const std::string info = client.dir + "/info.json";
    EXPECT_EQ(Jq(".close_frame", info), "true");
    EXPECT_EQ(Jq(".close_code", info), "1005");
    // After stop a collection reaches nobody and nothing listens.
    Update();
    EXPECT_EQ(RunTool("ss -ltnH 'sport = :" + std::to_string(m_port) + "'").output, "");
}

// A client that reads but never answers the close frame: its connection is
// closed within the close time-out, and the last bytes it read are the bare
// close frame (FIN + close opcode, no payload).
TEST_F(CallStatsRealPeer, UnansweredCloseEndsWithinTheCloseLimit) {
    CallStatsOptions options = Options();
    options.timeouts.close = 300ms;
    ASSERT_TRUE(Start(options));
    const std::string raw =
        m_dir.Write("reader.py", "import os,socket,sys\n" + UpgradeRequest() +
                                     "data=b''\n"
                                     "while b'\\r\\n\\r\\n' not in data:\n"
                                     "    data+=s.recv(65536)\n"
                                     "open(sys.argv[1],'w').close()\n"
                                     "while True:\n"
                                     "    chunk=s.recv(65536)\n"
                                     "    if not chunk: break\n"
                                     "    data+=chunk\n"
                                     "open(sys.argv[2]+'.tmp','wb').write(data)\n"
                                     "os.rename(sys.argv[2]+'.tmp',sys.argv[2])\n");
    zor::sip::test::PeerProcess reader(
        {kPython, raw, m_dir.Path("reader-ready"), m_dir.Path("read")}, 30, "",
        m_dir.Path("reader.err"));
    ASSERT_TRUE(WaitForFile(m_dir.Path("reader-ready")));
    ASSERT_TRUE(WaitOnSessions(1));
    const auto stopped = std::chrono::steady_clock::now();
    OnDispatcher([&] { m_service->stop(); });
    ASSERT_TRUE(WaitForFile(m_dir.Path("read"), 10s));
    const auto took = std::chrono::steady_clock::now() - stopped;
    EXPECT_GE(took, 250ms) << "the client's close frame was waited for";
    EXPECT_LT(took, 3s);
    const std::string read = ReadWholeFile(m_dir.Path("read"));
    EXPECT_EQ(read.rfind("HTTP/1.1 101 ", 0), 0u) << read;
    EXPECT_EQ(read.substr(read.size() - 2), std::string("\x88\x00", 2));
}

// A client that stops reading while large documents keep coming: writes to
// it stay in flight while later updates are rendered. Once it reads again
// every message it gets is one whole document of an update, in update
// order, the last one the latest update's; those in between were replaced.
TEST_F(CallStatsRealPeer, SlowReaderGetsWholeDocumentsInOrderEndingWithTheLatest) {
    ASSERT_TRUE(Start(Options()));
    const std::string raw =
        m_dir.Write("slow.py", "import os,socket,sys,time\n" + UpgradeRequest() + R"PY(
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
out = sys.argv[1]
data = bytearray()
while b'\r\n\r\n' not in data:
    data += s.recv(65536)
del data[:data.index(b'\r\n\r\n') + 4]
open(out + '/ready', 'w').close()
while not os.path.exists(out + '/read'):
    time.sleep(0.01)
def need(n):
    global data
    while len(data) < n:
        chunk = s.recv(65536)
        if not chunk:
            sys.exit(0)
        data += chunk
i = 0
while True:
    need(2)
    op, n, h = data[0] & 15, data[1] & 127, 2
    if n == 126:
        need(4)
        n, h = int.from_bytes(data[2:4], 'big'), 4
    elif n == 127:
        need(10)
        n, h = int.from_bytes(data[2:10], 'big'), 10
    need(h + n)
    payload = bytes(data[h:h + n])
    del data[:h + n]
    if op == 8:
        break
    open('%s/msg-%d.tmp' % (out, i), 'wb').write(payload)
    os.rename('%s/msg-%d.tmp' % (out, i), '%s/msg-%d' % (out, i))
    i += 1
)PY");
    const std::string out = m_dir.MakeDirectory("slow");
    zor::sip::test::PeerProcess reader({kPython, raw, out}, 60, "", m_dir.Path("slow.err"));
    ASSERT_TRUE(WaitForFile(out + "/ready")) << ReadWholeFile(m_dir.Path("slow.err"));
    ASSERT_TRUE(WaitOnSessions(1));
    // Far more than the kernel buffers hold; each document differs from the
    // one before in nearly every byte.
    constexpr int kUpdates = 40;
    std::vector<std::string> sent;
    for (int k = 0; k < kUpdates; ++k) {
        OnDispatcher([&] {
            const auto& info = m_call->GetCallInfoPtr();
            info->remoteDisplayName = std::string(300 * 1024, static_cast<char>('a' + k % 26));
            info->rtpInfo->row(zor::medialib::MEDIA_STREAM_AUDIO)
                .front()
                ->totalReceiving->packets += 1000;
            info->mediaInfo->micAudioLevel = 0.01 * k;
        });
        sent.push_back(Expected());
        Update();
    }
    m_dir.Write("slow/read", "");
    // The client reads on until the latest document has come.
    std::vector<std::string> got;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while ((got.empty() || got.back() != sent.back()) && std::chrono::steady_clock::now() < end) {
        const std::string next = out + "/msg-" + std::to_string(got.size());
        if (zor::test::ModeOf(next) >= 0) {
            got.push_back(ReadWholeFile(next));
        } else {
            std::this_thread::sleep_for(10ms);
        }
    }
    OnDispatcher([&] { m_service->stop(); });
    EXPECT_EQ(reader.Wait(30s), 0) << ReadWholeFile(m_dir.Path("slow.err"));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), sent.back()) << "the latest update's document comes last";
    EXPECT_LT(got.size(), sent.size()) << "no write was ever held up: the case is not shown";
    std::size_t next = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const auto it =
            std::find(sent.begin() + static_cast<std::ptrdiff_t>(next), sent.end(), got[i]);
        ASSERT_NE(it, sent.end()) << "message " << i << " (" << got[i].size()
                                  << " bytes) is no document of a later update";
        next = static_cast<std::size_t>(it - sent.begin()) + 1;
    }
}

// curl's upgrade requests: refused with 401 without or with a wrong token,
// 403 with a foreign Origin, each with "Server: call-stats-service" and no
// body; an allowed Origin with the token is switched.
TEST_F(CallStatsRealPeer, CurlIsRefusedWithoutTheTokenOrFromAForeignOrigin) {
    CallStatsOptions options = Options();
    options.allowedOrigins = {"http://localhost:8080"};
    ASSERT_TRUE(Start(options));
    const std::string bearer = std::string("-H 'Authorization: Bearer ") + kToken + "'";
    struct Case {
        std::string name;
        std::string fields;
        std::string status;
    };
    const Case cases[] = {
        {"no token", "", "HTTP/1.1 401 Unauthorized"},
        {"wrong token", "-H 'Authorization: Bearer " + std::string(64, '0') + "'",
         "HTTP/1.1 401 Unauthorized"},
        {"other scheme", std::string("-H 'Authorization: Basic ") + kToken + "'",
         "HTTP/1.1 401 Unauthorized"},
        {"foreign origin", bearer + " -H 'Origin: http://example.com'", "HTTP/1.1 403 Forbidden"},
        {"allowed origin", bearer + " -H 'Origin: http://localhost:8080'",
         "HTTP/1.1 101 Switching Protocols"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string head = Curl(c.fields);
        EXPECT_EQ(head.rfind(c.status, 0), 0u) << head;
        EXPECT_NE(head.find("Server: call-stats-service\r\n"), std::string::npos) << head;
        if (c.status.find("101") == std::string::npos) {
            EXPECT_NE(head.find("Content-Length: 0\r\n"), std::string::npos) << head;
            EXPECT_EQ(head.substr(head.find("\r\n\r\n") + 4), "") << "a refusal sends nothing";
        }
    }
    // A plain request with the token is no upgrade: refused by the library,
    // still naming the server.
    const std::string plain = RunTool("curl -si --max-time 3 " + bearer +
                                          " http://127.0.0.1:" + std::to_string(m_port) + "/",
                                      10)
                                  .output;
    EXPECT_EQ(plain.rfind("HTTP/1.1 4", 0), 0u) << plain;
    EXPECT_NE(plain.find("Server: call-stats-service\r\n"), std::string::npos) << plain;
}

// Whatever address the endpoint has, only loopback listens.
TEST_F(CallStatsRealPeer, ListensOnLoopbackOnly) {
    struct Case {
        const char* address;
        const char* listening;
    };
    for (const Case c : {Case{"198.18.0.1", "127.0.0.1:"}, Case{"2001:db8::5", "[::1]:"}}) {
        SCOPED_TRACE(c.address);
        ASSERT_TRUE(Start(Options(), c.address));
        const std::string port = std::to_string(m_port);
        const auto ss = RunTool("ss -ltnH 'sport = :" + port + "' | awk '{print $4}'");
        EXPECT_EQ(ss.output, std::string(c.listening) + port + "\n");
        OnDispatcher([&] {
            m_service->stop();
            m_service.reset();
        });
    }
}

// A connection that sends no upgrade request (over wss: not even its TLS
// hello) is dropped at the handshake limit with the "on_accept" error line
// of the time-out, and the service forgets it.
TEST_F(CallStatsRealPeer, SilentConnectionIsDroppedAtTheHandshakeLimit) {
    std::string certificate;
    std::string key;
    ASSERT_TRUE(zor::net::Certificate::GenerateCertificateAndPrivateKeyStrings(
        certificate, key, zor::net::Certificate::HashSHA256));
    const auto identity = std::make_shared<zor::net::Certificate>(certificate, key);
    for (const bool wss : {false, true}) {
        SCOPED_TRACE(wss ? "wss" : "ws");
        zor::net::test::LogCapture log("stats.service", zor::log::Priority::Debug);
        CallStatsOptions options = Options();
        options.timeouts.handshake = 300ms;
        if (wss) {
            options.tls = CallStatsOptions::ServerTls(*identity);
            ASSERT_NE(options.tls, nullptr);
        }
        ASSERT_TRUE(Start(options));
        const auto begin = std::chrono::steady_clock::now();
        const auto result =
            RunTool(std::string(kPython) +
                        " -c 'import socket,sys; s=socket.create_connection((\"127.0.0.1\"," +
                        std::to_string(m_port) +
                        ")); s.settimeout(10); sys.stdout.write(repr(s.recv(10)))'",
                    20);
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, "b''") << "dropped without a response";
        EXPECT_TRUE(WaitOnSessions(0));
        EXPECT_EQ(log.Count("on_accept: The socket was closed due to a timeout"), 1u);
        OnDispatcher([&] {
            m_service->stop();
            m_service.reset();
        });
    }
}

// An open client that neither sends nor answers pings is dropped at the
// idle limit; the next update's write to it ends its session. One that
// answers stays.
TEST_F(CallStatsRealPeer, IdleClientIsDroppedAndAnsweringOneStays) {
    CallStatsOptions options = Options();
    options.timeouts.idle = 600ms;
    ASSERT_TRUE(Start(options));
    // websockets answers pings while it waits in recv.
    Client answering = StartClient("answering", 1, "none", "drain");
    ASSERT_TRUE(WaitForFile(answering.dir + "/ready")) << Failure(answering);
    // A raw client: a valid upgrade, then silence, reading nothing.
    const auto silent = StartSilentClient();
    ASSERT_TRUE(WaitForFile(m_dir.Path("raw-ready")));
    EXPECT_TRUE(WaitOnSessions(2));
    EXPECT_TRUE(UpdateUntilSessions(1))
        << "the silent client's session must end, the answering one stay";
    OnDispatcher([&] { m_service->stop(); });
    ASSERT_EQ(answering.process->Wait(30s), 0) << Failure(answering);
    EXPECT_EQ(Jq(".close_code", answering.dir + "/info.json"), "1005");
    EXPECT_GE(std::stoi(Jq(".drained", answering.dir + "/info.json")), 1);
}

// The opt-in serves wss only, with the endpoint's own certificate and key
// (made as the endpoint makes them): the client sees exactly that
// certificate; a plain ws client gets nowhere.
TEST_F(CallStatsRealPeer, NetworkOptInServesWssOnly) {
    std::string certificate;
    std::string key;
    ASSERT_TRUE(zor::net::Certificate::GenerateCertificateAndPrivateKeyStrings(
        certificate, key, zor::net::Certificate::HashSHA256));
    const auto identity = std::make_shared<zor::net::Certificate>(certificate, key);
    auto networking = zor::base::SettingsIO::CreateFileSettingsIO(m_dir.Path("settings.conf"))
                          .CreateSubkeySettingsIO("Networking");
    long error = 0;
    ASSERT_TRUE(networking.WriteBoolean("CallStatsListenOnNetwork", true, error));
    CallStatsOptions options =
        CallStatsOptions::FromNetworkingSettings(networking, kToken, identity);
    ASSERT_TRUE(options.listenOnNetwork);
    ASSERT_NE(options.tls, nullptr);
    const std::string certificateFile = m_dir.Write("endpoint.pem", certificate);
    ASSERT_TRUE(Start(options, "127.0.0.1"));
    Client secure = StartClient("wss", 1, "none", "quiet", kToken, "wss", certificateFile);
    ASSERT_TRUE(WaitForFile(secure.dir + "/ready")) << Failure(secure);
    Update();
    ASSERT_EQ(secure.process->Wait(30s), 0) << Failure(secure);
    EXPECT_EQ(ReadWholeFile(secure.dir + "/msg-0"), Expected());
    EXPECT_EQ(Jq(".server", secure.dir + "/info.json"), "call-stats-service");
    const auto fingerprint = [](const std::string& file) {
        const auto result =
            RunTool("openssl x509 -noout -fingerprint -sha256 -in " + ShellQuote(file));
        EXPECT_EQ(result.status, 0) << file;
        return result.output;
    };
    EXPECT_NE(fingerprint(certificateFile), "");
    EXPECT_EQ(fingerprint(secure.dir + "/served.pem"), fingerprint(certificateFile));
    Client plain = StartClient("plain", 1);
    EXPECT_NE(plain.process->Wait(30s), 0);
    EXPECT_EQ(zor::test::ModeOf(plain.dir + "/ready"), -1);
}

// With short time-outs tshark on lo shows the service's pings and the
// answering client's pongs; the silent client, pinged once and never
// answering, is dropped without a close frame.
TEST_F(CallStatsRealPeer, TsharkShowsPingsAndTheSilentClientDropped) {
    if (!endpoint::test::WireCapture::Available()) {
        GTEST_SKIP() << "tshark is not installed";
    }
    CallStatsOptions options = Options();
    options.timeouts.idle = 1s;
    ASSERT_TRUE(Start(options));
    const std::string port = std::to_string(m_port);
    endpoint::test::WireCapture wire(m_dir, "tcp port " + port);
    ASSERT_TRUE(wire.Seen(1)) << "the capture did not start";
    Client answering = StartClient("answering", 0, "none", "drain");
    ASSERT_TRUE(WaitForFile(answering.dir + "/ready")) << Failure(answering);
    const auto silent = StartSilentClient();
    ASSERT_TRUE(WaitForFile(m_dir.Path("raw-ready")));
    const std::string silentPort = ReadWholeFile(m_dir.Path("raw-ready"));
    ASSERT_TRUE(WaitOnSessions(2));
    ASSERT_TRUE(UpdateUntilSessions(1));
    // Long enough for the answering client's next pings.
    std::this_thread::sleep_for(1500ms);
    OnDispatcher([&] { m_service->stop(); });
    ASSERT_EQ(answering.process->Wait(30s), 0) << Failure(answering);
    ASSERT_TRUE(wire.Seen(2)) << "the capture did not catch up";

    const std::string decode = "-d tcp.port==" + port + ",http";
    const auto ports = [&](const std::string& filter, const char* field) {
        std::map<std::string, int> counts;
        for (const auto& row : wire.Fields(filter, {field}, decode)) {
            ++counts[row.at(0)];
        }
        return counts;
    };
    auto pings = ports("websocket.opcode == 9 && tcp.srcport == " + port, "tcp.dstport");
    auto pongs = ports("websocket.opcode == 10 && tcp.dstport == " + port, "tcp.srcport");
    auto closes = ports("websocket.opcode == 8 && tcp.srcport == " + port, "tcp.dstport");
    auto fins = ports("tcp.flags.fin == 1 && tcp.srcport == " + port, "tcp.dstport");
    EXPECT_EQ(pings[silentPort], 1) << "one ping, then the drop";
    EXPECT_EQ(pongs[silentPort], 0);
    EXPECT_EQ(closes[silentPort], 0) << "a silent client is dropped, not closed";
    EXPECT_GE(fins[silentPort], 1);
    pings.erase(silentPort);
    ASSERT_EQ(pings.size(), 1u) << "pings to the answering client";
    const std::string answeringPort = pings.begin()->first;
    EXPECT_GE(pings[answeringPort], 2);
    EXPECT_GE(pongs[answeringPort], 2);
    EXPECT_EQ(closes[answeringPort], 1) << "stop's close frame";
}

// The engine at 1,024 descriptors and 1,100 connections that send nothing:
// no more are served at once than the limit, the rest are closed at once,
// no descriptor shortage comes of it; once the flood's connections close,
// three clients with the token read their documents.
TEST_F(CallStatsRealPeer, AFloodOfSilentConnectionsLeavesRoomForClients) {
    zor::net::test::LogCapture log("stats.service", zor::log::Priority::Debug);
    DescriptorLimit limit(1024);
    ASSERT_TRUE(limit.ok());
    ASSERT_TRUE(Start(Options()));
    constexpr int kFlood = 1100;
    const std::string out = m_dir.MakeDirectory("flood");
    zor::sip::test::PeerProcess flood({kPython, m_dir.Write("flood.py", kFloodScript),
                                       std::to_string(m_port), std::to_string(kFlood), out},
                                      120, "", m_dir.Path("flood.err"), true);
    // Nothing here may need a descriptor while the flood is held.
    const bool held = WaitForFile(out + "/held.json", 60s);
    const std::size_t sessions = Sessions();
    const std::size_t shortages = log.Count("Too many open files");
    flood.Send("release");
    EXPECT_EQ(flood.Wait(30s), 0);
    EXPECT_TRUE(WaitOnSessions(0)) << "the flood's connections end with it";
    ASSERT_TRUE(held) << ReadWholeFile(m_dir.Path("flood.err"));
    const std::string rows = out + "/held.json";
    const int made = std::stoi(Jq(".made", rows));
    const int closed = std::stoi(Jq(".closed", rows));
    const auto took = ThreeClientsReadTheDocument();
    std::printf(
        "flood: %d connections made in %s s, %zu served, %d closed at once, %zu descriptor "
        "errors logged; three clients read their documents in %lld ms\n",
        made, Jq(".seconds", rows).c_str(), sessions, closed, shortages,
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_EQ(made, kFlood);
    EXPECT_LE(sessions, Options().maxConnections);
    EXPECT_EQ(closed + static_cast<int>(sessions), made);
    EXPECT_EQ(shortages, 0u);
    EXPECT_LT(took, 10s);
}

// Accepting fails as in a descriptor shortage (the connection stays queued)
// for a while: the failure is logged once, accepting resumes when it ends,
// and the queued client and three with the token are served.
TEST_F(CallStatsRealPeer, AcceptingResumesAfterAcceptErrors) {
    zor::net::test::LogCapture log("stats.service", zor::log::Priority::Debug);
    bool running = false;
    OnDispatcher([&] {
        m_service = std::make_shared<CallStatsService>(*m_dispatcher, Options());
        m_service->SetAcceptErrorForTest(EMFILE);
        running = m_service->run(m_handler.get(), "127.0.0.1", 0);
        m_port = m_service->local_port();
    });
    ASSERT_TRUE(running);
    const int early = ConnectRaw();
    ASSERT_GE(early, 0);
    ASSERT_TRUE(WaitForLog(log, "Too many open files", 1));
    // Long enough for several retries, each failing again.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(Sessions(), 0u);
    OnDispatcher([&] { m_service->SetAcceptErrorForTest(0); });
    EXPECT_TRUE(WaitOnSessions(1)) << "the queued connection is served";
    const auto took = ThreeClientsReadTheDocument();
    ::close(early);
    const std::size_t failures = log.Count("Too many open files");
    std::printf("accept errors: %zu logged; three clients read their documents in %lld ms\n",
                failures,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_EQ(failures, 1u) << "logged once for the run of failures";
    EXPECT_LT(took, 10s);
}

// A program the process starts while a client is connected holds neither
// the listening socket nor the client's: a closed connection is closed.
TEST_F(CallStatsRealPeer, StartedProgramsHoldNoneOfTheServicesSockets) {
    ASSERT_TRUE(Start(Options()));
    const int client = ConnectRaw();
    ASSERT_GE(client, 0);
    ASSERT_TRUE(WaitOnSessions(1));
    const auto sockets = zor::net::test::InheritedPortSockets(m_port);
    EXPECT_EQ(sockets.open, 2u) << "the listener and the accepted connection";
    EXPECT_EQ(sockets.inherited, 0u);
    ::close(client);
}

// Open connections that neither send nor answer pings, dropped at the idle
// limit while no call is current, give their places back at the drop: a
// client that comes before the next update is served.
TEST_F(CallStatsRealPeer, ConnectionsDroppedAtTheIdleLimitFreeTheirPlaces) {
    CallStatsOptions options = Options();
    options.timeouts.idle = 600ms;
    options.maxConnections = 2;
    ASSERT_TRUE(Start(options));
    std::vector<std::unique_ptr<zor::sip::test::PeerProcess>> silent;
    for (int i = 0; i < 2; ++i) {
        ::unlink(m_dir.Path("raw-ready").c_str());
        silent.push_back(StartSilentClient());
        ASSERT_TRUE(WaitForFile(m_dir.Path("raw-ready")));
    }
    ASSERT_TRUE(WaitOnSessions(2));
    // The server's ends of both connections leave ESTABLISHED at the drop.
    const std::string established =
        "ss -tnH state established 'sport = :" + std::to_string(m_port) + "'";
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (RunTool(established).output != "" && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(RunTool(established).output, "");
    EXPECT_EQ(Sessions(), 2u) << "no write has ended them yet";
    Client client = StartClient("after-drop", 1);
    ASSERT_TRUE(WaitForFile(client.dir + "/ready")) << Failure(client);
    Update();
    ASSERT_EQ(client.process->Wait(30s), 0) << Failure(client);
    EXPECT_EQ(ReadWholeFile(client.dir + "/msg-0"), Expected());
}

}  // namespace
}  // namespace stats::test
