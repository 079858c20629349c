/*
 * Chooses the address family for a connect: one function tags the host with a family by parsing it
 * as an address literal, without any name lookup, and the other splits that answer back into
 * address and family.
 */
#include "src/net/IPv6SupportMidleware.h"

#include <asio/ip/address.hpp>
#include <exception>

#include "engine/core/Debug.h"

namespace game {

// Names and IPv4 addresses are reached over IPv4; an IPv6 address literal can only be
// reached over IPv6.
std::string IPv6SupportMidleware::GetIPv6(const std::string& host, const std::string&) {
    asio::error_code ec;
    // With an error code, a host name that fails to parse does not throw; it falls to the IPv4
    // tag.
    const auto address = asio::ip::make_address(host, ec);
    return host + (!ec && address.is_v6() ? "&&ipv6" : "&&ipv4");
}

void IPv6SupportMidleware::getIPType(const std::string& serverIp, const std::string& serverPorts,
                                     std::string& newServerIp, engine::AddressFamily& family) {
    // Set first, so each early return and the catch leave a usable IPv4 result.
    newServerIp = serverIp;
    family = engine::AddressFamily::InterNetwork;
    try {
        const std::string answer = GetIPv6(serverIp, serverPorts);
        if (answer.empty()) return;
        const size_t split = answer.find("&&");
        if (split == std::string::npos) return;
        // For "::1&&ipv6", split is 3 and this yields "ipv6"; a further "&&" field would be cut
        // off.
        std::string second = answer.substr(split + 2);
        const size_t more = second.find("&&");
        if (more != std::string::npos) second.resize(more);
        if (second == "ipv6") {
            newServerIp = answer.substr(0, split);
            family = engine::AddressFamily::InterNetworkV6;
        }
    } catch (const std::exception& e) {
        engine::Debug::Log(std::string("GetIPv6 error:") + e.what());
    }
}

}  // namespace game
