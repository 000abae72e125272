#include "endpoint/NetworkingImpl.h"

#include <utility>

namespace endpoint {

NetworkingImpl::NetworkingImpl(zor::base::SettingsIO& store,
                               std::shared_ptr<zor::net::CertificateAcceptor> certificateAcceptor,
                               std::shared_ptr<zor::net::CertificateProvider> certificateProvider)
    : NetworkingCore(store, std::move(certificateAcceptor), std::move(certificateProvider)) {}

NetworkingImpl::~NetworkingImpl() = default;

std::shared_ptr<NetworkingImpl> NetworkingImpl::Create(
    zor::base::SettingsIO& store,
    std::shared_ptr<zor::net::CertificateAcceptor> certificateAcceptor,
    std::shared_ptr<zor::net::CertificateProvider> certificateProvider) {
    if (auto installed = getInstancePtr()) {
        return installed;
    }
    auto created = std::make_shared<NetworkingImpl>(store, std::move(certificateAcceptor),
                                                    std::move(certificateProvider));
    endpoint::Networking::SetInstance(created);
    zor::sip::INetworking::SetInstance(created);
    return created;
}

std::shared_ptr<NetworkingImpl> NetworkingImpl::getInstancePtr() {
    return std::dynamic_pointer_cast<NetworkingImpl>(endpoint::Networking::getInstancePtr());
}

void NetworkingImpl::Release() {
    const auto installed = getInstancePtr();
    if (!installed) {
        return;
    }
    installed->shutdown();
    if (zor::sip::INetworking::getInstancePtr() == installed) {
        zor::sip::INetworking::SetInstance(nullptr);
    }
    endpoint::Networking::SetInstance(nullptr);
}

void NetworkingImpl::shutdown() {
    SaveDnsState();
    ClearAll(true);
}

}  // namespace endpoint

void NetworkingGetTcpPortRange(std::uint32_t& first, std::uint32_t& last) {
    if (const auto networking = endpoint::NetworkingImpl::getInstancePtr()) {
        networking->GetTcpPortRange(first, last);
        return;
    }
    first = 49152;
    last = 65535;
}
