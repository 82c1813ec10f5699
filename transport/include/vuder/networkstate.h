#pragma once

#include <vuder/export.h>

/// The kind of network a party is on. The numbers travel in signals.
enum QRVReachabilityStatus : int {
    QRVReachabilityUnknown = -1,
    QRVNotReachable = 0,
    QRVReachableVia2G = 2,
    QRVReachableVia3G = 3,
    QRVReachableVia4G = 4,
    QRVReachableVia5G = 5,
    QRVReachableViaWiFi = 100,  ///< Any local network, wired ones too.
};

/// Answers from the machine's network interfaces at the time of asking. Loopback counts: the server may be local.
class VUDER_API QRVNetworkState {
public:
    /// 0 when no interface is up.
    int isReachable() const { return reachabilityStatus() != QRVNotReachable; }
    QRVReachabilityStatus reachabilityStatus() const;
};
