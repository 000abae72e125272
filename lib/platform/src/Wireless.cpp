/*
 * Lists the Wi-Fi interfaces and, for each, the access point it is joined to and the signal
 * strength, by asking the kernel over nl80211 netlink. ListWirelessInterfaces opens one socket,
 * resolves the nl80211 family, and runs one Dump for the interfaces and then one scan Dump per
 * interface found. Dump installs a collector callback on the socket, and libnl calls it for each
 * valid message with the caller's result object as its argument. The collectors skip messages that
 * lack the attributes they need.
 */
#include "zor/platform/Wireless.h"

#include <linux/nl80211.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/netlink.h>

#include <cstdio>
#include <memory>

namespace zor::platform {

namespace {

struct SocketDeleter {
    void operator()(nl_sock* s) const { nl_socket_free(s); }
};
using Socket = std::unique_ptr<nl_sock, SocketDeleter>;

struct MessageDeleter {
    void operator()(nl_msg* m) const { nlmsg_free(m); }
};

struct Interface {
    int index = 0;
    std::string name;
};

// Called by libnl during Dump; arg is the vector that ListWirelessInterfaces passed in.
int CollectInterface(nl_msg* message, void* arg) {
    auto* out = static_cast<std::vector<Interface>*>(arg);
    // nla_parse uses the attribute type as index, from 0 to NL80211_ATTR_MAX, hence the extra
    // slot. Absent attributes stay null and must be tested before use.
    nlattr* attributes[NL80211_ATTR_MAX + 1] = {};
    auto* header = static_cast<genlmsghdr*>(nlmsg_data(nlmsg_hdr(message)));
    if (nla_parse(attributes, NL80211_ATTR_MAX, genlmsg_attrdata(header, 0),
                  genlmsg_attrlen(header, 0), nullptr) < 0 ||
        attributes[NL80211_ATTR_IFINDEX] == nullptr || attributes[NL80211_ATTR_IFNAME] == nullptr) {
        return NL_SKIP;
    }
    Interface i;
    i.index = static_cast<int>(nla_get_u32(attributes[NL80211_ATTR_IFINDEX]));
    const auto* name = static_cast<const char*>(nla_data(attributes[NL80211_ATTR_IFNAME]));
    // The attribute length bounds the scan, so a name without a terminator cannot be read past its
    // end. With one, "wlan0" in six bytes still gives five characters.
    i.name.assign(
        name, strnlen(name, static_cast<std::size_t>(nla_len(attributes[NL80211_ATTR_IFNAME]))));
    out->push_back(i);
    return NL_SKIP;
}

// Takes the BSS this interface is associated with from a scan dump.
int CollectAssociated(nl_msg* message, void* arg) {
    auto* out = static_cast<WirelessStatus*>(arg);
    nlattr* attributes[NL80211_ATTR_MAX + 1] = {};
    auto* header = static_cast<genlmsghdr*>(nlmsg_data(nlmsg_hdr(message)));
    if (nla_parse(attributes, NL80211_ATTR_MAX, genlmsg_attrdata(header, 0),
                  genlmsg_attrlen(header, 0), nullptr) < 0 ||
        attributes[NL80211_ATTR_BSS] == nullptr) {
        return NL_SKIP;
    }
    // The BSS attribute is itself a container, so its contents need a second parse into their own
    // table.
    nlattr* bss[NL80211_BSS_MAX + 1] = {};
    if (nla_parse_nested(bss, NL80211_BSS_MAX, attributes[NL80211_ATTR_BSS], nullptr) < 0 ||
        bss[NL80211_BSS_STATUS] == nullptr || bss[NL80211_BSS_BSSID] == nullptr ||
        nla_len(bss[NL80211_BSS_BSSID]) != 6) {
        return NL_SKIP;
    }
    // A scan dump also holds neighbouring networks; only the entry marked as associated, or as a
    // joined ad hoc network, is kept.
    const std::uint32_t status = nla_get_u32(bss[NL80211_BSS_STATUS]);
    if (status != NL80211_BSS_STATUS_ASSOCIATED && status != NL80211_BSS_STATUS_IBSS_JOINED) {
        return NL_SKIP;
    }
    const auto* b = static_cast<const unsigned char*>(nla_data(bss[NL80211_BSS_BSSID]));
    // Six pairs of hex digits and five colons make 17 characters, plus the terminator.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4],
                  b[5]);
    out->bssid = text;
    if (bss[NL80211_BSS_SIGNAL_MBM] != nullptr) {
        // mBm: hundredths of a dBm.
        out->signalDbm = static_cast<int>(nla_get_s32(bss[NL80211_BSS_SIGNAL_MBM])) / 100;
    }
    return NL_SKIP;
}

// Sends one dump request and runs `collect` on every answer.
bool Dump(nl_sock* socket, int family, std::uint8_t command, int interfaceIndex,
          nl_recvmsg_msg_cb_t collect, void* arg, std::string& error) {
    std::unique_ptr<nl_msg, MessageDeleter> message(nlmsg_alloc());
    // Evaluated left to right, so nothing is written to a message that failed to allocate. An
    // interfaceIndex of 0 adds no filter and asks about all interfaces.
    if (!message ||
        genlmsg_put(message.get(), NL_AUTO_PORT, NL_AUTO_SEQ, family, 0, NLM_F_DUMP, command, 0) ==
            nullptr ||
        (interfaceIndex != 0 && nla_put_u32(message.get(), NL80211_ATTR_IFINDEX,
                                            static_cast<std::uint32_t>(interfaceIndex)) < 0)) {
        error = "nl80211: cannot build a request";
        return false;
    }
    // Replaces the collector left by the previous Dump, which lets one socket serve different
    // queries in turn. arg must stay alive until the receive below returns.
    if (nl_socket_modify_cb(socket, NL_CB_VALID, NL_CB_CUSTOM, collect, arg) < 0) {
        error = "nl80211: cannot set the callback";
        return false;
    }
    int r = nl_send_auto(socket, message.get());
    if (r >= 0) {
        // Waits for the answers and runs collect on them before returning, so the caller's result
        // is filled by the time Dump succeeds.
        r = nl_recvmsgs_default(socket);
    }
    if (r < 0) {
        error = std::string("nl80211: ") + nl_geterror(r);
        return false;
    }
    return true;
}

}  // namespace

bool ListWirelessInterfaces(std::vector<WirelessStatus>& interfaces, std::string& error) {
    interfaces.clear();
    Socket socket(nl_socket_alloc());
    if (!socket) {
        error = "nl80211: no netlink socket";
        return false;
    }
    int r = genl_connect(socket.get());
    if (r < 0) {
        error = std::string("nl80211: ") + nl_geterror(r);
        return false;
    }
    // The kernel assigns generic netlink family numbers at run time, so the number is looked up by
    // name.
    const int family = genl_ctrl_resolve(socket.get(), "nl80211");
    if (family < 0) {
        return true;  // no cfg80211 in this kernel: no Wi-Fi
    }
    // The interface dump is complete before the first scan dump begins, because both would
    // otherwise compete for the socket's single collector.
    std::vector<Interface> found;
    if (!Dump(socket.get(), family, NL80211_CMD_GET_INTERFACE, 0, CollectInterface, &found,
              error)) {
        return false;
    }
    for (const Interface& i : found) {
        WirelessStatus status;
        status.interfaceName = i.name;
        // A failed scan query leaves the interface listed as not associated.
        std::string ignored;
        Dump(socket.get(), family, NL80211_CMD_GET_SCAN, i.index, CollectAssociated, &status,
             ignored);
        interfaces.push_back(std::move(status));
    }
    return true;
}

}  // namespace zor::platform
