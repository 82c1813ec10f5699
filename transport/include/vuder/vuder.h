#pragma once

#include <vuder/export.h>
#include <vuder/guarded.h>
#include <vuder/httpapi.h>
#include <vuder/login.h>
#include <vuder/networkstate.h>
#include <vuder/signalservice.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QRVTransportSession;

/// What an application registers with.
struct VUDER_API QRVOption {
    static QRVOption optionWithAppID(std::string appID);
    static QRVOption optionWithAppIDAndSecret(std::string appID, std::string secret);

    std::string appID;
    std::string secret;
    /// A JSON object with "server" (host:port) and "certificate" (the PEM text to trust). Other keys are ignored, so
    /// a whole profile from `vuder-server --issue` will do. Without them the server is 127.0.0.1:19001 and the
    /// system's authorities are trusted.
    std::string connection;
};

/// The host's application object. The library only keeps it for the host.
class VUDER_API QRVUIApplication {
public:
    virtual ~QRVUIApplication() = default;
};

/// One client of a server: its login, its signals, its uploads and the media sessions of its calls. Thread-safe.
class VUDER_API QRVVuder {
public:
    /// Starts no thread and touches no file. Neither argument has any effect: `registerWithOption` decides.
    static std::shared_ptr<QRVVuder> createWithEnv(const QRVOption& option, const std::string& environment);
    /// The object that was registered, or else created, last. When that is gone, an unregistered one: never null.
    static std::shared_ptr<QRVVuder> sharedSDK();
    /// Relays (host:port) to use besides those that the server names.
    static void setFallbackUdpRelays(std::vector<std::string> relays);
    static std::vector<std::string> fallbackUdpRelays();

    virtual ~QRVVuder() = default;

    /// Takes the option, creates the work directory if it is missing and opens the log there.
    virtual void registerWithOption(const QRVOption& option, const std::string& workDirectory) = 0;
    /// Empty until registered.
    virtual std::string appID() const = 0;
    /// Ends in a separator; empty until registered.
    virtual std::string workDirectory() const = 0;

    /// The relays (host:port) to offer for a call: the server's after a login, the fallback list before.
    virtual std::vector<std::string> selectedUdpRelays() const = 0;
    /// Opens the media path of the call `sessionId`.
    virtual std::shared_ptr<QRVTransportSession> newTransportSession(int64_t sessionId, std::vector<std::string> relays,
                                                                     int type) = 0;

    /// Logs out, after sending what is queued. Uploads may still be started, and those under way finish.
    virtual void close() = 0;

    /// Set at creation and never replaced.
    std::shared_ptr<QRVLoginManager> loginManager;
    std::shared_ptr<QRVSignalService> signalService;
    std::shared_ptr<QRVNetworkState> networkState;
    std::shared_ptr<QRVHttpApi> httpApi;

    /// Kept for the host; the library acts on neither.
    QRVGuarded<std::shared_ptr<QRVUIApplication>> uiApplication;
    std::atomic<int> level{0};
};
