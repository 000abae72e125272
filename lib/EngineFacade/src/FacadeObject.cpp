#include "EngineFacade/FacadeObject.h"

#include <cstdio>

#include "zor/net/IOChannelDispatcher.h"

namespace facade {

std::string_view SelectorOf(std::string_view fullName) {
    if (fullName.size() < 4 || fullName.substr(0, 2) != "-[" || fullName.back() != ']') {
        return fullName;
    }
    const std::size_t blank = fullName.find(' ');
    if (blank == std::string_view::npos) {
        return fullName;
    }
    return fullName.substr(blank + 1, fullName.size() - blank - 2);
}

ZVMEErrorPtr EngineTerminated() {
    return MakeFailure(0, "engine terminated");
}

std::string TextFromEngine(std::string_view bytes) {
    if (const std::size_t zero = bytes.find('\0'); zero != std::string_view::npos) {
        bytes = bytes.substr(0, zero);
    }
    std::string text;
    text.reserve(bytes.size());
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const auto continuation = [&](std::size_t i) {
        return i < bytes.size() && (byte(i) & 0xC0) == 0x80;
    };
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char lead = byte(i);
        std::size_t length = 0;
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = continuation(i + 1) ? 2 : 0;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            // No overlong forms (E0 A0..) and no surrogates (ED ..9F).
            const bool second =
                i + 1 < bytes.size() && (lead == 0xE0   ? byte(i + 1) >= 0xA0 && byte(i + 1) <= 0xBF
                                         : lead == 0xED ? byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F
                                                        : continuation(i + 1));
            length = second && continuation(i + 2) ? 3 : 0;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            const bool second =
                i + 1 < bytes.size() && (lead == 0xF0   ? byte(i + 1) >= 0x90 && byte(i + 1) <= 0xBF
                                         : lead == 0xF4 ? byte(i + 1) >= 0x80 && byte(i + 1) <= 0x8F
                                                        : continuation(i + 1));
            length = second && continuation(i + 2) && continuation(i + 3) ? 4 : 0;
        }
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        text.append(bytes.substr(i, length));
        i += length;
    }
    return text;
}

std::string DescribeFacadeObject(const FacadeIdentity& identity, const void* engineObject) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", engineObject);
    return std::string("Class: ") + identity.className +
           ", Superclass: ZVMEObject, Implementor: name=" + identity.implementor +
           ", ptr=" + address;
}

void PostToDispatcher(zor::net::IOChannelDispatcher& dispatcher, std::function<void()> work) {
    if (dispatcher.IsOwnThread()) {
        work();
        return;
    }
    dispatcher.Post(std::move(work));
}

}  // namespace facade
