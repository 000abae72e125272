#include "transaction/TransactionEnvironment.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipCore.h"

namespace zor::sip::transaction {

namespace {

class SipCoreEnvironment final : public Environment {
public:
    const SipTimeout& DefaultTimeout() override { return SipCore::g_pCore->m_defaultTimeout; }
    boost::asio::io_context& Loop() override { return *SipCore::g_pCore->m_pDispatcher; }
    bool Transmit(const Hop& hop, const std::shared_ptr<SipMessage>& message,
                  bool isRequest) override {
        return SipCore::g_pCore->Transmit(hop, message, isRequest);
    }
    void AddClientTransaction(SipResponseHandler* handler) override {
        SipCore::g_pCore->AddClientTransaction(handler);
    }
    void RemoveClientTransaction(SipResponseHandler* handler) override {
        SipCore::g_pCore->RemoveClientTransaction(handler);
    }
    void AddServerTransaction(SipRequestHandler* handler) override {
        SipCore::g_pCore->AddServerTransaction(handler);
    }
    void RemoveServerTransaction(SipRequestHandler* handler) override {
        SipCore::g_pCore->RemoveServerTransaction(handler);
    }

    bool VerifyResponse(const SipAuthentication&, const std::shared_ptr<SipResponse>&) override {
        return true;
    }
    bool VerifyRequest(const SipAuthentication&, const std::shared_ptr<SipRequest>&) override {
        return true;
    }
    void AddRequestAuthentication(const SipAuthentication&, std::shared_ptr<SipRequest>&) override {
    }
    bool IsEstablished(const SipAuthentication&) override { return true; }
};

}  // namespace

Environment* CoreEnvironment() {
    static SipCoreEnvironment environment;
    return SipCore::g_pCore ? &environment : nullptr;
}

}  // namespace zor::sip::transaction
