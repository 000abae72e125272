// bfcp_peer: a BFCP floor server or floor client built on libre, for tests
// (never installed). UDP runs over libre's BFCP connection (its client
// transactions, retransmissions and cached replies); TCP, which libre's BFCP
// lacks, runs libre's bfcp_msg_encode/bfcp_msg_decode over a plain socket,
// reassembling by the header's length.
//
// Usage:
//   bfcp_peer --role server|client --transport udp|tcp [--port P] [--remote A:P]
//             [--conf C] [--user U] [--floor F] [--version 1|2] [--timeout S]
//             [--answer none|pending|granted|denied] [--nesting overall|rfc]
//             [--floor-status-ack PRIM] [--frs-ack PRIM] [--no-hello-ack]
//             [--setup active|passive] [--address A]
//   It binds A (default 127.0.0.1, IPv4); --port 0 (the default) picks a free
//   port. Without --remote the UDP peer answers the first sender; the TCP
//   active side connects on `connect A:P`. --setup defaults to active for the
//   client, passive for the server. --answer answers each FLOOR-REQUEST at
//   once. --nesting overall puts FLOOR-REQUEST-STATUS inside
//   OVERALL-REQUEST-STATUS; rfc puts it directly inside
//   FLOOR-REQUEST-INFORMATION. A received FLOOR-STATUS that is no response is
//   acknowledged with --floor-status-ack (default 15; 0: never), a
//   FLOOR-REQUEST-STATUS that is no response with --frs-ack (default 14, UDP
//   only; 0: never), a HELLO with HELLO-ACK. The process ends on stdin EOF,
//   `quit`, SIGTERM or after --timeout seconds (default 60).
//
// Commands on stdin, one a line:
//   hello | request | query          HELLO, FLOOR-REQUEST, FLOOR-QUERY (FLOOR-ID)
//   release [FRID]                   FLOOR-RELEASE; default: the last FRID seen
//   pending|grant|deny|revoke [FRID] FLOOR-REQUEST-STATUS: the answer to the
//                                    unanswered FLOOR-REQUEST, else a request
//   status STATUS [FRID]             FLOOR-STATUS (STATUS: a number or
//                                    granted, released, revoked, pending, ...)
//   remote A:P | connect [A:P]       set the UDP remote / connect over TCP
//   drop-next                        the next received message is dropped
//   send-raw HEX                     sends the octets as they are
//   split N                          TCP: the next message goes out in writes
//                                    of N octets, 50 ms apart
//   coalesce [K]                     TCP: the next K (2) messages in one write
//   quit
//
// Output on stdout, one line per event, fields `key=value` split by spaces:
//   ready role=R transport=T port=P       (an active TCP side: port=0 until
//                                          tcp-connected gives local=)
//   send|recv|drop ver=V r=R prim=N tid=T conf=C user=U len=L attrs=A hex=H
//       [copy=K]   (send: K-th time these octets went out, from 2 on)
//       [resp=1]   (recv: the message answers one of our transactions)
//     A is "-" or a comma list of attributes `TYPE[m]=VALUE[{A}]`: TYPE the
//     attribute number, m when the mandatory bit is set, VALUE decimal (IDs,
//     group heads, priority), STATUS/QPOS for REQUEST-STATUS, CODE[/HEX] for
//     ERROR-CODE, dot-separated numbers for the SUPPORTED lists, strings with
//     every octet outside [A-Za-z0-9._-] written as %XX; {A} holds a group's
//     attributes. Unknown mandatory types follow as `unknown=T.T`.
//   bad dir=recv|send len=L hex=H         octets that do not decode
//   assigned frid=F tid=T                 a FLOOR-REQUEST got its floor request ID
//   duplicate tid=T                       a repeat of the unanswered FLOOR-REQUEST
//   txn tid=T prim=N result=ok reply=N    a transaction of ours completed
//   txn tid=T prim=N result=timeout|error err=E
//   tcp-connected peer=A:P local=P | tcp-closed | error TEXT
//   armed drop-next                       the drop-next command was taken
//   exit reason=eof|quit|timeout|signal

// libre's headers need <stdint.h> first, and define true/false as macros
// unless told the compiler has stdbool.
#include <stdint.h>

#define HAVE_STDBOOL_H 1
#include <re.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Options {
    bool server = false;
    bool tcp = false;
    bool active = false;
    bool setupGiven = false;
    uint16_t port = 0;
    std::string address = "127.0.0.1";
    std::string remote;
    uint32_t conf = 1;
    uint16_t user = 1;
    uint16_t floor = 1;
    uint8_t version = 1;
    int timeout = 60;
    int answer = 0;  // request status sent at once, 0: none
    bool rfcNesting = false;
    int floorStatusAck = 15;
    int frsAck = 14;
    bool helloAck = true;
};

Options g_opt;
struct bfcp_conn* g_bc = nullptr;
struct udp_helper* g_uh = nullptr;
struct sa g_remote;
bool g_haveRemote = false;
int g_listenFd = -1;
int g_connFd = -1;
Bytes g_tcpIn;
bool g_dropNext = false;
std::string g_stdinBuf;
struct tmr g_exitTmr;
struct tmr g_splitTmr;
std::deque<Bytes> g_splitQueue;
size_t g_splitSize = 0;
int g_coalesce = 0;
Bytes g_coalesceBuf;
std::map<Bytes, int> g_sentCount;
uint16_t g_tcpTid = 0;
std::map<uint16_t, int> g_tcpOutstanding;  // tid -> primitive, TCP only
uint16_t g_nextFrid = 1;
uint16_t g_lastFrid = 0;
struct bfcp_msg* g_pendingRequest = nullptr;  // unanswered FLOOR-REQUEST
uint16_t g_pendingFrid = 0;

enum bfcp_prim g_prims[] = {BFCP_FLOOR_REQUEST,
                            BFCP_FLOOR_RELEASE,
                            BFCP_FLOOR_REQUEST_QUERY,
                            BFCP_FLOOR_REQUEST_STATUS,
                            BFCP_USER_QUERY,
                            BFCP_USER_STATUS,
                            BFCP_FLOOR_QUERY,
                            BFCP_FLOOR_STATUS,
                            BFCP_CHAIR_ACTION,
                            BFCP_CHAIR_ACTION_ACK,
                            BFCP_HELLO,
                            BFCP_HELLO_ACK,
                            BFCP_ERROR,
                            BFCP_FLOOR_REQ_STATUS_ACK,
                            BFCP_FLOOR_STATUS_ACK,
                            BFCP_GOODBYE,
                            BFCP_GOODBYE_ACK};
enum bfcp_attrib g_attrs[18];

void Out(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string Hex(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    s.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

bool FromHex(const std::string& text, Bytes& out) {
    std::string h;
    for (char c : text) {
        if (c != ' ' && c != ':') {
            h += c;
        }
    }
    if (h.size() % 2 != 0) {
        return false;
    }
    out.clear();
    for (size_t i = 0; i < h.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = h.substr(i, 2);
        const long v = std::strtol(pair.c_str(), &end, 16);
        if (end != pair.c_str() + 2) {
            return false;
        }
        out.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

std::string Escape(const char* s) {
    std::string r;
    for (; s && *s; ++s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '.' || c == '_' || c == '-') {
            r += static_cast<char>(c);
        } else {
            char b[4];
            std::snprintf(b, sizeof b, "%%%02X", c);
            r += b;
        }
    }
    return r;
}

void FormatAttrs(std::ostringstream& o, const struct list* attrs) {
    bool first = true;
    for (struct le* le = list_head(attrs); le; le = le->next) {
        const auto* a = static_cast<const struct bfcp_attr*>(le->data);
        if (!first) {
            o << ',';
        }
        first = false;
        o << static_cast<int>(a->type) << (a->mand ? "m" : "") << '=';
        switch (a->type) {
            case BFCP_REQUEST_STATUS:
                o << static_cast<int>(a->v.reqstatus.status) << '/'
                  << static_cast<int>(a->v.reqstatus.qpos);
                break;
            case BFCP_PRIORITY:
                o << static_cast<int>(a->v.priority);
                break;
            case BFCP_ERROR_CODE:
                o << static_cast<int>(a->v.errcode.code);
                if (a->v.errcode.details && a->v.errcode.len) {
                    o << '/' << Hex(a->v.errcode.details, a->v.errcode.len);
                }
                break;
            case BFCP_ERROR_INFO:
            case BFCP_PART_PROV_INFO:
            case BFCP_STATUS_INFO:
            case BFCP_USER_DISP_NAME:
            case BFCP_USER_URI:
                o << Escape(a->v.str);
                break;
            case BFCP_SUPPORTED_ATTRS:
                for (size_t i = 0; i < a->v.supattr.attrc; ++i) {
                    o << (i ? "." : "") << static_cast<int>(a->v.supattr.attrv[i]);
                }
                break;
            case BFCP_SUPPORTED_PRIMS:
                for (size_t i = 0; i < a->v.supprim.primc; ++i) {
                    o << (i ? "." : "") << static_cast<int>(a->v.supprim.primv[i]);
                }
                break;
            default:
                o << a->v.u16;
                break;
        }
        if (list_head(&a->attrl)) {
            o << '{';
            FormatAttrs(o, &a->attrl);
            o << '}';
        }
    }
}

std::string FormatMsg(const char* dir, const struct bfcp_msg* m, const uint8_t* raw, size_t n) {
    std::ostringstream o;
    o << dir << " ver=" << static_cast<int>(m->ver) << " r=" << static_cast<int>(m->r)
      << " prim=" << static_cast<int>(m->prim) << " tid=" << m->tid << " conf=" << m->confid
      << " user=" << m->userid << " len=" << m->len << " attrs=";
    if (list_head(&m->attrl)) {
        FormatAttrs(o, &m->attrl);
    } else {
        o << '-';
    }
    if (m->uma.typec) {
        o << " unknown=";
        for (size_t i = 0; i < m->uma.typec; ++i) {
            o << (i ? "." : "") << static_cast<int>(m->uma.typev[i] >> 1);
        }
    }
    o << " hex=" << Hex(raw, n);
    return o.str();
}

// Decodes `n` octets into a new message (nullptr when they do not decode).
struct bfcp_msg* Decode(const uint8_t* p, size_t n) {
    struct mbuf* mb = mbuf_alloc(n ? n : 1);
    if (!mb) {
        return nullptr;
    }
    (void)mbuf_write_mem(mb, p, n);
    mb->pos = 0;
    struct bfcp_msg* msg = nullptr;
    if (bfcp_msg_decode(&msg, mb) != 0) {
        msg = nullptr;
    }
    mem_deref(mb);
    return msg;
}

bool ParseAddr(const std::string& text, struct sa* out) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) {
        return false;
    }
    const std::string host = text.substr(0, colon);
    const long port = std::strtol(text.c_str() + colon + 1, nullptr, 10);
    if (port <= 0 || port > 65535) {
        return false;
    }
    return sa_set_str(out, host.c_str(), static_cast<uint16_t>(port)) == 0;
}

void PrintSent(const uint8_t* p, size_t n) {
    const Bytes key(p, p + n);
    const int count = ++g_sentCount[key];
    struct bfcp_msg* msg = Decode(p, n);
    std::string line = msg ? FormatMsg("send", msg, p, n)
                           : "bad dir=send len=" + std::to_string(n) + " hex=" + Hex(p, n);
    if (count > 1) {
        line += " copy=" + std::to_string(count);
    }
    mem_deref(msg);
    Out(line);
}

// ---- TCP writing: split and coalesced on demand ----

void WriteAll(const Bytes& data) {
    if (g_connFd < 0) {
        Out("error tcp not connected");
        return;
    }
    size_t off = 0;
    while (off < data.size()) {
        const ssize_t w = ::send(g_connFd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            Out(std::string("error tcp send ") + std::strerror(errno));
            return;
        }
        off += static_cast<size_t>(w);
    }
}

void SplitTimer(void*) {
    if (g_splitQueue.empty()) {
        return;
    }
    WriteAll(g_splitQueue.front());
    g_splitQueue.pop_front();
    if (!g_splitQueue.empty()) {
        tmr_start(&g_splitTmr, 50, SplitTimer, nullptr);
    }
}

void TcpWrite(const Bytes& msg) {
    Bytes data;
    if (g_coalesce > 0) {
        g_coalesceBuf.insert(g_coalesceBuf.end(), msg.begin(), msg.end());
        if (--g_coalesce > 0) {
            return;
        }
        data.swap(g_coalesceBuf);
    } else {
        data = msg;
    }
    if (g_splitSize > 0 || !g_splitQueue.empty()) {
        const size_t piece = g_splitSize > 0 ? g_splitSize : data.size();
        g_splitSize = 0;
        for (size_t off = 0; off < data.size(); off += piece) {
            g_splitQueue.emplace_back(
                data.begin() + static_cast<long>(off),
                data.begin() + static_cast<long>(std::min(data.size(), off + piece)));
        }
        if (!tmr_isrunning(&g_splitTmr)) {
            SplitTimer(nullptr);
        }
        return;
    }
    WriteAll(data);
}

template <typename... A>
int TcpEncodeSend(bool r, enum bfcp_prim prim, uint16_t tid, uint32_t conf, uint16_t user,
                  unsigned attrc, A... attrs) {
    struct mbuf* mb = mbuf_alloc(128);
    if (!mb) {
        return ENOMEM;
    }
    int err = bfcp_msg_encode(mb, g_opt.version, r, prim, conf, tid, user, attrc, attrs...);
    if (!err) {
        PrintSent(mb->buf, mb->end);
        TcpWrite(Bytes(mb->buf, mb->buf + mb->end));
    }
    mem_deref(mb);
    return err;
}

// ---- sending, over either transport ----

void ResponseHandler(int err, const struct bfcp_msg* msg, void* arg);

struct TxnArg {
    int prim;
    uint16_t tid;
};

// libre numbers its requests 1, 2, ... (skipping 0); mirrored here so a
// transaction that times out is still reported with its ID.
uint16_t g_udpTid = 0;
std::set<TxnArg*> g_txns;

// A request of ours (a transaction over UDP).
template <typename... A>
void Request(enum bfcp_prim prim, unsigned attrc, A... attrs) {
    int err = 0;
    if (g_opt.tcp) {
        if (++g_tcpTid == 0) {
            g_tcpTid = 1;
        }
        g_tcpOutstanding[g_tcpTid] = prim;
        err = TcpEncodeSend(false, prim, g_tcpTid, g_opt.conf, g_opt.user, attrc, attrs...);
    } else {
        if (!g_haveRemote) {
            Out("error no remote");
            return;
        }
        uint16_t tid = static_cast<uint16_t>(g_udpTid + 1);
        if (tid == 0) {
            tid = 1;
        }
        auto* arg = new TxnArg{prim, tid};
        err = bfcp_request(g_bc, &g_remote, g_opt.version, prim, g_opt.conf, g_opt.user,
                           ResponseHandler, arg, attrc, attrs...);
        if (err) {
            delete arg;
        } else {
            g_udpTid = tid;
            g_txns.insert(arg);
        }
    }
    if (err) {
        Out(std::string("error send ") + std::strerror(err));
    }
}

// The answer to a received request: its transaction ID, conference and user.
template <typename... A>
void Reply(const struct bfcp_msg* req, enum bfcp_prim prim, unsigned attrc, A... attrs) {
    int err = 0;
    if (g_opt.tcp) {
        err = TcpEncodeSend(false, prim, req->tid, req->confid, req->userid, attrc, attrs...);
    } else {
        err = bfcp_reply(g_bc, req, prim, attrc, attrs...);
    }
    if (err) {
        Out(std::string("error reply ") + std::strerror(err));
    }
}

constexpr int M = BFCP_MANDATORY;

// FLOOR-REQUEST-STATUS or FLOOR-STATUS as request (req null) or reply.
void SendStatus(enum bfcp_prim prim, const struct bfcp_msg* req, uint16_t frid, int status) {
    struct bfcp_reqstatus rs = {static_cast<enum bfcp_reqstat>(status), 0};
    uint16_t floor = g_opt.floor;
    const unsigned fri_sub = g_opt.rfcNesting ? 2 : 1;
    const unsigned ors_sub = g_opt.rfcNesting ? 1 : 2;
    if (prim == BFCP_FLOOR_STATUS) {
        if (req) {
            Reply(req, prim, 2, BFCP_FLOOR_ID | M, 0, &floor, BFCP_FLOOR_REQ_INFO | M, fri_sub,
                  &frid, BFCP_OVERALL_REQ_STATUS | M, ors_sub, &frid, BFCP_REQUEST_STATUS | M, 0,
                  &rs, BFCP_FLOOR_REQ_STATUS | M, 0, &floor);
        } else {
            Request(prim, 2, BFCP_FLOOR_ID | M, 0, &floor, BFCP_FLOOR_REQ_INFO | M, fri_sub, &frid,
                    BFCP_OVERALL_REQ_STATUS | M, ors_sub, &frid, BFCP_REQUEST_STATUS | M, 0, &rs,
                    BFCP_FLOOR_REQ_STATUS | M, 0, &floor);
        }
        return;
    }
    if (req) {
        Reply(req, prim, 1, BFCP_FLOOR_REQ_INFO | M, fri_sub, &frid, BFCP_OVERALL_REQ_STATUS | M,
              ors_sub, &frid, BFCP_REQUEST_STATUS | M, 0, &rs, BFCP_FLOOR_REQ_STATUS | M, 0,
              &floor);
    } else {
        Request(prim, 1, BFCP_FLOOR_REQ_INFO | M, fri_sub, &frid, BFCP_OVERALL_REQ_STATUS | M,
                ors_sub, &frid, BFCP_REQUEST_STATUS | M, 0, &rs, BFCP_FLOOR_REQ_STATUS | M, 0,
                &floor);
    }
}

void SendHelloAck(const struct bfcp_msg* req) {
    struct bfcp_supprim sp = {g_prims, sizeof g_prims / sizeof g_prims[0]};
    struct bfcp_supattr sa = {g_attrs, sizeof g_attrs / sizeof g_attrs[0]};
    Reply(req, BFCP_HELLO_ACK, 2, BFCP_SUPPORTED_PRIMS | M, 0, &sp, BFCP_SUPPORTED_ATTRS | M, 0,
          &sa);
}

void SendRaw(const Bytes& data) {
    if (g_opt.tcp) {
        PrintSent(data.data(), data.size());
        TcpWrite(data);
        return;
    }
    if (!g_haveRemote) {
        Out("error no remote");
        return;
    }
    struct mbuf* mb = mbuf_alloc(data.size() ? data.size() : 1);
    (void)mbuf_write_mem(mb, data.data(), data.size());
    mb->pos = 0;
    const int err = udp_send(static_cast<struct udp_sock*>(bfcp_sock(g_bc)), &g_remote, mb);
    if (err) {
        Out(std::string("error send ") + std::strerror(err));
    }
    mem_deref(mb);
}

// ---- receiving ----

// Floor request IDs the peer learns from what it receives.
void LearnFrid(const struct bfcp_msg* msg) {
    if (const struct bfcp_attr* fri = bfcp_msg_attr(msg, BFCP_FLOOR_REQ_INFO)) {
        g_lastFrid = fri->v.floorreqid;
    }
}

// A message that is not a response to one of our transactions.
void HandleIncoming(const struct bfcp_msg* msg) {
    switch (static_cast<int>(msg->prim)) {
        case BFCP_HELLO:
            if (g_opt.helloAck) {
                SendHelloAck(msg);
            }
            break;
        case BFCP_FLOOR_REQUEST: {
            // A retransmission of the request still waiting for its answer.
            if (g_pendingRequest && g_pendingRequest->tid == msg->tid &&
                g_pendingRequest->confid == msg->confid &&
                g_pendingRequest->userid == msg->userid) {
                Out("duplicate tid=" + std::to_string(msg->tid));
                break;
            }
            const uint16_t frid = g_nextFrid++;
            Out("assigned frid=" + std::to_string(frid) + " tid=" + std::to_string(msg->tid));
            g_lastFrid = frid;
            if (g_opt.answer) {
                SendStatus(BFCP_FLOOR_REQUEST_STATUS, msg, frid, g_opt.answer);
                break;
            }
            mem_deref(g_pendingRequest);
            g_pendingRequest =
                static_cast<struct bfcp_msg*>(mem_ref(const_cast<struct bfcp_msg*>(msg)));
            g_pendingFrid = frid;
            break;
        }
        case BFCP_FLOOR_RELEASE: {
            const struct bfcp_attr* id = bfcp_msg_attr(msg, BFCP_FLOOR_REQUEST_ID);
            SendStatus(BFCP_FLOOR_REQUEST_STATUS, msg, id ? id->v.floorreqid : g_lastFrid,
                       BFCP_RELEASED);
            break;
        }
        case BFCP_FLOOR_QUERY:
            SendStatus(BFCP_FLOOR_STATUS, msg, g_lastFrid, BFCP_GRANTED);
            break;
        case BFCP_FLOOR_REQUEST_QUERY:
            SendStatus(BFCP_FLOOR_REQUEST_STATUS, msg, g_lastFrid, BFCP_GRANTED);
            break;
        case BFCP_FLOOR_REQUEST_STATUS:
            LearnFrid(msg);
            if (!g_opt.tcp && g_opt.frsAck > 0) {
                Reply(msg, static_cast<enum bfcp_prim>(g_opt.frsAck), 0);
            }
            break;
        case BFCP_FLOOR_STATUS:
            LearnFrid(msg);
            if (g_opt.floorStatusAck > 0) {
                Reply(msg, static_cast<enum bfcp_prim>(g_opt.floorStatusAck), 0);
            }
            break;
        default:
            break;
    }
}

void ResponseHandler(int err, const struct bfcp_msg* msg, void* arg) {
    auto* txn = static_cast<TxnArg*>(arg);
    std::ostringstream o;
    o << "txn tid=" << txn->tid << " prim=" << txn->prim;
    if (err == 0 && msg) {
        o << " result=ok reply=" << static_cast<int>(msg->prim);
        LearnFrid(msg);
    } else if (err == ETIMEDOUT) {
        o << " result=timeout err=" << err;
    } else {
        o << " result=error err=" << err;
    }
    g_txns.erase(txn);
    delete txn;
    Out(o.str());
}

bool UdpSendHelper(int*, struct sa*, struct mbuf* mb, void*) {
    PrintSent(mbuf_buf(mb), mbuf_get_left(mb));
    return false;
}

bool UdpRecvHelper(struct sa* src, struct mbuf* mb, void*) {
    const uint8_t* p = mbuf_buf(mb);
    const size_t n = mbuf_get_left(mb);
    if (!g_haveRemote) {
        g_remote = *src;
        g_haveRemote = true;
    }
    struct bfcp_msg* msg = Decode(p, n);
    const bool drop = g_dropNext;
    g_dropNext = false;
    if (!msg) {
        Out(std::string(drop ? "drop" : "bad") + " dir=recv len=" + std::to_string(n) +
            " hex=" + Hex(p, n));
    } else {
        Out(FormatMsg(drop ? "drop" : "recv", msg, p, n));
    }
    mem_deref(msg);
    return drop;  // true: consumed here, libre never sees it
}

void UdpRecv(const struct bfcp_msg* msg, void*) {
    HandleIncoming(msg);
}

void TcpReceived(const uint8_t* p, size_t n) {
    struct bfcp_msg* msg = Decode(p, n);
    const bool drop = g_dropNext;
    g_dropNext = false;
    if (!msg) {
        Out(std::string(drop ? "drop" : "bad") + " dir=recv len=" + std::to_string(n) +
            " hex=" + Hex(p, n));
        return;
    }
    auto it = g_tcpOutstanding.find(msg->tid);
    const bool response = !drop && it != g_tcpOutstanding.end() && msg->confid == g_opt.conf &&
                          msg->userid == g_opt.user;
    Out(FormatMsg(drop ? "drop" : "recv", msg, p, n) + (response ? " resp=1" : ""));
    if (drop) {
    } else if (response) {
        Out("txn tid=" + std::to_string(msg->tid) + " prim=" + std::to_string(it->second) +
            " result=ok reply=" + std::to_string(static_cast<int>(msg->prim)));
        g_tcpOutstanding.erase(it);
        LearnFrid(msg);
    } else {
        HandleIncoming(msg);
    }
    mem_deref(msg);
}

void CloseConn() {
    if (g_connFd >= 0) {
        fd_close(g_connFd);
        ::close(g_connFd);
        g_connFd = -1;
        g_tcpIn.clear();
        Out("tcp-closed");
    }
}

void ConnReadable(int, void*) {
    uint8_t buf[65536];
    const ssize_t r = ::recv(g_connFd, buf, sizeof buf, 0);
    if (r <= 0) {
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) {
            return;
        }
        CloseConn();
        return;
    }
    g_tcpIn.insert(g_tcpIn.end(), buf, buf + r);
    // Messages by the header's length: 12 octets plus 4 per payload word.
    while (g_tcpIn.size() >= 12) {
        const size_t len = 12 + 4 * ((static_cast<size_t>(g_tcpIn[2]) << 8) | g_tcpIn[3]);
        if (g_tcpIn.size() < len) {
            break;
        }
        TcpReceived(g_tcpIn.data(), len);
        g_tcpIn.erase(g_tcpIn.begin(), g_tcpIn.begin() + static_cast<long>(len));
    }
}

void Adopt(int fd, const struct sockaddr_in& peer) {
    const int one = 1;
    (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    g_connFd = fd;
    fd_listen(fd, FD_READ, ConnReadable, nullptr);
    char host[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host);
    struct sockaddr_in local {};
    socklen_t len = sizeof local;
    (void)getsockname(fd, reinterpret_cast<struct sockaddr*>(&local), &len);
    Out(std::string("tcp-connected peer=") + host + ":" + std::to_string(ntohs(peer.sin_port)) +
        " local=" + std::to_string(ntohs(local.sin_port)));
}

void ListenReadable(int, void*) {
    struct sockaddr_in peer {};
    socklen_t len = sizeof peer;
    const int fd = ::accept(g_listenFd, reinterpret_cast<struct sockaddr*>(&peer), &len);
    if (fd < 0) {
        return;
    }
    if (g_connFd >= 0) {
        Out("error second tcp connection refused");
        ::close(fd);
        return;
    }
    Adopt(fd, peer);
}

void Connect(const std::string& addr) {
    if (!addr.empty() && !ParseAddr(addr, &g_remote)) {
        Out("error bad address " + addr);
        return;
    }
    if (!addr.empty()) {
        g_haveRemote = true;
    }
    if (!g_haveRemote) {
        Out("error no remote");
        return;
    }
    if (g_connFd >= 0) {
        Out("error already connected");
        return;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in local {};
    local.sin_family = AF_INET;
    (void)inet_pton(AF_INET, g_opt.address.c_str(), &local.sin_addr);
    local.sin_port = htons(g_opt.port);
    const int one = 1;
    (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (g_opt.port && ::bind(fd, reinterpret_cast<struct sockaddr*>(&local), sizeof local) != 0) {
        Out(std::string("error bind ") + std::strerror(errno));
        ::close(fd);
        return;
    }
    if (::connect(fd, &g_remote.u.sa, g_remote.len) != 0) {
        Out(std::string("error connect ") + std::strerror(errno));
        ::close(fd);
        return;
    }
    Adopt(fd, g_remote.u.in);
}

// ---- commands ----

int StatusValue(const std::string& s) {
    static const std::map<std::string, int> names = {
        {"pending", 1},   {"accepted", 2}, {"granted", 3}, {"denied", 4},
        {"cancelled", 5}, {"released", 6}, {"revoked", 7}};
    auto it = names.find(s);
    if (it != names.end()) {
        return it->second;
    }
    return std::atoi(s.c_str());
}

void Exit(const char* reason) {
    Out(std::string("exit reason=") + reason);
    re_cancel();
}

void Command(const std::string& line) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    std::string a1, a2;
    in >> a1 >> a2;
    uint16_t floor = g_opt.floor;
    if (cmd.empty()) {
        return;
    } else if (cmd == "hello") {
        Request(BFCP_HELLO, 1, BFCP_FLOOR_ID | M, 0, &floor);
    } else if (cmd == "request") {
        Request(BFCP_FLOOR_REQUEST, 1, BFCP_FLOOR_ID | M, 0, &floor);
    } else if (cmd == "query") {
        Request(BFCP_FLOOR_QUERY, 1, BFCP_FLOOR_ID | M, 0, &floor);
    } else if (cmd == "release") {
        uint16_t frid = a1.empty() ? g_lastFrid : static_cast<uint16_t>(std::atoi(a1.c_str()));
        Request(BFCP_FLOOR_RELEASE, 1, BFCP_FLOOR_REQUEST_ID | M, 0, &frid);
    } else if (cmd == "pending" || cmd == "grant" || cmd == "deny" || cmd == "revoke") {
        const int status = cmd == "pending" ? BFCP_PENDING
                           : cmd == "grant" ? BFCP_GRANTED
                           : cmd == "deny"  ? BFCP_DENIED
                                            : BFCP_REVOKED;
        uint16_t frid = a1.empty() ? (g_pendingRequest ? g_pendingFrid : g_lastFrid)
                                   : static_cast<uint16_t>(std::atoi(a1.c_str()));
        if (g_pendingRequest) {
            SendStatus(BFCP_FLOOR_REQUEST_STATUS, g_pendingRequest, frid, status);
            g_pendingRequest = static_cast<struct bfcp_msg*>(mem_deref(g_pendingRequest));
        } else {
            SendStatus(BFCP_FLOOR_REQUEST_STATUS, nullptr, frid, status);
        }
    } else if (cmd == "status") {
        if (a1.empty()) {
            Out("error status needs a request status");
            return;
        }
        const uint16_t frid =
            a2.empty() ? g_lastFrid : static_cast<uint16_t>(std::atoi(a2.c_str()));
        SendStatus(BFCP_FLOOR_STATUS, nullptr, frid, StatusValue(a1));
    } else if (cmd == "remote") {
        if (!ParseAddr(a1, &g_remote)) {
            Out("error bad address " + a1);
            return;
        }
        g_haveRemote = true;
    } else if (cmd == "connect") {
        Connect(a1);
    } else if (cmd == "drop-next") {
        g_dropNext = true;
        // Told, so that a test sends the message to drop only once armed.
        Out("armed drop-next");
    } else if (cmd == "send-raw") {
        Bytes data;
        std::string rest = a1 + a2;
        std::string more;
        while (in >> more) {
            rest += more;
        }
        if (!FromHex(rest, data)) {
            Out("error bad hex");
            return;
        }
        SendRaw(data);
    } else if (cmd == "split") {
        if (!g_opt.tcp) {
            Out("error split is for tcp");
            return;
        }
        g_splitSize = static_cast<size_t>(std::max(1, std::atoi(a1.c_str())));
    } else if (cmd == "coalesce") {
        if (!g_opt.tcp) {
            Out("error coalesce is for tcp");
            return;
        }
        g_coalesce = a1.empty() ? 2 : std::max(1, std::atoi(a1.c_str()));
    } else if (cmd == "quit") {
        Exit("quit");
        return;
    } else {
        Out("error unknown command " + cmd);
        return;
    }
}

void StdinReadable(int, void*) {
    char buf[4096];
    const ssize_t r = ::read(STDIN_FILENO, buf, sizeof buf);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    if (r <= 0) {
        fd_close(STDIN_FILENO);
        Exit("eof");
        return;
    }
    g_stdinBuf.append(buf, static_cast<size_t>(r));
    size_t nl;
    while ((nl = g_stdinBuf.find('\n')) != std::string::npos) {
        std::string line = g_stdinBuf.substr(0, nl);
        g_stdinBuf.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        Command(line);
    }
}

void ExitTimer(void*) {
    Exit("timeout");
}

void Signal(int) {
    Exit("signal");
}

int Usage(const char* why) {
    std::fprintf(stderr, "bfcp_peer: %s\n", why);
    return 2;
}

int ParseArgs(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        if (k == "--no-hello-ack") {
            g_opt.helloAck = false;
            continue;
        }
        if (i + 1 >= argc) {
            return Usage(("missing value of " + k).c_str());
        }
        const std::string v = argv[++i];
        const long n = std::strtol(v.c_str(), nullptr, 10);
        if (k == "--role") {
            if (v != "server" && v != "client") {
                return Usage("role is server or client");
            }
            g_opt.server = v == "server";
        } else if (k == "--transport") {
            if (v != "udp" && v != "tcp") {
                return Usage("transport is udp or tcp");
            }
            g_opt.tcp = v == "tcp";
        } else if (k == "--port") {
            g_opt.port = static_cast<uint16_t>(n);
        } else if (k == "--address") {
            struct in_addr probe {};
            if (inet_pton(AF_INET, v.c_str(), &probe) != 1) {
                return Usage("address is an IPv4 address");
            }
            g_opt.address = v;
        } else if (k == "--remote") {
            g_opt.remote = v;
        } else if (k == "--conf") {
            g_opt.conf = static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 10));
        } else if (k == "--user") {
            g_opt.user = static_cast<uint16_t>(n);
        } else if (k == "--floor") {
            g_opt.floor = static_cast<uint16_t>(n);
        } else if (k == "--version") {
            g_opt.version = static_cast<uint8_t>(n);
        } else if (k == "--timeout") {
            g_opt.timeout = static_cast<int>(n);
        } else if (k == "--answer") {
            g_opt.answer = v == "none" ? 0 : StatusValue(v);
        } else if (k == "--nesting") {
            g_opt.rfcNesting = v == "rfc";
        } else if (k == "--floor-status-ack") {
            g_opt.floorStatusAck = static_cast<int>(n);
        } else if (k == "--frs-ack") {
            g_opt.frsAck = static_cast<int>(n);
        } else if (k == "--setup") {
            g_opt.active = v == "active";
            g_opt.setupGiven = true;
        } else {
            return Usage(("unknown option " + k).c_str());
        }
    }
    if (!g_opt.setupGiven) {
        g_opt.active = !g_opt.server;
    }
    if (g_opt.timeout <= 0) {
        g_opt.timeout = 60;
    }
    return 0;
}

int StartUdp() {
    struct sa laddr;
    if (sa_set_str(&laddr, g_opt.address.c_str(), g_opt.port) != 0) {
        std::fprintf(stderr, "bfcp_peer: bad --address %s\n", g_opt.address.c_str());
        return 1;
    }
    int err = bfcp_listen(&g_bc, BFCP_UDP, &laddr, nullptr, UdpRecv, nullptr);
    if (err) {
        std::fprintf(stderr, "bfcp_peer: bfcp_listen: %s\n", std::strerror(err));
        return 1;
    }
    err = udp_register_helper(&g_uh, static_cast<struct udp_sock*>(bfcp_sock(g_bc)), 0,
                              UdpSendHelper, UdpRecvHelper, nullptr);
    if (err) {
        std::fprintf(stderr, "bfcp_peer: udp helper: %s\n", std::strerror(err));
        return 1;
    }
    g_opt.port = sa_port(&laddr);
    return 0;
}

int StartTcp() {
    if (g_opt.active) {
        if (g_haveRemote) {
            Connect("");
        }
        return 0;
    }
    g_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    (void)setsockopt(g_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in a {};
    a.sin_family = AF_INET;
    (void)inet_pton(AF_INET, g_opt.address.c_str(), &a.sin_addr);
    a.sin_port = htons(g_opt.port);
    socklen_t len = sizeof a;
    if (::bind(g_listenFd, reinterpret_cast<struct sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(g_listenFd, 4) != 0 ||
        ::getsockname(g_listenFd, reinterpret_cast<struct sockaddr*>(&a), &len) != 0) {
        std::fprintf(stderr, "bfcp_peer: tcp listen: %s\n", std::strerror(errno));
        return 1;
    }
    g_opt.port = ntohs(a.sin_port);
    fd_listen(g_listenFd, FD_READ, ListenReadable, nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (const int rc = ParseArgs(argc, argv)) {
        return rc;
    }
    for (int i = 0; i < 18; ++i) {
        g_attrs[i] = static_cast<enum bfcp_attrib>(i + 1);
    }
    if (libre_init() != 0) {
        return Usage("libre_init failed");
    }
    tmr_init(&g_exitTmr);
    tmr_init(&g_splitTmr);
    if (!g_opt.remote.empty()) {
        if (!ParseAddr(g_opt.remote, &g_remote)) {
            return Usage("bad --remote");
        }
        g_haveRemote = true;
    }
    // The listening side reports its port before an active TCP side connects.
    int rc = 0;
    if (g_opt.tcp && g_opt.active) {
        Out(std::string("ready role=") + (g_opt.server ? "server" : "client") +
            " transport=tcp port=" + std::to_string(g_opt.port));
        rc = StartTcp();
    } else {
        rc = g_opt.tcp ? StartTcp() : StartUdp();
        if (rc == 0) {
            Out(std::string("ready role=") + (g_opt.server ? "server" : "client") + " transport=" +
                (g_opt.tcp ? "tcp" : "udp") + " port=" + std::to_string(g_opt.port));
        }
    }
    if (rc == 0) {
        fd_listen(STDIN_FILENO, FD_READ, StdinReadable, nullptr);
        tmr_start(&g_exitTmr, static_cast<uint64_t>(g_opt.timeout) * 1000, ExitTimer, nullptr);
        re_main(Signal);
    }
    tmr_cancel(&g_exitTmr);
    tmr_cancel(&g_splitTmr);
    fd_close(STDIN_FILENO);
    if (g_listenFd >= 0) {
        fd_close(g_listenFd);
        ::close(g_listenFd);
    }
    CloseConn();
    mem_deref(g_pendingRequest);
    mem_deref(g_uh);
    mem_deref(g_bc);
    for (TxnArg* t : g_txns) {
        delete t;
    }
    libre_close();
    return rc;
}
