#include "client/serverconfig.h"

#include "wire/message.h"

namespace vuder {

std::optional<ServerConfig> ServerConfig::from(const QRVOption& option) {
    const wire::Json given = option.connection.empty() ? wire::Json::object() : wire::parseJson(option.connection);
    const auto text = [&](const char* key, std::string_view otherwise) {
        return given.contains(key) ? wire::field<std::string>(given, key) : std::string(otherwise);
    };
    const auto address = wire::Address::parse(text("server", wire::kDefaultServer).value_or(""));
    const auto certificate = text("certificate", "");
    if (!given.is_object() || !address || !certificate) return std::nullopt;
    return ServerConfig{*address, *certificate, option.appID, option.secret};
}

}  // namespace vuder
