#pragma once

// Emergency location: the parameters of a location request and the client of
// the location information service. The client keeps the presence document
// (PIDF-LO) of the service's last good response, as delivered and with the
// E911 extension carrying the location policy tag. The request itself is not
// sent: the service demands an authentication step the web client lacks.

#include <cstdint>
#include <memory>
#include <string>

#include "zor/webapi/http_client.h"

namespace zor::log {
class Category;
}

namespace zor::msproto {

// One field per element of the service's GetLocationsRequest, in its order.
struct E911GetLocationParams {
    std::string Entity;    // the user's address of record
    std::string WAPBSSID;  // the access point's, empty without one
    std::int64_t RSSI = 0;
    std::string MAC;
    std::string ChassisID;  // LLDP
    std::string PortID;     // LLDP
    std::string SubnetID;   // dotted IPv4 network address
    std::string IP;
};

// Namespaces of the service's response and of the E911 presence extension.
extern const char* const kLisNamespace;
extern const char* const kPidfNamespace;
extern const char* const kE911PidfExtnNamespace;
extern const char* const kLocationPolicyTagNamespace;

// Used on the engine's default dispatcher; the refresh timer fires there.
class E911Location : public zor::webapi::http_client_callback {
public:
    class E911LocationRefreshTimer;

    // Arms the refresh timer (once, four hours) on the calling thread's
    // dispatcher, if it has one.
    E911Location(const std::string& locationServerUrl, const std::string& locationPolicyTag);

    // The web client's results; never called while no request is sent.
    void on_success(zor::webapi::http_client* client) override;
    void on_failure(zor::webapi::http_client* client) override;
    virtual ~E911Location();

    // Logs that the authentication step is missing and answers false; sends
    // and stores nothing.
    virtual bool RequestLocationInfo(const E911GetLocationParams& params, const std::string& user,
                                     const std::string& password);
    virtual bool HasLocationInfo() const { return !m_LocationInfoString.empty(); }
    virtual const std::string& GetLocationWithExtnInfoString() const {
        return m_LocationWithExtnInfo;
    }
    const std::string& GetLocationInfoString() const { return m_LocationInfoString; }

    // The credentials are kept in memory only (wiped on replacement and
    // destruction) and never logged.
    void SaveE911LocationParams(const E911GetLocationParams& params, const std::string& user,
                                const std::string& password);
    const E911GetLocationParams& GetSavedParams() const { return m_params; }

    // The XML document `body` inside a SOAP 1.1 envelope; empty when `body`
    // does not parse.
    std::string CreateSoapMessage(const std::string& body);
    // The one GetLocationsResponse element (any depth, any namespace) of a
    // response, written as a document into `out`.
    bool ExtractGetLocationsResponse(std::string& received, std::string& out);
    // Stores the first presence of a response whose ReturnCode is "200", as
    // it is and with the E911 extension; anything else leaves both as they
    // were.
    void GetPresence(std::string& response);

    void OnLocationRefresh();

    const std::string& GetLocationServerUrl() const { return m_url; }
    const std::string& GetLocationPolicyTag() const { return m_tag; }

private:
    zor::log::Category& m_log;
    std::string m_url;
    std::string m_tag;
    std::string m_user;
    std::string m_password;
    E911GetLocationParams m_params;
    std::string m_LocationInfoString;
    std::string m_LocationWithExtnInfo;
    std::unique_ptr<zor::webapi::http_client_manager> m_manager;
    std::unique_ptr<E911LocationRefreshTimer> m_refreshTimer;
};

}  // namespace zor::msproto
