/*
 * Gives the web client's own failures an error category, so that they travel as a Boost error_code
 * beside those of sockets and TLS.
 */
#include "zor/webapi/http_error.h"

#include <string>

namespace zor::webapi {

namespace {

class HttpErrorCategory final : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "webapi.http"; }

    std::string message(int value) const override {
        switch (static_cast<http_error>(value)) {
            case http_error::connect_timeout:
                return "connection set-up timed out";
            case http_error::exchange_timeout:
                return "exchange timed out";
            case http_error::plain_credentials:
                return "credentials refused over plain HTTP";
            case http_error::invalid_request:
                return "invalid request";
        }
        // Reached for a value that is none of the enumerators.
        return "unknown web client error";
    }
};

}  // namespace

const boost::system::error_category& http_error_category() {
    // One instance for the program, since error codes compare such categories by address.
    static const HttpErrorCategory category;
    return category;
}

}  // namespace zor::webapi
