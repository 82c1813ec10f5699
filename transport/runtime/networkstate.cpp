/*
 * Judges the connection from the network interfaces that run and have an IPv4 or IPv6 address. One
 * that is neither loopback nor named "ww..." decides for Wi-Fi at once, ahead of any modem.
 */
#include <ifaddrs.h>
#include <net/if.h>
#include <vuder/networkstate.h>

#include <memory>
#include <string_view>

QRVReachabilityStatus QRVNetworkState::reachabilityStatus() const {
    ifaddrs* first = nullptr;
    if (getifaddrs(&first) != 0) return QRVReachabilityUnknown;
    const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> interfaces(first, freeifaddrs);

    bool loopback = false;
    bool mobile = false;
    for (const ifaddrs* entry = first; entry; entry = entry->ifa_next) {
        // ifa_addr may be null for an interface without an address.
        const int family = entry->ifa_addr ? entry->ifa_addr->sa_family : AF_UNSPEC;
        if ((family != AF_INET && family != AF_INET6) || !(entry->ifa_flags & IFF_RUNNING)) continue;
        if (entry->ifa_flags & IFF_LOOPBACK) {
            loopback = true;
        } else if (std::string_view(entry->ifa_name).starts_with("ww")) {
            mobile = true;
        } else {
            return QRVReachableViaWiFi;
        }
    }
    // A modem's interface does not tell its generation.
    if (mobile) return QRVReachableVia4G;
    // Loopback alone still counts as reachable.
    return loopback ? QRVReachableViaWiFi : QRVNotReachable;
}
