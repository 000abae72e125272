#include "zor/net/log/NetworkPolicy.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <cstring>
#include <deque>
#include <exception>

#include "zor/base/Ascii.h"
#include "zor/base/Exception.h"
#include "zor/base/json/Value.h"
#include "zor/log/Category.h"
#include "zor/net/Certificate.h"
#include "zor/net/DeadlineTimer.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/TcpException.h"
#include "zor/net/TcpServer.h"
#include "zor/net/inet_address.h"

namespace zor::log {

namespace json = base::json;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

network_appender_factory NetworkPolicy::_factory;

namespace {

// The listener's own certificate, made once per appender: self-signed RSA
// 2048, valid for a year. Clients pin nothing on it; it only lets the TLS
// handshake run. Throws Appender::CreateException.
void UseNewServerCertificate(SSL_CTX* context) {
    std::string certificatePem;
    std::string keyPem;
    if (!net::Certificate::GenerateCertificateAndPrivateKeyStrings(certificatePem, keyPem,
                                                                   net::Certificate::HashSHA256) ||
        !net::Certificate(certificatePem, keyPem).ApplyTo(context)) {
        throw Appender::CreateException();
    }
}

}  // namespace

// --- fingerprint ---

bool NetworkPolicy::ParseFingerprint(const std::string& text,
                                     std::array<unsigned char, 32>& digest) {
    std::string_view rest = text;
    constexpr std::string_view kHashName = "sha-256 ";
    if (rest.size() > kHashName.size() && base::ascii::StartsWithIgnoreCase(rest, kHashName)) {
        rest.remove_prefix(kHashName.size());
    }
    // RFC 4572 section 5: pairs of upper-case hex digits joined by colons; we
    // take lower case too.
    if (rest.size() != digest.size() * 3 - 1) {
        return false;
    }
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        c = base::ascii::ToUpper(c);
        return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = nibble(rest[i * 3]);
        const int low = nibble(rest[i * 3 + 1]);
        if (high < 0 || low < 0 || (i + 1 < digest.size() && rest[i * 3 + 2] != ':')) {
            return false;
        }
        digest[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

// --- the listener and its client, all on the dispatcher ---

struct NetworkPolicy::Impl {
    class Server : public net::TcpServer<Server> {
    public:
        Server(Impl& owner, const net::inet_address& address, const std::string& name)
            : TcpServer(address, name, *owner.dispatcher), m_owner(owner) {}

        void on_incoming_connection(socket_type&& socket) {
            m_owner.on_incoming_connection(std::move(socket));
        }
        void on_server_exception(const base::Exception& exception) {
            m_owner.on_server_exception(exception);
        }

    private:
        Impl& m_owner;
    };

    struct Client {
        Client(tcp::socket&& socket, ssl::context& context)
            : stream(std::move(socket), context), timer(stream.get_executor()) {}

        ssl::stream<tcp::socket> stream;
        net::DeadlineTimer timer;
        std::deque<std::string> lines;  // the front one may be in flight
        std::size_t waitingBytes = 0;
        bool handshakeDone = false;
        bool writing = false;
        std::array<char, 4096> discard{};
    };

    Impl(std::atomic<bool>& hasClient, const std::array<unsigned char, 32>& fingerprint)
        : hasClient(hasClient),
          fingerprint(fingerprint),
          category(Category::GetInstance("net_log")) {}

    void on_incoming_connection(tcp::socket&& socket);
    void on_server_exception(const base::Exception& exception);
    void close_channel();
    void deliver(std::string&& line);
    void start_write();
    void start_read();

    std::atomic<bool>& hasClient;
    const std::array<unsigned char, 32> fingerprint;
    Category& category;
    std::unique_ptr<net::IOChannelDispatcher> dispatcher;
    ssl::context context{ssl::context::tls_server};
    net::inet_address address;
    std::string listenerName;
    std::unique_ptr<Server> server;
    std::shared_ptr<Client> client;
};

void NetworkPolicy::Impl::on_incoming_connection(tcp::socket&& socket) {
    if (client) {
        // One client at a time.
        boost::system::error_code ignored;
        socket.close(ignored);
        return;
    }
    std::shared_ptr<Client> self;
    try {
        self = std::make_shared<Client>(std::move(socket), context);
    } catch (const std::exception& e) {
        category.Warn("Log client refused: %s", e.what());
        return;
    }
    boost::system::error_code error;
    self->stream.lowest_layer().set_option(tcp::no_delay(true), error);
    if (error) {
        category.Info("setNoDelay failed, error = %d", error.value());
    }
    client = self;
    hasClient.store(true, std::memory_order_release);

    self->timer.expires_after(kHandshakeTimeout);
    self->timer.async_wait([this, self](const boost::system::error_code& e) {
        if (!e && client == self && !self->handshakeDone) {
            close_channel();
        }
    });
    self->stream.async_handshake(ssl::stream_base::server,
                                 [this, self](const boost::system::error_code& e) {
                                     if (client != self) {
                                         return;
                                     }
                                     if (e) {
                                         close_channel();
                                         return;
                                     }
                                     self->handshakeDone = true;
                                     self->timer.cancel();
                                     start_read();
                                     start_write();
                                 });
}

void NetworkPolicy::Impl::on_server_exception(const base::Exception&) {
    // The old listener takes no further connection; when the new one cannot
    // be made, its exception reaches the dispatcher's loop, which logs it.
    auto replacement = std::make_unique<Server>(*this, address, listenerName);
    server = std::move(replacement);
}

void NetworkPolicy::Impl::close_channel() {
    if (!client) {
        return;
    }
    boost::system::error_code ignored;
    client->timer.cancel();
    client->stream.lowest_layer().close(ignored);
    client.reset();
    hasClient.store(false, std::memory_order_release);
}

void NetworkPolicy::Impl::deliver(std::string&& line) {
    if (!client) {
        return;
    }
    if (client->waitingBytes + line.size() > kMaxWaitingBytes) {
        category.Notice("Log client too slow, %u bytes waiting: disconnected",
                        static_cast<unsigned>(client->waitingBytes));
        close_channel();
        return;
    }
    client->waitingBytes += line.size();
    client->lines.push_back(std::move(line));
    start_write();
}

void NetworkPolicy::Impl::start_write() {
    if (!client || !client->handshakeDone || client->writing || client->lines.empty()) {
        return;
    }
    std::shared_ptr<Client> self = client;
    self->writing = true;
    boost::asio::async_write(self->stream, boost::asio::buffer(self->lines.front()),
                             [this, self](const boost::system::error_code& e, std::size_t) {
                                 if (client != self) {
                                     return;
                                 }
                                 self->writing = false;
                                 if (e) {
                                     close_channel();
                                     return;
                                 }
                                 self->waitingBytes -= self->lines.front().size();
                                 self->lines.pop_front();
                                 start_write();
                             });
}

// What the client sends is read and ignored; its end ends the connection.
void NetworkPolicy::Impl::start_read() {
    std::shared_ptr<Client> self = client;
    self->stream.async_read_some(boost::asio::buffer(self->discard),
                                 [this, self](const boost::system::error_code& e, std::size_t) {
                                     if (client != self) {
                                         return;
                                     }
                                     if (e) {
                                         close_channel();
                                         return;
                                     }
                                     start_read();
                                 });
}

// --- NetworkPolicy ---

NetworkPolicy::NetworkPolicy(const Priority&, const json::Object& config) {
    const std::uint64_t port = config.get("port").asUnsigned().get(0);
    std::uint64_t range = config.get("range").asUnsigned().get(0);
    m_fingerprintText = config.get("clientFingerprint").asString().get();
    std::array<unsigned char, 32> fingerprint{};
    if (port == 0 || port > 0xffff || !ParseFingerprint(m_fingerprintText, fingerprint)) {
        throw Appender::CreateException();
    }
    m_basePort = static_cast<std::uint32_t>(port);
    range = range == 0 ? 1 : std::min<std::uint64_t>(range, kMaxRange);

    m_impl = std::make_unique<Impl>(m_hasClient, fingerprint);
    SSL_CTX* context = m_impl->context.native_handle();
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_options(context, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION |
                                     SSL_OP_NO_COMPRESSION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    UseNewServerCertificate(context);
    // The client's certificate is pinned: chain and names do not matter, only
    // that the leaf is the configured one (and the handshake proves its key).
    m_impl->context.set_verify_mode(ssl::verify_peer | ssl::verify_fail_if_no_peer_cert |
                                    ssl::verify_client_once);
    m_impl->context.set_verify_callback([fingerprint](bool, ssl::verify_context& verify) {
        X509_STORE_CTX* store = verify.native_handle();
        if (X509_STORE_CTX_get_error_depth(store) != 0) {
            return true;
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        X509* leaf = X509_STORE_CTX_get_current_cert(store);
        return leaf != nullptr && X509_digest(leaf, EVP_sha256(), digest, &length) == 1 &&
               length == fingerprint.size() && std::memcmp(digest, fingerprint.data(), length) == 0;
    });

    m_impl->dispatcher = net::IOChannelDispatcher::Create("NetLog" + std::to_string(m_basePort),
                                                          base::Thread::Normal);
    Impl& impl = *m_impl;
    impl.dispatcher->SyncCall([&impl, this, range] {
        for (std::uint64_t i = 0; i < range && m_basePort + i <= 0xffff; ++i) {
            const auto port = static_cast<std::uint16_t>(m_basePort + i);
            net::inet_address address = net::inet_address::from_string("127.0.0.1");
            address.port(port);
            const std::string name = "NetLog" + std::to_string(port) + " listener";
            try {
                impl.server = std::make_unique<Impl::Server>(impl, address, name);
                impl.address = address;
                impl.listenerName = name;
                return;
            } catch (const net::TcpException&) {
                // Taken: the next port.
            }
        }
    });
}

NetworkPolicy::~NetworkPolicy() {
    if (!m_impl || !m_impl->dispatcher) {
        return;
    }
    Impl& impl = *m_impl;
    impl.dispatcher->SyncCall([&impl] {
        impl.server.reset();
        impl.close_channel();
    });
    // Lets the aborted operations finish and drop the client.
    impl.dispatcher->SyncCall([] {});
    impl.dispatcher.reset();
}

void NetworkPolicy::DoAppend(const Priority&, std::string& text) {
    if (!HasClient()) {
        return;
    }
    Impl* impl = m_impl.get();
    // A job that never runs (the dispatcher is going) only frees the line.
    impl->dispatcher->Post(
        [impl, line = std::move(text)]() mutable { impl->deliver(std::move(line)); });
}

void NetworkPolicy::getConfiguration(json::Object& config) const {
    config.put("port", json::Unsigned(m_basePort));
    config.put("clientFingerprint", json::String(m_fingerprintText));
}

std::uint16_t NetworkPolicy::GetListeningPort() const {
    return m_impl->listenerName.empty() ? 0 : m_impl->address.port();
}

const std::string& NetworkPolicy::GetDispatcherName() const {
    return m_impl->dispatcher->GetName();
}

std::string NetworkPolicy::GetListenerName() const {
    return m_impl->listenerName;
}

}  // namespace zor::log
