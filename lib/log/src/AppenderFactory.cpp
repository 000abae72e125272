#include <algorithm>
#include <cstring>

#include "zor/log/Appender.h"

namespace zor::log {

// --- factory registry ---

namespace {

// Registration order of the known types; a factory of another type goes after
// them, in the order it registered.
const char* const kTypeOrder[] = {"null", "packet",  "memory",    "console", "consoleMT",
                                  "file", "fileset", "filesetST", "syslog",  "network"};

std::size_t RankOf(const char* type) {
    std::size_t n = sizeof kTypeOrder / sizeof kTypeOrder[0];
    for (std::size_t i = 0; i < n; ++i) {
        if (std::strcmp(type, kTypeOrder[i]) == 0) {
            return i;
        }
    }
    return n;
}

struct Registered {
    AppenderFactory* factory;
    std::size_t rank;
};

// Built on first use, so factories in any translation unit can register
// during static initialization; never destroyed, so they can unregister at
// exit in any order.
std::vector<Registered>& Factories() {
    static auto* factories = new std::vector<Registered>;
    return *factories;
}

bool EqualsFolded(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a);
        unsigned char y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
        if (x == 0)
            return true;
    }
}

}  // namespace

AppenderFactory::AppenderFactory(const char* type) : m_type(type) {
    add(this);
}

AppenderFactory::~AppenderFactory() {
    remove(this);
}

void AppenderFactory::add(AppenderFactory* factory) {
    std::vector<Registered>& factories = Factories();
    // getType() is not usable while the factory is being constructed.
    std::size_t rank = RankOf(factory->m_type);
    auto pos = std::find_if(factories.begin(), factories.end(),
                            [rank](const Registered& r) { return r.rank > rank; });
    factories.insert(pos, Registered{factory, rank});
}

void AppenderFactory::remove(AppenderFactory* factory) {
    std::vector<Registered>& factories = Factories();
    factories.erase(std::remove_if(factories.begin(), factories.end(),
                                   [factory](const Registered& r) { return r.factory == factory; }),
                    factories.end());
}

AppenderFactory* AppenderFactory::findFactory(const std::string& type) {
    for (const Registered& r : Factories()) {
        if (EqualsFolded(r.factory->getType(), type.c_str())) {
            return r.factory;
        }
    }
    return nullptr;
}

std::vector<AppenderFactory*> AppenderFactory::GetFactories() {
    std::vector<AppenderFactory*> result;
    for (const Registered& r : Factories()) {
        result.push_back(r.factory);
    }
    return result;
}

}  // namespace zor::log
