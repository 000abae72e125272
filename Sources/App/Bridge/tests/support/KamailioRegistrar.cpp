/*
 * Brings up a kamailio process for a test and then talks to it through its control socket. The
 * constructor does the whole start in order: working directory, port, configuration, process,
 * first answer. The later queries reuse the socket path and port it stored. Bindings are read and
 * written as text commands whose answers are searched for known fragments.
 */
#include "KamailioRegistrar.h"

#include <chrono>
#include <thread>

#include "PeerProcess.h"

namespace orvo::test {

using namespace std::chrono_literals;

// Each early return leaves started_ false, so a test has to check started() before it relies on
// the registrar.
KamailioRegistrar::KamailioRegistrar(int seconds) {
    if (!available()) {
        return;
    }
    const std::string run = dir_.MakeDirectory("kamailio");
    control_ = run + "/ctl";
    port_ = zor::sip::test::FreeSipPort(1);
    // Port 0 means none was found; process_ stays empty, and log() then gives an empty string.
    if (port_ == 0) {
        return;
    }
    // The configuration text is built from port_ and control_, so both must be set before this.
    process_.emplace(
        dir_.Write("kamailio/kamailio.cfg", endpoint::test::KamailioCallConfig(port_, control_)),
        run, seconds);
    if (!process_->Started()) {
        return;
    }
    // A started process may not listen yet, so it is polled until an answer contains "uptime". The
    // deadline is checked after a query, so at least one is made.
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (zor::sip::test::KamailioControl(control_, "core.uptime").find("uptime") ==
           std::string::npos) {
        if (std::chrono::steady_clock::now() > end) {
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
    started_ = true;
}

// Members go in reverse order of declaration: process_ is destroyed before dir_, which holds its
// files.
KamailioRegistrar::~KamailioRegistrar() = default;

void KamailioRegistrar::stop() {
    if (process_) {
        // process_ stays engaged after the stop, which is what lets log() still ask it. started_
        // isn't reset either.
        process_->Stop();
    }
}

std::string KamailioRegistrar::hostPort() const {
    return std::string(endpoint::test::kProxyAddress) + ":" + std::to_string(port_);
}

std::string KamailioRegistrar::addressOfRecord(const std::string& user) {
    return user + "@" + endpoint::test::kProxyAddress;
}

std::string KamailioRegistrar::password(const std::string& user) {
    // Any name other than "bob" gets alice's password.
    return user == "bob" ? endpoint::test::kBobPassword : endpoint::test::kAlicePassword;
}

std::string KamailioRegistrar::log() const {
    return process_ ? process_->Log() : std::string();
}

std::string KamailioRegistrar::location(const std::string& user) const {
    return zor::sip::test::KamailioControl(control_, "ul.lookup location " + user);
}

std::string KamailioRegistrar::table() const {
    return zor::sip::test::KamailioControl(control_, "ul.dump");
}

bool KamailioRegistrar::waitBound(const std::string& user, bool bound, int seconds) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Waits until "is bound" equals `bound`: with bound false it loops while "Address: sip:alice@"
    // is still in the answer for alice. An answer without that text counts as not bound.
    while ((location(user).find("Address: sip:" + user + "@") != std::string::npos) != bound) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

bool KamailioRegistrar::bind(const std::string& user, const std::string& contact) const {
    // table, AOR, contact, expires, q, path ("0": none), flags, cflags, methods
    zor::sip::test::KamailioControl(control_, "ul.add location " + user + " " + contact +
                                                 " 3600 1.0 s:0 0 0 0");
    // The result comes from a fresh lookup, not from the answer to ul.add.
    return location(user).find("Address: " + contact) != std::string::npos;
}

}  // namespace orvo::test
