// Any bytes as a client's opening of a call-statistics connection, through
// Beast's test stream: the upgrade request read with the service's limits,
// judged, then refused or accepted as the service does. Nothing may crash or
// read outside its buffers; a request is accepted only with the exact token
// and an allowed or absent Origin, and every refusal names the server and
// carries no body.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "stats/CallStatsAdmission.h"

namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;

constexpr const char* kToken = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
constexpr const char* kOrigin = "http://localhost:8080";

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::string Text(beast::string_view view) {
    return std::string(view.data(), view.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    boost::asio::io_context loop;
    beast::test::stream server(loop);
    beast::test::stream client(loop);
    server.connect(client);
    beast::error_code error;
    boost::asio::write(client, boost::asio::buffer(data, size), error);
    client.close();

    beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    parser.header_limit(stats::kUpgradeHeaderLimit);
    parser.body_limit(stats::kUpgradeBodyLimit);
    http::read(server, buffer, parser, error);
    if (error) {
        return 0;
    }
    const stats::UpgradeRequest request = parser.release();

    stats::CallStatsOptions options;
    options.token = kToken;
    options.allowedOrigins = {kOrigin};
    const stats::Admission admission = stats::Admit(request, options);
    if (admission == stats::Admission::Accepted) {
        check(Text(request[http::field::authorization]).find(kToken) != std::string::npos);
        check(request.count(http::field::origin) == 0 ||
              Text(request[http::field::origin]) == kOrigin);
        websocket::stream<beast::test::stream&> ws(server);
        websocket::permessage_deflate deflate;
        deflate.server_enable = false;
        ws.set_option(deflate);
        ws.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
            response.set(http::field::server, stats::kCallStatsServerName);
        }));
        ws.accept(request, error);
        return 0;
    }
    const stats::HandshakeResponse response = stats::Refusal(admission, request);
    check(Text(response[http::field::server]) == stats::kCallStatsServerName);
    check(response.body().empty());
    check(response.result_int() == (admission == stats::Admission::Forbidden ? 403u : 401u));
    http::write(server, response, error);
    return 0;
}
