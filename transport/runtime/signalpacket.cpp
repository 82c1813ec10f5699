/*
 * Renders a signal packet as text for the log.
 */
#include <vuder/signalpacket.h>

#include <sstream>

std::string QRVSignalPacket::toString() const {
    const auto text = [](const nlohmann::json& value) {
        // The output is compact, and `replace` puts a replacement character for invalid UTF-8, on
        // which dump would otherwise throw.
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    std::ostringstream line;
    line << "category:" << category << " type:" << type << " from:" << from << " to:" << to << " sid:" << session_id
         << " uuid:" << text(uuid) << " timestamp:" << timestamp << " ttl:" << ttl << " option:" << text(option)
         << " info:" << text(info);
    return line.str();
}
