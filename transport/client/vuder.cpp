#include <vuder/log.h>
#include <vuder/vuder.h>

#include <filesystem>

#include "client/httpclient.h"
#include "client/link.h"
#include "client/media/mediasession.h"

namespace {

struct ProcessState {
    QRVGuarded<std::weak_ptr<QRVVuder>> lastRegistered;
    QRVGuarded<std::weak_ptr<QRVVuder>> lastCreated;
    QRVGuarded<std::vector<std::string>> fallbackRelays;
};

ProcessState& process() {
    static auto* state = new ProcessState;
    return *state;
}

/// Makes the directory and opens the log in it. A failure leaves calls possible, only without files.
std::string prepareWorkDirectory(const std::string& given) {
    std::string directory = std::filesystem::path(given.empty() ? "." : given) / "";
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (!QRVLog::openFile(directory)) QRV_WARN("cannot write to the work directory %s", directory.c_str());
    return directory;
}

class Client : public QRVVuder, public std::enable_shared_from_this<Client> {
public:
    Client() {
        loginManager = link_;
        signalService = link_;
        networkState = std::make_shared<QRVNetworkState>();
        httpApi = vuder::makeHttpClient([link = link_] { return link->server(); });
    }

    void registerWithOption(const QRVOption& option, const std::string& workDirectory) override {
        workDirectory_ = prepareWorkDirectory(workDirectory);
        const auto server = vuder::ServerConfig::from(option);
        if (!server) QRV_ERROR("the connection option is not a JSON object with a server's host:port and certificate");
        link_->setServer(server);
        appID_ = option.appID;
        process().lastRegistered = weak_from_this();
    }

    std::string appID() const override { return appID_.load(); }
    std::string workDirectory() const override { return workDirectory_.load(); }

    std::vector<std::string> selectedUdpRelays() const override {
        auto relays = link_->serverRelays();
        return relays.empty() ? fallbackUdpRelays() : relays;
    }

    std::shared_ptr<QRVTransportSession> newTransportSession(int64_t sessionId, std::vector<std::string> relays,
                                                             int /*type*/) override {
        link_->enterCall(sessionId);
        return vuder::media::openSession(link_, sessionId, relays);
    }

    void close() override { link_->close(); }

private:
    const std::shared_ptr<vuder::Link> link_ = std::make_shared<vuder::Link>();
    QRVGuarded<std::string> appID_;
    QRVGuarded<std::string> workDirectory_;
};

}  // namespace

QRVOption QRVOption::optionWithAppID(std::string appID) {
    return {std::move(appID)};
}

QRVOption QRVOption::optionWithAppIDAndSecret(std::string appID, std::string secret) {
    return {std::move(appID), std::move(secret)};
}

std::shared_ptr<QRVVuder> QRVVuder::createWithEnv(const QRVOption& /*option*/, const std::string& /*environment*/) {
    auto client = std::make_shared<Client>();
    process().lastCreated = client;
    return client;
}

std::shared_ptr<QRVVuder> QRVVuder::sharedSDK() {
    if (auto registered = process().lastRegistered.load().lock()) return registered;
    if (auto created = process().lastCreated.load().lock()) return created;
    return std::make_shared<Client>();
}

void QRVVuder::setFallbackUdpRelays(std::vector<std::string> relays) {
    process().fallbackRelays = std::move(relays);
}

std::vector<std::string> QRVVuder::fallbackUdpRelays() {
    return process().fallbackRelays.load();
}
