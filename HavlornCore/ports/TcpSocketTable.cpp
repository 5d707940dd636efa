/*
 * Tells whether a connection's remote end is this machine, for IPv4 and IPv6.
 */
#include "HavlornCore/ports/TcpSocketTable.h"

namespace havlorn {

bool TcpSocket::remoteIsLoopback() const {
    const auto& a = remoteAddress;
    if (!isIPv6) return a[0] == 127;
    bool zeroPrefix = true;
    for (int i = 0; i < 10; ++i)
        zeroPrefix = zeroPrefix && a[i] == 0;
    if (!zeroPrefix) return false;
    if (a[10] == 0xFF && a[11] == 0xFF) return a[12] == 127;
    return a[10] == 0 && a[11] == 0 && a[12] == 0 && a[13] == 0 && a[14] == 0 && a[15] == 1;
}

} // namespace havlorn
