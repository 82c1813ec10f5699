/*
 * Holds the one current connection to the server and swaps it on login, on close and at
 * destruction. Callers on different threads change the state under `mutex_`, and work on the
 * connection is posted to the network thread. After a login the link is not ready until the new
 * connection reports through `onLoggedIn`; reports from a connection that has been replaced are
 * recognised by its address and ignored. Login results go to the host on the delivery queue, while
 * media listeners are called directly, with the lock released.
 */
#include "client/link.h"

#include <vuder/log.h>

#include <algorithm>
#include <cstdlib>
#include <future>

#include "client/network.h"
#include "runtime/threadqueue.h"

// The texts are literals, so the pointer stays valid and must not be freed.
const char* loginResultText(int result) {
    switch (result) {
        case QRVLoginOk: return "logged in";
        case QRVLoginBadOption: return "the server's address or certificate is missing or malformed";
        case QRVLoginServerUnreachable: return "the server cannot be reached";
        case QRVLoginUntrustedCertificate: return "the server's certificate is not trusted";
        case QRVLoginBadApplication: return "wrong app id or secret";
        case QRVLoginBadToken: return "wrong token";
        case QRVLoginTokenOfOtherUser: return "the token is another user's";
        case QRVLoginBadUserId: return "the user id is reserved";
        case QRVLoginCancelled: return "cancelled";
        default: return "unknown result";
    }
}

namespace vuder {
namespace {

/// "GB" of the locale "en_GB.UTF-8".
std::string localeCountry() {
    for (const char* variable : {"LC_ALL", "LANG"}) {
        const char* value = std::getenv(variable);
        const std::string_view locale = value ? value : "";
        // A locale without an underscore, such as "C", or an unset variable leaves the choice to
        // the next one. `at` lies inside the text, so `substr` cannot throw.
        if (const size_t at = locale.find('_'); at != locale.npos) return std::string(locale.substr(at + 1, 2));
    }
    return {};
}

}  // namespace

Link::~Link() {
    // Weak pointers to the link have expired by now, so the connection cannot call back into it
    // while closing. Unlike `close`, this does not wait.
    replaceConnection(nullptr, nullptr);
}

void Link::setServer(std::optional<ServerConfig> server) {
    std::lock_guard lock(mutex_);
    server_ = std::move(server);
}

std::optional<ServerConfig> Link::server() const {
    std::lock_guard lock(mutex_);
    return server_;
}

wire::Address Link::serverAddress() const {
    return server().value_or(ServerConfig{}).address;
}

std::vector<std::string> Link::serverRelays() const {
    std::lock_guard lock(mutex_);
    return relays_;
}

void Link::login(int64_t uid, std::string token, std::function<void(int)> completion) {
    // Holds the queue and not the link, so the result can still be delivered after the link is
    // gone.
    auto complete = [queue = deliveryQueue(), completion = std::move(completion)](int result) {
        if (completion) QRVDispatch::sharedInst()->runOnQueue(queue, [completion, result] { completion(result); });
    };
    auto config = server();
    // Fails before anything is replaced, so a connection that is already there goes on
    // undisturbed.
    if (!config) return complete(QRVLoginBadOption);

    Connection::Request request{std::move(*config), {uid, std::move(token), localeCountry()}, debugMode == 1, complete};
    replaceConnection(std::make_shared<Connection>(std::move(request), weak_from_this()), nullptr);
}

QRVAccount Link::currentAccount() const {
    std::lock_guard lock(mutex_);
    return account_;
}

bool Link::isReady() const {
    std::lock_guard lock(mutex_);
    return ready_;
}

void Link::close() {
    const auto closed = std::make_shared<std::promise<void>>();
    // A pointer to nothing, used for its deleter: the promise is fulfilled when the last copy of
    // it is let go.
    const bool wasOpen = replaceConnection(nullptr, {nullptr, [closed](void*) { closed->set_value(); }});
    // On the network thread the wait would block the very thread that has to do the closing, and
    // would last the full three seconds.
    if (wasOpen && !isOnNetwork()) closed->get_future().wait_for(std::chrono::seconds(3));
}

bool Link::replaceConnection(std::shared_ptr<Connection> next, std::shared_ptr<void> closed) {
    // Posted under the lock, so that the network thread sees logins and closes in the order they took effect.
    std::lock_guard lock(mutex_);
    // A new connection has to earn this again through `onLoggedIn`; until then `sendMessage`
    // refuses.
    ready_ = false;
    const auto previous = std::exchange(connection_, next);
    // The task holds its own reference, so the old connection lives at least until it has been
    // told to close.
    if (previous) runOnNetwork([previous, closed = std::move(closed)] { previous->close(closed); });
    if (next) runOnNetwork([next] { next->connect(); });
    return previous != nullptr;
}

void Link::withConnection(std::function<void(Connection&)> task) const {
    std::lock_guard lock(mutex_);
    // The task is bound to the connection of this moment, even if another takes its place before
    // it runs. Without a connection it is dropped.
    if (connection_) runOnNetwork([connection = connection_, task = std::move(task)] { task(*connection); });
}

void Link::onLoggedIn(const Connection& source, const QRVAccount& account, std::vector<std::string> relays) {
    {
        std::lock_guard lock(mutex_);
        // Closing is only a posted task, so a connection that was replaced may still report a
        // login before it runs.
        if (&source != connection_.get()) return;
        ready_ = true;
        account_ = account;
        relays_ = std::move(relays);
    }
    // Outside the lock, because `mediaListeners` takes it too and a listener may call back into
    // the link; `mutex_` is not recursive.
    for (const auto& listener : mediaListeners()) listener->onReconnected();
}

void Link::onDisconnected(const Connection& source) {
    std::lock_guard lock(mutex_);
    // The account and the relays keep their last values while the link is down.
    if (&source == connection_.get()) ready_ = false;
}

void Link::notifySignalSilence() {
    withConnection(&Connection::probe);
}

void Link::reportLossRateUp(int percent) {
    constexpr int kLossyPercent = 10;
    // From 10 percent the connection is marked lossy; at 9 the mark is taken off again.
    withConnection([percent](Connection& connection) { connection.setLossy(percent >= kLossyPercent); });
}

// True means handed over, not delivered: if the login is lost before the task runs, the connection
// drops the bytes.
bool Link::sendMessage(const wire::Message& message) {
    if (!isReady()) return false;
    // Encoding on the caller's thread lets a message that cannot be encoded show in the return
    // value.
    auto encoded = wire::encode(message);
    if (!encoded) {
        QRV_WARN("a message of kind %d is too large or too deeply nested to send", static_cast<int>(message.kind));
        return false;
    }
    withConnection([bytes = std::move(*encoded)](Connection& connection) { connection.send(bytes); });
    return true;
}

void Link::addMediaListener(std::weak_ptr<Listener> listener) {
    std::lock_guard lock(mutex_);
    // Expired entries are cleared only here, which keeps the list from growing with each session.
    // A listener added twice is called twice.
    std::erase_if(mediaListeners_, [](const auto& entry) { return entry.expired(); });
    mediaListeners_.push_back(std::move(listener));
}

std::vector<std::shared_ptr<MediaPort::Listener>> Link::mediaListeners() {
    // Strong references keep the listeners alive while the caller goes through them without the
    // lock.
    std::vector<std::shared_ptr<Listener>> live;
    std::lock_guard lock(mutex_);
    for (const auto& entry : mediaListeners_) {
        if (auto listener = entry.lock()) live.push_back(std::move(listener));
    }
    return live;
}

QRVDispatch::Queue Link::deliveryQueue() {
    // Takes `mutex_`, so it must not be called with the lock held.
    std::lock_guard lock(mutex_);
    if (!deliveryQueue_) deliveryQueue_ = createThreadQueue("vuder-signal");
    return deliveryQueue_;
}

}  // namespace vuder
