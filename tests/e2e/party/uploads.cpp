// Watching the uploads of call reports and frame logs, and making their answers late.

#include <vuder/httpapi.h>

#include <mutex>
#include <vector>

#include "host.h"

namespace party {
namespace {

/// Stands between the call manager and the real client. An answer of the server becomes the event "uploadAnswered",
/// with the kind of upload, the status and what was uploaded.
class WatchedUploads : public QRVHttpApi, public std::enable_shared_from_this<WatchedUploads> {
public:
    explicit WatchedUploads(std::shared_ptr<QRVHttpApi> real) : real_(std::move(real)) {}

    void postCallData(const QRVAccount& account, const std::string& body, Callback callback) override {
        real_->postCallData(account, body, watching("reports", body, std::move(callback)));
    }
    void postFrameData(const QRVAccount& account, const std::string& body, Callback callback) override {
        real_->postFrameData(account, body, watching("frames", body, std::move(callback)));
    }
    void apiUploadFile(const QRVAccount& account, const std::string& path, Callback callback) override {
        real_->apiUploadFile(account, path, std::move(callback));
    }

    /// Until `release`, the SDK hears of no answer.
    void hold() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }

    void release() {
        std::lock_guard lock(mutex_);
        holding_ = false;
        for (const auto& answer : std::exchange(held_, {})) answer();
    }

private:
    Callback watching(const std::string& kind, const std::string& sent, Callback callback) {
        return [self = shared_from_this(), kind, sent, callback = std::move(callback)](const Json& response, int status,
                                                                                       const Body& body, int error) {
            self->passOn([=] { callback(response, status, body, error); });
            emit("uploadAnswered", {kind, status, nlohmann::json::parse(sent)});
        };
    }

    void passOn(std::function<void()> answer) {
        std::lock_guard lock(mutex_);
        if (holding_) {
            held_.push_back(std::move(answer));
        } else {
            answer();
        }
    }

    const std::shared_ptr<QRVHttpApi> real_;
    std::mutex mutex_;
    bool holding_ = false;
    std::vector<std::function<void()>> held_;
};

/// The first use must come before the first call.
WatchedUploads& uploads() {
    auto& api = QRVVuder::sharedSDK()->httpApi;
    if (!std::dynamic_pointer_cast<WatchedUploads>(api)) api = std::make_shared<WatchedUploads>(api);
    return static_cast<WatchedUploads&>(*api);
}

const Commands kUploadCommands{
    {"watchUploads", [] { uploads(); }},
    {"holdUploadAnswers", [] { uploads().hold(); }},
    {"releaseUploadAnswers", [] { uploads().release(); }},
};

}  // namespace
}  // namespace party
