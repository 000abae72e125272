#include "zor/sip/INetworking.h"

namespace zor::sip {

namespace {
// Set and read on the engine dispatcher thread only.
std::shared_ptr<INetworking>& Instance() {
    static std::shared_ptr<INetworking> instance;
    return instance;
}
}  // namespace

std::shared_ptr<INetworking> INetworking::getInstancePtr() {
    return Instance();
}

INetworking* INetworking::getInstance() {
    return Instance().get();
}

void INetworking::SetInstance(std::shared_ptr<INetworking> instance) {
    Instance() = std::move(instance);
}

}  // namespace zor::sip
