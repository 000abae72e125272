/*
 * Implements the two kinds of lookup request, for host addresses and for SRV records. Each starts
 * its query with a static OnAnswer as callback and itself as argument. OnAnswer copies the result
 * out of c-ares's memory and marks the request completed, possibly before the starting call has
 * returned. OnLookupComplete later reports the stored result, or the status translated to a
 * LookupError, to the listener.
 */
#include <arpa/inet.h>
#include <netdb.h>

#include <map>

#include "dns/AsyncDNSLookupImpl.h"
#include "zor/log/Category.h"

namespace zor::net::dns::AresWrapper {

namespace {

constexpr int kClassIN = 1;   // RFC 1035 3.2.4
constexpr int kTypeSRV = 33;  // RFC 2782

std::string Join(const std::vector<inet_address>& addresses) {
    std::string text;
    for (const auto& address : addresses) {
        if (!text.empty()) {
            text += ", ";
        }
        text += address.to_address_string();
    }
    return text;
}

}  // namespace

AsyncDNSLookupRequest::AsyncDNSLookupRequest(std::string name, log::Category& category)
    : m_name(std::move(name)), m_log(category) {}

AsyncDNSLookupRequest::~AsyncDNSLookupRequest() = default;

// Codes without an entry become other. That includes ARES_ESERVFAIL, with which a local SRV lookup
// ends, and the initial -1.
LookupError AsyncDNSLookupRequest::ares_error_to_lookup_error(int status) {
    static const std::map<int, LookupError> table = {
        {ARES_ENOTINITIALIZED, LookupError::not_initialized},
        {ARES_EBADQUERY, LookupError::bad_query},
        {ARES_EBADNAME, LookupError::bad_name},
        {ARES_EBADFAMILY, LookupError::bad_family},
        {ARES_EBADRESP, LookupError::bad_response},
        {ARES_ECONNREFUSED, LookupError::connection_refused},
        {ARES_ETIMEOUT, LookupError::timeout},
        {ARES_ENOMEM, LookupError::no_memory},
        {ARES_EBADSTR, LookupError::bad_string},
        {ARES_ENONAME, LookupError::no_name},
        {ARES_ECANCELLED, LookupError::cancelled},
    };
    auto it = table.find(status);
    return it == table.end() ? LookupError::other : it->second;
}

// --- host names ---

HostNameAsyncDNSLookupRequest::HostNameAsyncDNSLookupRequest(
    std::string name, HostNameAsyncDNSLookupListener* listener, log::Category& category)
    : AsyncDNSLookupRequest(std::move(name), category), m_listener(listener) {
    m_log.Debug("looking up host '%s'", m_name.c_str());
}

// c-ares keeps this as a raw pointer until it calls OnAnswer, so the request must not be destroyed
// while the query is open.
void HostNameAsyncDNSLookupRequest::PerformLookup(ares_channel channel, int family) {
    ares_gethostbyname(channel, m_name.c_str(), family, &OnAnswer, this);
}

// Looks the name up synchronously and feeds the outcome through OnAnswer, so both ways end in the
// same state. Here the caller owns the hostent and frees it after OnAnswer has copied the
// addresses; in the callback case c-ares frees it.
void HostNameAsyncDNSLookupRequest::PerformLocalLookup(ares_channel channel, int family) {
    struct hostent* host = nullptr;
    int status = ares_gethostbyname_file(channel, m_name.c_str(), family, &host);
    OnAnswer(this, status, 0, host);
    if (host) {
        ares_free_hostent(host);
    }
}

// The hostent is valid only during this call, so the addresses are converted and stored in the
// request.
void HostNameAsyncDNSLookupRequest::OnAnswer(void* arg, int status, int, struct hostent* host) {
    auto* self = static_cast<HostNameAsyncDNSLookupRequest*>(arg);
    self->m_status = status;
    if (status != ARES_SUCCESS || !host) {
        self->m_log.Debug("A request for host '%s' failed, c-ares error: %d", self->m_name.c_str(),
                          status);
    } else {
        // The address list ends with a null pointer. Each binary address goes through text to
        // become an inet_address, and one that cannot be converted is left out without failing the
        // lookup.
        for (char** entry = host->h_addr_list; entry && *entry; ++entry) {
            char text[INET6_ADDRSTRLEN] = {};
            if (!inet_ntop(host->h_addrtype, *entry, text, sizeof text)) {
                continue;
            }
            bool failed = false;
            auto address = inet_address::from_string(text, failed);
            // The returned optional decides whether the address is kept; the failed flag is not
            // looked at.
            if (address) {
                self->m_addresses.push_back(std::move(*address));
            }
        }
        if (self->m_log.IsEnabledFor(log::Priority::Debug)) {
            self->m_log.Debug("A result(s) for host '%s': %s", self->m_name.c_str(),
                              Join(self->m_addresses).c_str());
        }
    }
    // Set on success and failure alike, since a request that is never marked would stay in the
    // pending list and its listener would hear nothing.
    self->m_completed = true;
}

void HostNameAsyncDNSLookupRequest::OnLookupComplete() {
    // The status alone decides, so a successful answer without a usable address is reported as a
    // success with an empty list.
    if (m_status == ARES_SUCCESS) {
        m_listener->OnHostNameLookupSuccessful(m_name, m_addresses);
    } else {
        m_listener->OnHostNameLookupFailure(m_name, ares_error_to_lookup_error(m_status));
    }
}

// --- SRV records ---

SRVAsyncDNSLookupRequest::SRVAsyncDNSLookupRequest(std::string name,
                                                   SRVAsyncDNSLookupListener* listener,
                                                   log::Category& category)
    : AsyncDNSLookupRequest(std::move(name), category), m_listener(listener) {
    m_log.Debug("looking up service '%s'", m_name.c_str());
}

// The family has no meaning for SRV records and is ignored. Unlike a plain query, ares_search may
// also try the name with the configured search domains appended.
void SRVAsyncDNSLookupRequest::PerformLookup(ares_channel channel, int) {
    ares_search(channel, m_name.c_str(), kClassIN, kTypeSRV, &OnAnswer, this);
}

void SRVAsyncDNSLookupRequest::PerformLocalLookup(ares_channel, int) {
    OnAnswer(this, ARES_ESERVFAIL, 0, nullptr, 0);  // what c-ares answers without servers
}

// Parses the raw DNS answer, which belongs to c-ares and is valid only during this call.
void SRVAsyncDNSLookupRequest::OnAnswer(void* arg, int status, int, unsigned char* answer,
                                        int length) {
    auto* self = static_cast<SRVAsyncDNSLookupRequest*>(arg);
    self->m_status = status;
    if (status != ARES_SUCCESS) {
        self->m_log.Debug("SRV request for service '%s' failed, c-ares error: %d",
                          self->m_name.c_str(), status);
    } else {
        struct ares_srv_reply* records = nullptr;
        // The parser's status replaces that of the query, so an answer that arrived but cannot be
        // parsed is a failure: ARES_EBADRESP, for instance, reaches the listener as bad_response.
        self->m_status = ares_parse_srv_reply(answer, length, &records);
        if (self->m_status == ARES_SUCCESS) {
            // Kept in answer order: RFC 2782 selection is the caller's business.
            for (auto* record = records; record; record = record->next) {
                SRVAnswer item;
                // A null host would be undefined behaviour for std::string, so it becomes an empty
                // target.
                item.target = record->host ? record->host : "";
                item.port = record->port;
                item.priority = record->priority;
                item.weight = record->weight;
                self->m_log.Debug(
                    "SRV result for service '%s': host='%s' port=%u prio=%u weight=%u",
                    self->m_name.c_str(), item.target.c_str(), unsigned{item.port},
                    unsigned{item.priority}, unsigned{item.weight});
                self->m_answers.push_back(std::move(item));
            }
        }
        // The record list was allocated by c-ares and must go back through its own free function.
        // The items kept above are copies.
        if (records) {
            ares_free_data(records);
        }
    }
    self->m_completed = true;
}

void SRVAsyncDNSLookupRequest::OnLookupComplete() {
    if (m_status == ARES_SUCCESS) {
        m_listener->OnSRVLookupFound(m_name, m_answers);
    } else {
        m_listener->OnSRVLookupFailure(m_name, ares_error_to_lookup_error(m_status));
    }
}

}  // namespace zor::net::dns::AresWrapper
