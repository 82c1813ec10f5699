#pragma once

#include <vuder/export.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

/// Who is logged in. Empty, with user id 0, before a login has succeeded.
struct QRVAccount {
    int64_t uid = 0;
    std::string token;
    /// Of the user's locale, such as "GB"; may be empty.
    std::string countryCode;
};

/// What a login completes with.
enum QRVLoginResult : int {
    QRVLoginOk = 0,
    QRVLoginBadOption = 1,             ///< Not registered, or the server address or certificate is unusable.
    QRVLoginServerUnreachable = 2,     ///< No connection, or no answer in time.
    QRVLoginUntrustedCertificate = 3,  ///< The server's certificate is not the one to trust.
    QRVLoginBadApplication = 4,        ///< Wrong app id or secret.
    QRVLoginBadToken = 5,              ///< The token is none that this server issued.
    QRVLoginTokenOfOtherUser = 6,      ///< The token is sound, but for another user id.
    QRVLoginBadUserId = 7,             ///< 0 and -1 are reserved.
    QRVLoginCancelled = 8,             ///< Overtaken by `close` or by another login.
};

/// A short phrase for a login result.
VUDER_API const char* loginResultText(int result);

/// The login of one client: `RAVor::getLoginManager` hands it out. Thread-safe.
class VUDER_API QRVLoginManager {
public:
    virtual ~QRVLoginManager() = default;

    /// Connects and logs in. `completion` gets a `QRVLoginResult`, exactly once, on a library thread. After a success
    /// the library keeps the user logged in, reconnecting when it has to.
    virtual void login(int64_t uid, std::string token, std::function<void(int)> completion) = 0;

    /// The user of the last successful login; empty before the first.
    virtual QRVAccount currentAccount() const = 0;
    int64_t currentUid() const { return currentAccount().uid; }

    /// With 0, own outgoing calls count as accepted at once.
    std::atomic<int> expectsCallAnswer{1};
    /// 1 logs each step of a login; 2 does not.
    std::atomic<int> debugMode{2};
};
