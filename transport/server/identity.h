#pragma once

#include <vuder/login.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vuder::server {

/// What makes a server itself: its certificate, its one application and the key that signs its users' tokens.
class Identity {
public:
    /// Reads the identity in `directory`, first making what is missing there. Throws when it cannot.
    explicit Identity(const std::filesystem::path& directory);

    std::string tokenFor(int64_t uid) const;
    QRVLoginResult checkAccount(int64_t uid, std::string_view token) const;
    bool isApplication(std::string_view id, std::string_view secret) const;

    std::string certificate;  ///< PEM.
    std::string privateKey;   ///< PEM.
    std::string appID;
    std::string appSecret;

private:
    std::string signature(std::string_view text) const;

    std::string signingKey_;
};

}  // namespace vuder::server
