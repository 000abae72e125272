#include "Core/WebService/HttpServer.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <list>
#include <mutex>
#include <set>
#include <thread>

namespace orvo::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::optional<std::string> HttpRequest::header(const std::string& lowerName) const {
    for (const auto& [name, value] : headers) {
        if (name == lowerName) {
            return value;
        }
    }
    return std::nullopt;
}

namespace {

// An IMF-fixdate, independent of the process locale.
std::string httpDate() {
    static constexpr std::array<const char*, 7> days{"Sun", "Mon", "Tue", "Wed",
                                                     "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday],
                  tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return text;
}

std::string lower(beast::string_view text) {
    std::string out(text.data(), text.size());
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A program this process starts inherits none of the server's sockets, so
// that one closed here is closed for the peer.
void closeOnExec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

// Bytes read from a refused request before the connection closes, so the
// peer reads the answer rather than a reset.
constexpr std::size_t kDrainBytes = 1024 * 1024;
constexpr std::chrono::seconds kDrainTime{2};

}  // namespace

class HttpConnection;

struct HttpServer::Impl {
    // The sockets of the live connections, so stop() can close them even
    // while their handlers wait in the stopped loop; before the loop, which
    // destroys the last connections as it goes. Sockets, not descriptors: a
    // socket closed on a timeout leaves a number another open may reuse.
    mutable std::mutex openMutex;
    std::set<tcp::socket*> openSockets;
    // Under openMutex: the connections waiting for a request head, longest
    // waiting first. With every place taken a new connection takes the place
    // of the first of them, so that idle connections cannot keep a request
    // out until they time out.
    std::list<std::weak_ptr<HttpConnection>> idle;
    // Under openMutex: no accept is pending for want of a place; a
    // connection that starts waiting for a head resumes accepting.
    bool paused = false;
    HttpServerOptions options;
    HandlerFactory factory;
    // Read by the connections the loop destroys: before the loop.
    std::atomic<bool> stopping{false};
    asio::io_context ioc{1};
    asio::strand<asio::io_context::executor_type> acceptStrand{ioc.get_executor()};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::optional<tcp::acceptor> acceptor;
    // Paces accepting after a failed accept (out of descriptors, say).
    asio::steady_timer retry{acceptStrand};
    std::thread thread;
    std::uint16_t port = 0;
    std::vector<std::string> hosts;
    bool started = false;
    // On acceptStrand.
    std::size_t active = 0;
    bool accepting = false;

    // Connections closed to make room and not yet released; on acceptStrand.
    std::size_t evicting = 0;

    // On acceptStrand: starts an accept when there is a place or an idle
    // connection to take it from.
    void maybeAccept();
    void accept();
    // On acceptStrand: takes the place of the longest-idle connection, which
    // is closed on its strand; false when none is idle.
    bool evictOldestIdle();
    void released(bool evicted) {
        --active;
        if (evicted) {
            --evicting;
        }
        maybeAccept();
    }
};

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
public:
    HttpConnection(HttpServer::Impl& server, tcp::socket socket)
        : server_(server), stream_(std::move(socket)), handler_(server.factory()) {
        std::lock_guard lock(server_.openMutex);
        server_.openSockets.insert(&stream_.socket());
    }

    ~HttpConnection() {
        bool evicted = false;
        {
            std::lock_guard lock(server_.openMutex);
            server_.openSockets.erase(&stream_.socket());
            if (idleAt_) {
                server_.idle.erase(*idleAt_);
            }
            evicted = evicted_;
        }
        if (!server_.stopping) {
            HttpServer::Impl* server = &server_;
            asio::post(server_.acceptStrand, [server, evicted] { server->released(evicted); });
        }
    }

    void start() {
        asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readHead(); });
    }

    // Under the server's openMutex: this connection gives up its place; once
    // closed it ends at its pending read of the head.
    void markEvicted() {
        server_.idle.erase(*idleAt_);
        idleAt_.reset();
        evicted_ = true;
    }

    // From any strand: the socket is closed on the connection's own.
    void closeOnStrand() {
        asio::post(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
    }

private:
    void readHead() {
        bool resume = false;
        {
            std::lock_guard lock(server_.openMutex);
            idleAt_ = server_.idle.insert(server_.idle.end(), weak_from_this());
            resume = std::exchange(server_.paused, false);
        }
        if (resume) {
            HttpServer::Impl* server = &server_;
            asio::post(server_.acceptStrand, [server] { server->maybeAccept(); });
        }
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(server_.options.maxHeadBytes));
        parser_->body_limit(server_.options.maxBodyBytes);
        stream_.expires_after(server_.options.idleTimeout);
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHead(ec); });
    }

    // The status refusing a request the parser stopped at, or 0 to close.
    static int refusal(beast::error_code ec) {
        if (ec == http::error::header_limit) {
            return 431;
        }
        if (ec == http::error::body_limit) {
            return 413;
        }
        if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
            ec != http::error::end_of_stream && ec != http::error::partial_message) {
            return 400;
        }
        return 0;
    }

    // False when the place was given to a newer connection: the head that
    // completed meanwhile goes unanswered.
    bool leaveIdle() {
        std::lock_guard lock(server_.openMutex);
        if (idleAt_) {
            server_.idle.erase(*idleAt_);
            idleAt_.reset();
        }
        return !evicted_;
    }

    void onHead(beast::error_code ec) {
        if (!leaveIdle()) {
            close();
            return;
        }
        if (ec) {
            const int status = refusal(ec);
            status ? refuse(status) : close();
            return;
        }
        auto& head = parser_->get();
        // One request, one authority (RFC 9112, 3.2).
        const auto hosts = head.equal_range(http::field::host);
        if (std::distance(hosts.first, hosts.second) > 1) {
            refuse(400);
            return;
        }
        const auto host = head.find(http::field::host);
        const std::string hostValue = host == head.end() ? std::string() : lower(host->value());
        if (std::find(server_.hosts.begin(), server_.hosts.end(), hostValue) ==
            server_.hosts.end()) {
            refuse(403);
            return;
        }
        const std::string method(head.method_string());
        if (!handler_->supportsMethod(method, std::string(head.target()))) {
            refuse(405);
            return;
        }
        if ((method == "POST" || method == "PUT") && !parser_->chunked() &&
            !parser_->content_length()) {
            refuse(400);
            return;
        }
        if (parser_->is_done()) {
            handle();
            return;
        }
        const auto expect = head.find(http::field::expect);
        if (expect != head.end() && beast::iequals(expect->value(), "100-continue")) {
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                              [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                  ec ? self->close() : self->readBody();
                              });
            return;
        }
        readBody();
    }

    void readBody() {
        stream_.expires_after(server_.options.idleTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) {
                                 const int status = refusal(ec);
                                 status ? self->refuse(status) : self->close();
                                 return;
                             }
                             self->handle();
                         });
    }

    void handle() {
        auto& message = parser_->get();
        HttpRequest request;
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        for (const auto& field : message) {
            request.headers.emplace_back(lower(field.name_string()), std::string(field.value()));
        }
        request.body = std::move(message.body());
        const bool keepAlive = message.keep_alive();
        std::optional<HttpResponse> answer;
        try {
            answer = handler_->respond(request);
        } catch (const std::exception&) {
            answer = HttpResponse{500, {}, {}};
        }
        if (!answer) {
            answer = HttpResponse{404, {}, {}};
        }
        write(std::move(*answer), keepAlive);
    }

    void refuse(int status) { write(HttpResponse{status, {}, {}}, false); }

    void write(HttpResponse answer, bool keepAlive) {
        response_ = {};
        response_.version(11);
        response_.result(static_cast<unsigned>(answer.status));
        for (const auto& [name, value] : answer.headers) {
            response_.insert(name, value);
        }
        response_.set(http::field::date, httpDate());
        response_.set(http::field::accept_ranges, "bytes");
        if (!keepAlive) {
            response_.set(http::field::connection, "close");
        }
        response_.body() = std::move(answer.body);
        response_.prepare_payload();
        stream_.expires_after(server_.options.idleTimeout);
        http::async_write(
            stream_, response_,
            [self = shared_from_this(), keepAlive](beast::error_code ec, std::size_t) {
                if (ec) {
                    self->close();
                } else if (keepAlive) {
                    self->readHead();
                } else {
                    self->drain();
                }
            });
    }

    // Half-closes, then reads what the peer still sends for a bounded time.
    void drain() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(
            std::min<std::chrono::milliseconds>(server_.options.idleTimeout, kDrainTime));
        drainMore();
    }

    void drainMore() {
        stream_.async_read_some(asio::buffer(scratch_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    self->drained_ += n;
                                    if (ec || self->drained_ >= kDrainBytes) {
                                        self->close();
                                    } else {
                                        self->drainMore();
                                    }
                                });
    }

    void close() {
        beast::error_code ignored;
        stream_.socket().close(ignored);
    }

    HttpServer::Impl& server_;
    beast::tcp_stream stream_;
    std::unique_ptr<HttpHandler> handler_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::string_body> response_;
    std::array<char, 4096> scratch_{};
    std::size_t drained_ = 0;
    // Under the server's openMutex.
    std::optional<std::list<std::weak_ptr<HttpConnection>>::iterator> idleAt_;
    bool evicted_ = false;
};

void HttpServer::Impl::maybeAccept() {
    if (accepting || stopping) {
        return;
    }
    if (active - evicting >= options.maxConnections) {
        std::lock_guard lock(openMutex);
        paused = idle.empty();
        if (paused) {
            return;
        }
    }
    accept();
}

bool HttpServer::Impl::evictOldestIdle() {
    std::shared_ptr<HttpConnection> oldest;
    {
        std::lock_guard lock(openMutex);
        // An entry that no longer locks belongs to a connection being
        // destroyed, which takes it out itself.
        for (const auto& entry : idle) {
            if ((oldest = entry.lock())) {
                break;
            }
        }
        if (!oldest) {
            return false;
        }
        oldest->markEvicted();
    }
    ++evicting;
    oldest->closeOnStrand();
    return true;
}

void HttpServer::Impl::accept() {
    accepting = true;
    acceptor->async_accept(asio::make_strand(ioc),
                           [this](beast::error_code ec, tcp::socket socket) {
                               accepting = false;
                               if (stopping || !acceptor->is_open()) {
                                   return;
                               }
                               if (ec) {
                                   accepting = true;
                                   retry.expires_after(std::chrono::milliseconds(100));
                                   retry.async_wait([this](beast::error_code) {
                                       accepting = false;
                                       maybeAccept();
                                   });
                                   return;
                               }
                               closeOnExec(socket.native_handle());
                               if (active - evicting >= options.maxConnections &&
                                   !evictOldestIdle()) {
                                   // The idle one that let this in got its
                                   // head meanwhile: no place.
                                   beast::error_code ignored;
                                   socket.close(ignored);
                               } else {
                                   ++active;
                                   std::make_shared<HttpConnection>(*this, std::move(socket))
                                       ->start();
                               }
                               maybeAccept();
                           });
}

HttpServer::HttpServer(HttpServerOptions options, HandlerFactory factory)
    : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->factory = std::move(factory);
}

HttpServer::~HttpServer() {
    stop();
}

bool HttpServer::start(std::string& error) {
    Impl& s = *impl_;
    if (s.started) {
        error = "already started";
        return false;
    }
    beast::error_code ec;
    const auto address = asio::ip::make_address(s.options.address, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    s.acceptor.emplace(s.acceptStrand);
    const tcp::endpoint endpoint(address, s.options.port);
    // Close-on-exec from the socket call on: no program the application
    // starts inherits the listener (Asio's open leaves the flag off).
    const int listener = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        ec.assign(errno, boost::system::system_category());
    } else {
        s.acceptor->assign(endpoint.protocol(), listener, ec);
        if (ec) {
            ::close(listener);
        }
    }
    if (!ec) {
        s.acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    }
    if (!ec) {
        s.acceptor->bind(endpoint, ec);
    }
    if (!ec) {
        s.acceptor->listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        error = ec.message();
        s.acceptor.reset();
        return false;
    }
    s.port = s.acceptor->local_endpoint().port();
    const std::string port = std::to_string(s.port);
    s.hosts = {s.options.address + ":" + port, "localhost:" + port};
    s.started = true;
    s.work.emplace(s.ioc.get_executor());
    asio::post(s.acceptStrand, [&s] { s.maybeAccept(); });
    s.thread = std::thread([&s] {
        pthread_setname_np(pthread_self(), "orvo.web");
        s.ioc.run();
    });
    return true;
}

void HttpServer::stop() {
    Impl& s = *impl_;
    if (!s.thread.joinable()) {
        return;
    }
    s.stopping = true;
    s.ioc.stop();
    s.thread.join();
    s.acceptor.reset();
    // The connections' handlers stay queued in the stopped loop: their peers
    // are told the connection ended now. The loop's thread is gone, so the
    // sockets are this thread's; one closed already is left alone.
    std::lock_guard lock(s.openMutex);
    for (tcp::socket* socket : s.openSockets) {
        if (socket->is_open()) {
            beast::error_code ignored;
            socket->shutdown(tcp::socket::shutdown_both, ignored);
        }
    }
}

std::size_t HttpServer::openConnections() const {
    std::lock_guard lock(impl_->openMutex);
    return impl_->openSockets.size();
}

std::uint16_t HttpServer::port() const {
    return impl_->port;
}

}  // namespace orvo::web
