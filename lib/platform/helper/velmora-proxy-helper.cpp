// velmora-proxy-helper PAC-URL TARGET-URL
//
// Evaluates the proxy auto-configuration file at PAC-URL for TARGET-URL with
// libproxy and prints the proxies it chooses, one per line, in its order
// ("http://host:port", "socks://host:port", "direct://", ...). Exit status 0
// when an answer was printed, 1 when libproxy gave none, 2 on bad arguments.
//
// It runs in a process of its own because libproxy bounds neither the PAC
// download nor the script: the engine kills this process when it takes too
// long. The engine passes both texts as arguments, never through a shell.

#include <proxy.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "zor/platform/FileDescriptor.h"

int main(int argc, char** argv) {
    if (argc != 3 || argv[1][0] == '\0' || argv[2][0] == '\0') {
        return 2;
    }
    // libproxy's environment module is then the only configuration it reads,
    // and it names this PAC file for every scheme: no WPAD, no desktop
    // settings, nothing of the caller's environment.
    ::clearenv();
    const std::string config = std::string("pac+") + argv[1];
    if (::setenv("http_proxy", config.c_str(), 1) != 0) {
        return 1;
    }

    pxProxyFactory* factory = ::px_proxy_factory_new();
    if (!factory) {
        return 1;
    }
    char** proxies = ::px_proxy_factory_get_proxies(factory, argv[2]);
    std::string answer;
    for (char** p = proxies; p && *p; ++p) {
        answer += *p;
        answer += '\n';
    }
    const bool answered = proxies != nullptr;
    if (proxies) {
        ::px_proxy_factory_free_proxies(proxies);
    }
    // The factory is left as it is: freeing it unloads the PAC runner while
    // JavaScriptCore's threads still run, which crashes them. The process
    // ends here anyway, without exit handlers.
    if (!answered || !zor::platform::WriteAll(STDOUT_FILENO, answer.data(), answer.size())) {
        ::_exit(1);
    }
    ::_exit(0);
}
