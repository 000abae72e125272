#pragma once

// The adaptors through which client transactions report to the client that
// owns them. A client owns its adaptor through a shared pointer and hands it
// to every transaction it starts; the adaptor forwards through the client's
// safety flag, which the client's destructor marks dead first thing, so the
// events of a transaction that outlives the client are dropped.

#include <memory>

#include "zor/base/SafetyFlag.h"
#include "zor/sip/SipClientTransactions.h"

namespace zor::sip {

// For SipInviteClient and SipReinviteClient: OnProvisional, OnNegative,
// OnTransactionTimeout, OnPositive, OnTransactionFinished, and the
// transaction list (AddTransaction / RemoveTransaction) of the client.
template <class Client>
class SipInviteTransactionCallback : public SipClientInviteTransaction::Callback {
public:
    explicit SipInviteTransactionCallback(Client* client)
        : m_client(client, client->GetSafetyFlag()) {}

    Client* GetClient() const { return m_client.get(); }

    void AddTransaction(SipTransaction* transaction) override {
        SipClientInviteTransaction::Callback::AddTransaction(transaction);
        if (Client* client = GetClient()) {
            client->AddTransaction(transaction);
        }
    }
    void RemoveTransaction(SipTransaction* transaction) override {
        SipClientInviteTransaction::Callback::RemoveTransaction(transaction);
        if (Client* client = GetClient()) {
            client->RemoveTransaction(transaction);
        }
    }
    void OnProvisional(const std::shared_ptr<SipResponse>& response) override {
        if (Client* client = GetClient()) {
            client->OnProvisional(response);
        }
    }
    void OnNegative(const std::shared_ptr<SipResponse>& response) override {
        if (Client* client = GetClient()) {
            client->OnNegative(response);
        }
    }
    void OnTransactionTimeout() override {
        if (Client* client = GetClient()) {
            client->OnTransactionTimeout();
        }
    }
    void OnPositive(const std::shared_ptr<SipResponse>& response) override {
        if (Client* client = GetClient()) {
            client->OnPositive(response);
        }
    }
    void OnTransactionFinished() override {
        if (Client* client = GetClient()) {
            client->OnTransactionFinished();
        }
    }

private:
    zor::base::SafePtr<Client> m_client;
};

// For the BYE and in-dialog method clients: provisional responses ignored,
// the final response to OnFinalResponse, a time-out or lost transport to
// OnFailed. The client's own transaction list is not told.
template <class Client>
class SipClientGenericTransactionCallback : public SipClientGenericTransaction::Callback {
public:
    explicit SipClientGenericTransactionCallback(Client* client)
        : m_client(client, client->GetSafetyFlag()) {}

    Client* GetClient() const { return m_client.get(); }

    void OnProvisionalResponse(const std::shared_ptr<SipResponse>& /*response*/) override {}
    void OnFinalResponse(const std::shared_ptr<SipResponse>& response) override {
        if (Client* client = GetClient()) {
            client->OnFinalResponse(response);
        }
    }
    void OnFailed() override {
        if (Client* client = GetClient()) {
            client->OnFailed();
        }
    }

private:
    zor::base::SafePtr<Client> m_client;
};

// For the full clients that run generic transactions (REGISTER and the
// standalone clients): as above, and the client's transaction list is kept
// so that a lost connection reaches the transactions. A subclass may take
// provisional responses (the SUBSCRIBE client's adaptor).
template <class Client>
class SipFullClientTransactionCallback : public SipClientGenericTransaction::Callback {
public:
    explicit SipFullClientTransactionCallback(Client* client)
        : m_client(client, client->GetSafetyFlag()) {}

    Client* GetClient() const { return m_client.get(); }

    void AddTransaction(SipTransaction* transaction) override {
        SipClientGenericTransaction::Callback::AddTransaction(transaction);
        if (Client* client = GetClient()) {
            client->AddTransaction(transaction);
        }
    }
    void RemoveTransaction(SipTransaction* transaction) override {
        SipClientGenericTransaction::Callback::RemoveTransaction(transaction);
        if (Client* client = GetClient()) {
            client->RemoveTransaction(transaction);
        }
    }
    void OnProvisionalResponse(const std::shared_ptr<SipResponse>& /*response*/) override {}
    void OnFinalResponse(const std::shared_ptr<SipResponse>& response) override {
        if (Client* client = GetClient()) {
            client->OnFinalResponse(response);
        }
    }
    void OnFailed() override {
        if (Client* client = GetClient()) {
            client->OnFailed();
        }
    }

private:
    zor::base::SafePtr<Client> m_client;
};

}  // namespace zor::sip
