// arpcache_MACfromIP: the MAC address the kernel's ARP cache ("/proc/net/arp") holds for an IP.
#ifndef KOLDERUTILS_ARPCACHE_H
#define KOLDERUTILS_ARPCACHE_H

#include <string>

// The hardware address ("aa:bb:cc:dd:ee:ff", as the kernel writes it) of the entry whose IP address
// equals sIP exactly; empty when there is none, when the entry is still incomplete (no address
// resolved yet) or when the cache cannot be read.
std::string arpcache_MACfromIP(std::string sIP);

#endif
