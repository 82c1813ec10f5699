#pragma once

#include "callquality/callrecord.h"
#include "callquality/outbox.h"
#include "callquality/reportjson.h"

#include <vuder/dispatch.h>
#include <vuder/guarded.h>
#include <vuder/httpapi.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quality {

/// The part of `QRVCallQuality` that outlives a call: its queue, the call in progress and the uploads.
/// Tasks on the queue keep it alive; an upload that waits for its answer does not.
class Collector : public std::enable_shared_from_this<Collector> {
public:
    /// Where to upload, and as whom.
    struct Destination {
        std::shared_ptr<QRVHttpApi> api;
        QRVAccount account;
    };

    // From any thread.

    /// Runs `task` with this collector on the queue.
    template <typename Task>
    void post(Task task) {
        enqueue([this, task = std::move(task)] { task(*this); }, /*mayWait=*/false);
    }
    /// For a sample that comes with every frame. It keeps its place in the order, but goes to the queue only with the
    /// next `post` or a full batch: waking a thread costs the playback more than the sample costs the queue.
    void postWithNext(QRVDispatch::Task task) { enqueue(std::move(task), /*mayWait=*/true); }

    std::shared_ptr<CallRecord> currentCall() const { return current.load(); }
    /// Begins a new record and returns the old one. Tasks that are already posted still go to the old one.
    std::shared_ptr<CallRecord> takeCurrentCall() { return current.exchange(std::make_shared<CallRecord>()); }

    // On the queue.

    /// Builds and uploads the report of an ended call, once its sessions have had their say.
    void requestReport(std::shared_ptr<CallRecord> call, Destination destination);
    /// Uploads the frame logs, once the reports requested before are on their way.
    void requestFrameData(Destination destination);
    /// Runs `task` once the uploads requested before are on their way.
    void afterRequests(std::function<void()> task);
    /// One of the call's sessions has posted its last.
    void sessionClosed(CallRecord& call);

    /// The latest call's session id, under which a log is filed that is tied to no call.
    int64_t frame_data_session_id = 0;
    Outbox<FrameLog> pending_frame_data;

private:
    struct Request {
        /// The call whose sessions it waits for, if any.
        std::shared_ptr<CallRecord> call;
        std::function<void()> serve;
    };

    void enqueue(QRVDispatch::Task task, bool mayWait);
    void giveUpOnSessionsLater(std::shared_ptr<CallRecord> call);
    void serveRequests();
    void buildReport(CallRecord& call);
    void uploadReports(const Destination& destination);
    void uploadFrameData(const Destination& destination);
    /// A response handler that removes what `outbox` holds now, if the server accepts it.
    template <typename Item>
    auto removeWhenAccepted(Outbox<Item>& outbox);

    const QRVDispatch::Queue queue = QRVDispatch::sharedInst()->createQueue();
    QRVGuarded<std::shared_ptr<CallRecord>> current{std::make_shared<CallRecord>()};
    std::mutex batchMutex;
    std::vector<QRVDispatch::Task> batch;
    std::deque<Request> requests;
    Outbox<std::string> pending_reports;
};

}  // namespace quality
