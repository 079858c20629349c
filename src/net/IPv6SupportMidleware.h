#pragma once
// The address-family probe made before each connect: the host and IPv4 stay unless the
// probe answers "address&&ipv6".
#include <string>

#include "engine/net/TcpClient.h"

namespace game {

// "Midleware" is the legacy spelling, kept: it is the name the class has always had.
class IPv6SupportMidleware {
public:
    // "host&&ipv6" for an IPv6 address literal, "host&&ipv4" for anything else.
    static std::string GetIPv6(const std::string& host, const std::string& port);
    static void getIPType(const std::string& serverIp, const std::string& serverPorts, std::string& newServerIp,
                          engine::AddressFamily& family);
};

}  // namespace game
