/*
 * Runs tasks from other threads in batches on one queue and uploads the reports and frame logs
 * gathered there. The mutex covers the batch alone; requests and outboxes are touched on the
 * queue, without a lock. An ended call becomes a request that waits, first in first out, until its
 * session count is zero; serving it builds the report and posts the whole outbox. A 200 answer
 * comes back through `post` to remove what was sent.
 */
#include "callquality/collector.h"

#include "callquality/qrvcallquality.h"

#include <vuder/clock.h>
#include <vuder/log.h>

#include <utility>

namespace quality {
namespace {

constexpr int kHttpOk = 200;
constexpr size_t kFullBatch = 256;

}  // namespace

void Collector::enqueue(QRVDispatch::Task task, bool mayWait) {
    std::lock_guard lock(batchMutex);
    batch.push_back(std::move(task));
    if (mayWait && batch.size() < kFullBatch) return;
    // Handing over under the lock keeps the batches in the order in which they were filled.
    QRVDispatch::sharedInst()->runOnQueue(queue, [self = shared_from_this(), tasks = std::exchange(batch, {})] {
        for (const QRVDispatch::Task& waiting : tasks) waiting();
    });
}

void Collector::requestReport(std::shared_ptr<CallRecord> call, Destination destination) {
    if (call->open_sessions > 0) giveUpOnSessionsLater(call);
    // A plain `this` is enough here, since the closure is stored in the collector's own
    // `requests`.
    auto serve = [this, call, destination = std::move(destination)] {
        buildReport(*call);
        uploadReports(destination);
    };
    requests.push_back({std::move(call), std::move(serve)});
    serveRequests();
}

void Collector::requestFrameData(Destination destination) {
    afterRequests([this, destination = std::move(destination)] { uploadFrameData(destination); });
}

void Collector::afterRequests(std::function<void()> task) {
    requests.push_back({nullptr, std::move(task)});
    serveRequests();
}

void Collector::sessionClosed(CallRecord& call) {
    // The count may already be 0 after the grace period. A negative count would fail `isReady` and
    // block a request still in the queue.
    if (call.open_sessions > 0) --call.open_sessions;
    serveRequests();
}

void Collector::giveUpOnSessionsLater(std::shared_ptr<CallRecord> call) {
    // A weak pointer will do: the sessions that are waited for keep the collector alive.
    auto giveUp = [weak = weak_from_this(), call = std::move(call)] {
        call->open_sessions = 0;
        if (const auto self = weak.lock()) self->serveRequests();
    };
    QRVDispatch::sharedInst()->scheduleOnQueue(queue, std::move(giveUp), QRVCallQuality::kSessionGraceMs);
}

void Collector::serveRequests() {
    const auto isReady = [](const Request& request) { return !request.call || request.call->open_sessions == 0; };
    while (!requests.empty() && isReady(requests.front())) {
        // Taken off before it is served, so a nested `serveRequests` cannot run it twice.
        const Request request = std::move(requests.front());
        requests.pop_front();
        request.serve();
    }
}

void Collector::buildReport(CallRecord& call) {
    call.calCallData();
    if (call.condition.sessionid > 0) pending_reports.add(callReportText(call, currentTimeMs()));
}

template <typename Item>
auto Collector::removeWhenAccepted(Outbox<Item>& outbox) {
    // With three items the mark is 3; if two more arrive before the answer, those two stay.
    return [weak = weak_from_this(), &outbox, carried = outbox.mark()](int status) {
        const auto self = weak.lock();
        if (self && status == kHttpOk) self->post([&outbox, carried](Collector&) { outbox.removeUpTo(carried); });
    };
}

void Collector::uploadReports(const Destination& destination) {
    if (pending_reports.items().empty() || !destination.api) return;
    const std::string body = callDataBody(pending_reports.items());
    QRV_TRACE("report call data:%s", body.c_str());
    destination.api->postCallData(
        destination.account, body,
        [onStatus = removeWhenAccepted(pending_reports)](const auto&, int status, const auto&, int error) {
            QRV_TRACE("status:%d, error:%d", status, error);
            onStatus(status);
        });
}

void Collector::uploadFrameData(const Destination& destination) {
    if (pending_frame_data.items().empty() || !destination.api) return;
    destination.api->postFrameData(destination.account, frameDataBody(pending_frame_data.items()),
                                   [onStatus = removeWhenAccepted(pending_frame_data)](
                                       const auto&, int status, const auto&, int) { onStatus(status); });
}

}  // namespace quality
