// kamailio as the application's registrar and proxy (digest for alice and
// bob, usrloc in memory) on 127.0.0.2 at a free port of its own, for the
// bridge's tests that register a real engine. Run it inside the test's own
// network namespace (VELMORA_NET_ISOLATED); it ends with the fixture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "KamailioCallConfig.h"
#include "KamailioPeer.h"
#include "TestFiles.h"

namespace orvo::test {

class KamailioRegistrar {
public:
    static bool available() { return zor::sip::test::HaveKamailio(); }

    // Starts kamailio and waits (30 s at most) until its control socket
    // answers; started() says whether it did, log() why not.
    explicit KamailioRegistrar(int seconds = 120);
    ~KamailioRegistrar();
    KamailioRegistrar(const KamailioRegistrar&) = delete;
    KamailioRegistrar& operator=(const KamailioRegistrar&) = delete;

    bool started() const { return started_; }
    // Ends kamailio (a registrar that goes away); its log stays readable.
    void stop();
    std::uint16_t port() const { return port_; }
    // "127.0.0.2:<port>".
    std::string hostPort() const;
    // "<user>@127.0.0.2".
    static std::string addressOfRecord(const std::string& user);
    static std::string password(const std::string& user);
    // What kamailio logged, and what it holds of the user's bindings.
    std::string log() const;
    std::string location(const std::string& user) const;
    // kamailio's whole location table (ul.dump).
    std::string table() const;
    // Whether a binding of the user appears (or goes) within `seconds`.
    bool waitBound(const std::string& user, bool bound, int seconds = 30) const;
    // Binds `user` to `contact` for the run, as a REGISTER of a server that
    // does not register would; whether kamailio then holds it.
    bool bind(const std::string& user, const std::string& contact) const;

private:
    zor::test::TempDir dir_;
    std::string control_;
    std::uint16_t port_ = 0;
    std::optional<zor::sip::test::KamailioProcess> process_;
    bool started_ = false;
};

}  // namespace orvo::test
