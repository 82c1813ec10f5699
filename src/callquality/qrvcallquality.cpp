/*
 * Turns samples and call events into closures that change a call's record on the collector's
 * queue. The record is picked on the posting thread, the tied call first and else the current one,
 * and travels inside the closure, so a later change of call cannot redirect it. Frequent audio
 * samples take `postWithNext` and wait in a batch; a plain `post` sends them along ahead of
 * itself, which keeps the order. An object made by `forCurrentCall` raises its call's session
 * count when it is built and lowers it when it is destroyed, and the report waits for that count.
 */
#include "callquality/qrvcallquality.h"

#include "callquality/collector.h"
#include "utils/logformat.h"

#include <vuder/clock.h>
#include <vuder/deviceinfo.h>

#include <future>

// Times are read when a sample is posted, so that a busy queue does not distort them.

using quality::addSample;
using quality::CallRecord;
using quality::Collector;
using quality::findPresent;
using quality::FrameLog;

namespace {

void describeDevice(QRVConditionParam& condition) {
    const QRVDeviceInfo& device = *QRVDeviceInfo::sharedInst();
    const std::vector<std::string> version = device.systemVersion();
    condition.sdk_version = device.sdkVersion();
    condition.app_version = device.appVersion();
    condition.phone_version = device.phoneVersion();
    // Name and system version are joined by a semicolon, such as "Phone;14". Without a version the
    // semicolon stays, at the end.
    condition.phone_name = device.phoneName() + ";" + (version.empty() ? "" : version.front());
    condition.platform = device.platform();
}

void closeSessions(std::map<int64_t, QRVCatonParam>& users, int64_t endTime, const char* medium) {
    for (auto& [uid, user] : users) {
        // When `closeSession` returns false, the user is passed over without a trace.
        if (!user.closeSession(endTime)) continue;
        QRV_TRACE("[%s]from:%lld, session_end_time:%llu, session_total_time:%lld", medium, lld(uid), llu(endTime),
                  lld(user.session_total_time));
    }
}

QRVVideoOutputParam& videoOutput(CallRecord& call, bool isThumb) {
    return isThumb ? call.important.video_output_thumb : call.important.video_output_main;
}

// Tied logs take the id from their own call, others the latest id the collector knows. Either is
// read when the task runs, so it reflects a `setSessionId` posted before the log but not one
// posted after it.
void addFrameLog(Collector& collector, std::shared_ptr<CallRecord> tiedCall, FrameLog log) {
    collector.post([tiedCall = std::move(tiedCall), log = std::move(log)](Collector& self) {
        // The lambda is not mutable, which makes its captured log const; the id has to go into a
        // copy.
        FrameLog filed = log;
        filed.sessionId = tiedCall ? tiedCall->condition.sessionid : self.frame_data_session_id;
        self.pending_frame_data.add(std::move(filed));
    });
}

}  // namespace

std::shared_ptr<CallRecord> QRVCallQuality::call() const {
    return tiedCall_ ? tiedCall_ : collector_->currentCall();
}

template <typename Task>
void QRVCallQuality::post(Task task) {
    // `call()` is evaluated here, on the caller's thread, and not when the task runs. The captured
    // pointer also keeps the record alive until then.
    collector_->post([call = call(), task = std::move(task)](Collector&) { task(*call); });
}

template <typename Task>
void QRVCallQuality::postWithNext(Task task) {
    collector_->postWithNext([call = call(), task = std::move(task)] { task(*call); });
}

QRVCallQuality::QRVCallQuality() : collector_(std::make_shared<Collector>()) {}

QRVCallQuality::QRVCallQuality(std::shared_ptr<Collector> collector, std::shared_ptr<CallRecord> call)
    : collector_(std::move(collector)), tiedCall_(std::move(call)) {
    // The count changes on the queue, like the rest of the record. As this is posted before the
    // object is handed out, it precedes the session's samples and the matching decrement.
    post([](CallRecord& record) { ++record.open_sessions; });
}

QRVCallQuality::~QRVCallQuality() {
    // Captures the record and not `this`, which is gone by the time the task runs. Samples of this
    // session that still wait in the batch go out ahead of it, so they are in the record before
    // the count drops. An untied object was not counted and posts nothing.
    if (tiedCall_) collector_->post([call = tiedCall_](Collector& self) { self.sessionClosed(*call); });
}

std::shared_ptr<QRVCallQuality> QRVCallQuality::forCurrentCall() {
    // The tying constructor is private, so `std::make_shared` could not reach it. Called on a tied
    // object, this ties the new one to the same call.
    return std::shared_ptr<QRVCallQuality>(new QRVCallQuality(collector_, call()));
}

// The course of a call.

void QRVCallQuality::setJoinStartTime() {
    // The reset has to come first: `post` picks the current record at once, and in the other order
    // the start time would go into the record that is thrown away.
    resetCallData();
    post([now = currentTimeMs()](CallRecord& call) { call.core.join_session.join_start_time = now; });
}

void QRVCallQuality::setCallCondition(const std::string& appid, const std::string& countrycode, int64_t sessionid,
                                      int64_t uid, int networkType) {
    // The capture by value copies the strings behind the reference parameters, so the caller's may
    // be gone when the task runs.
    post([=, now = currentTimeMs()](CallRecord& call) {
        QRVConditionParam& condition = call.condition;
        condition.appid = appid;
        condition.session_start_time = now;
        condition.audio_coding = "opus";
        condition.uid = std::to_string(uid);
        condition.countrycode = countrycode;
        // A network type without a name leaves the field as it was.
        if (const auto name = quality::networkName(networkType)) condition.network = *name;
        describeDevice(condition);
    });
    // Posted separately, because the id goes to the collector as well as to the call.
    setSessionId(sessionid);
}

void QRVCallQuality::setSessionId(int64_t sessionid) {
    collector_->post([call = call(), sessionid](Collector& self) {
        // Both are set in one task, so no log filed in between can see the new id in one place and
        // the old one in the other.
        call->condition.sessionid = sessionid;
        self.frame_data_session_id = sessionid;
    });
}

void QRVCallQuality::setJoinSessionCostTime() {
    post([now = currentTimeMs()](CallRecord& call) {
        QRVJoinSessionParam& join = call.core.join_session;
        // A start at 1000 and a connection at 1800 give 800 ms. The start must already be in the
        // same record, so `setJoinStartTime` comes first.
        join.cost_time = static_cast<int32_t>(now - join.join_start_time);
    });
}

void QRVCallQuality::setVideoCodingAndRelays(int videoCodec, const std::vector<std::string>& relays) {
    post([=](CallRecord& call) {
        call.condition.video_coding = quality::videoCodingName(videoCodec);
        // Relays are appended, so a second call adds to the list, while the coding name is
        // replaced.
        call.condition.relay_list.insert(call.condition.relay_list.end(), relays.begin(), relays.end());
    });
}

void QRVCallQuality::reportNetworkQuality(int outBandwidth, int inBandwidth, int outRtt, int inRtt, int outLoss,
                                          int inLoss) {
    post([=](CallRecord& call) {
        addSample(call.uplink.bandwidth, outBandwidth);
        addSample(call.downlink.bandwidth, inBandwidth);
        addSample(call.uplink.rtt, outRtt);
        addSample(call.downlink.rtt, inRtt);
        addSample(call.uplink.loss, outLoss);
        addSample(call.downlink.loss, inLoss);
    });
}

void QRVCallQuality::setSessionEndTime() {
    // The video sessions and the call itself end at this one reading. Audio takes its own reading
    // just after it.
    const int64_t now = currentTimeMs();
    reportAudioSessionEndTime();
    reportVideoSessionEndTime(now, kEveryUser);
    post([now](CallRecord& call) { call.condition.session_end_time = now; });
}

void QRVCallQuality::setJoinSessionResult() {
    // Judged from the cost time as it stands when the task runs; a `setJoinSessionCostTime` posted
    // later would not change the result.
    post([](CallRecord& call) { call.core.join_session.success = call.core.join_session.cost_time >= 0; });
}

void QRVCallQuality::setP2pTraffic(int64_t p2pIn, int64_t p2pForwardOut) {
    post([=](CallRecord& call) {
        call.core.p2pin = p2pIn;
        call.core.p2pforwardout = p2pForwardOut;
    });
}

void QRVCallQuality::setTraffic(int64_t inAverage, int64_t inMax, int64_t inTotal, int64_t outAverage, int64_t outMax,
                                int64_t outTotal) {
    // The parameters come as average, maximum, total, but the fields stand as average, total,
    // maximum. Naming them keeps the last two from being swapped.
    const QRVTrafficParam in{.average = inAverage, .total = inTotal, .max = inMax};
    const QRVTrafficParam out{.average = outAverage, .total = outTotal, .max = outMax};
    post([=](CallRecord& call) {
        // The directions are checked separately, so an unknown total in one does not hold back the
        // other.
        if (in.total != QRVTrafficParam::kUnknown) call.core.traffic_in = in;
        if (out.total != QRVTrafficParam::kUnknown) call.core.traffic_out = out;
    });
}

void QRVCallQuality::reportCallDataToServer(std::shared_ptr<QRVHttpApi> api, const QRVAccount& account) {
    // The record is exchanged on the caller's thread, before the task is queued. What an untied
    // object posts from here on goes to the fresh record, while tied sessions can still add to the
    // old one until its report is built.
    collector_->post([call = collector_->takeCurrentCall(), api = std::move(api), account](Collector& self) {
        self.requestReport(call, {api, account});
    });
}

void QRVCallQuality::reportFrameDataToServer(std::shared_ptr<QRVHttpApi> api, const QRVAccount& account) {
    collector_->post([api = std::move(api), account](Collector& self) { self.requestFrameData({api, account}); });
}

void QRVCallQuality::awaitUploadsBegun() {
    // Shared, because the wait below may time out and return while the queued task still has to
    // set the promise.
    const auto begun = std::make_shared<std::promise<void>>();
    const auto waiter = begun->get_future();
    // Two steps: the first gets onto the queue behind the tasks posted so far, the second lines up
    // behind the requests they made. The promise is thus set after those requests have been
    // served.
    collector_->post([begun](Collector& self) { self.afterRequests([begun] { begun->set_value(); }); });
    // Waits at most 2 * 1000 = 2000 ms, which leaves time beyond the grace period of one call. A
    // timeout is not reported to the caller.
    waiter.wait_for(std::chrono::milliseconds(2 * kSessionGraceMs));
}

void QRVCallQuality::calCallData() {
    post([](CallRecord& call) { call.calCallData(); });
}

void QRVCallQuality::resetCallData() {
    // The old record is let go of here, but tasks and tied sessions that hold it can go on writing
    // to it without touching the new one.
    collector_->takeCurrentCall();
}

void QRVCallQuality::clearFrameData() {
    // Clearing also moves the outbox's mark forward. If an upload of five logs is under way, its
    // late answer finds those five already removed and leaves newer logs alone.
    collector_->post([](Collector& self) { self.pending_frame_data.clear(); });
}

// Participants.

void QRVCallQuality::updateParticipants(const Uids& first, const Uids& second) {
    // The lists are joined as they are; a user named in both appears twice in what the record
    // receives.
    Uids present = first;
    present.insert(present.end(), second.begin(), second.end());
    post([present, now = currentTimeMs()](CallRecord& call) { call.updateParticipants(present, now); });
}

void QRVCallQuality::markRequestVideoUsers(const Uids& uids) {
    post([uids](CallRecord& call) { call.markRequestVideoUsers(uids); });
}

void QRVCallQuality::reportFirstVideoFrame(int64_t uid) {
    post([uid, now = currentTimeMs()](CallRecord& call) { call.reportFirstVideoFrame(uid, now); });
}

// Audio.

void QRVCallQuality::reportAudioCatonDuration(int64_t uid, int64_t durationMs, bool weak) {
    postWithNext([=, now = currentTimeMs()](CallRecord& call) {
        QRVCatonParam* user = findPresent(call.audio_caton_params, uid);
        // A piece for an absent user, or one that `addAudioPiece` turns down, ends here without a
        // trace.
        if (!user || !user->addAudioPiece(durationMs, weak, now)) return;
        QRV_TRACE("[audio] from:%lld, caton_number:%d, caton_total_duration:%lld", lld(uid), user->caton_number,
                  lld(user->caton_total_duration));
    });
}

void QRVCallQuality::reportAudioCatonEnd(int64_t uid, int level) {
    // Takes the same batched way as the pieces, so the end of a run cannot overtake the pieces
    // posted before it by the same thread.
    postWithNext([=, now = currentTimeMs()](CallRecord& call) {
        if (auto* user = findPresent(call.audio_caton_params, uid)) user->endAudioRun(level, now);
    });
}

void QRVCallQuality::reportAudioSessionTime(int64_t uid, int64_t playedMs) {
    postWithNext([=](CallRecord& call) {
        // Played time adds up: three reports of 20 ms make 60 ms.
        if (auto* user = findPresent(call.audio_caton_params, uid)) user->session_total_time += playedMs;
    });
}

void QRVCallQuality::reportAudioSessionEndTime() {
    post([now = currentTimeMs()](CallRecord& call) { closeSessions(call.audio_caton_params, now, "audio"); });
}

void QRVCallQuality::reportJitterState(int state, int64_t uid) {
    post([=](CallRecord& call) {
        if (auto* user = findPresent(call.important.other_important, uid)) addSample(user->jitter_state, state);
    });
}

void QRVCallQuality::reportJitterBufferLossRate(int rate, int64_t uid) {
    post([=](CallRecord& call) {
        auto* user = findPresent(call.important.other_important, uid);
        if (user) addSample(user->jitter_buffer_loss_rate, rate);
    });
}

void QRVCallQuality::setAudioInBitRate(int64_t uid, const QRVPublicIndicator& bitRate) {
    post([=](CallRecord& call) {
        // Replaces the whole indicator, where the jitter samples above add to a history. The last
        // value set before the report is the one that counts.
        if (auto* user = findPresent(call.network_details, uid)) user->audio_in_bit_rate = bitRate;
    });
}

void QRVCallQuality::setAudioOutputBitRate(const QRVPublicIndicator& bitRate) {
    post([=](CallRecord& call) { call.important.audio_output_bit_rate = bitRate; });
}

void QRVCallQuality::addAudioFrameLog(int64_t uid, const std::string& log) {
    // Passes `tiedCall_` and not `call()`: null tells `addFrameLog` to use the latest session id.
    addFrameLog(*collector_, tiedCall_, {.medium = FrameLog::Audio, .uid = uid, .text = log});
}

// Received video.

void QRVCallQuality::reportVideoCatonDuration(int64_t uid, int64_t durationMs) {
    post([=, now = currentTimeMs()](CallRecord& call) {
        QRVCatonParam* user = findPresent(call.video_caton_params, uid);
        if (!user) return;
        user->addVideoStutter(durationMs, now);
        QRV_TRACE("[video]from:%lld, caton_total_duration:%lld", lld(uid), lld(user->caton_total_duration));
    });
}

void QRVCallQuality::reportVideoSessionStartTime(int64_t uid, int64_t startTime) {
    postWithNext([=](CallRecord& call) {
        QRVCatonParam* user = findPresent(call.video_caton_params, uid);
        // A start time of 0 means not started yet. After 5000, a later report of 7000 changes
        // nothing.
        if (user && user->session_start_time == 0) user->session_start_time = startTime;
    });
}

void QRVCallQuality::reportVideoSessionEndTime(int64_t endTime, int64_t uid) {
    post([=](CallRecord& call) {
        // The value for all users is tested before the lookup, as it is no user's id. Closing a
        // single user writes no trace.
        if (uid == kEveryUser) {
            closeSessions(call.video_caton_params, endTime, "video");
        } else if (auto* user = findPresent(call.video_caton_params, uid)) {
            user->closeSession(endTime);
        }
    });
}

void QRVCallQuality::reportVideoInSize(int64_t uid, int width, int height) {
    post([=](CallRecord& call) {
        if (auto* user = findPresent(call.network_details, uid)) user->size.add({width, height});
    });
}

void QRVCallQuality::reportVideoSkipFrameRate(int skipped, int decoded, int64_t uid) {
    // With nothing decoded there is no rate, and the division below would have no usable result.
    if (decoded == 0) return;
    // The cast keeps the fraction: 3 skipped of 12 decoded give 0.25, where integer division would
    // give 0. The rate is worked out before posting, so the task carries one number.
    post([uid, rate = static_cast<double>(skipped) / decoded](CallRecord& call) {
        if (auto* user = findPresent(call.important.other_important, uid)) addSample(user->video_skip_frame_rate, rate);
    });
}

void QRVCallQuality::setVideoInStats(int64_t uid, const QRVPublicIndicator& frameRate,
                                     const QRVPublicIndicator& bitRate) {
    // Both figures are set in one task, so a report built on the queue cannot pair a new frame
    // rate with an old bit rate.
    post([=](CallRecord& call) {
        QRVNetworkDetailParam* user = findPresent(call.network_details, uid);
        if (!user) return;
        user->video_in_frame_rate = frameRate;
        user->video_in_bit_rate = bitRate;
    });
}

void QRVCallQuality::setVideoDecodeCostTime(const QRVPublicIndicator& cost, int64_t uid) {
    post([=](CallRecord& call) {
        if (auto* user = findPresent(call.important.other_important, uid)) user->video_decode_cost_time = cost;
    });
}

void QRVCallQuality::addVideoFrameLog(int64_t uid, const std::string& log) {
    addFrameLog(*collector_, tiedCall_, {.medium = FrameLog::Video, .uid = uid, .text = log});
}

// Sent video.

void QRVCallQuality::reportVideoOutputSize(int width, int height, bool isThumb) {
    // The main stream and the thumbnail have separate size ranges, so a small thumbnail does not
    // become the minimum of the main picture.
    post([=](CallRecord& call) { videoOutput(call, isThumb).size.add({width, height}); });
}

void QRVCallQuality::setVideoOutputStats(const QRVPublicIndicator& frameRate, const QRVPublicIndicator& bitRate,
                                         bool isThumb) {
    post([=](CallRecord& call) {
        QRVVideoOutputParam& stream = videoOutput(call, isThumb);
        stream.frame_rate = frameRate;
        stream.bit_rate = bitRate;
    });
}

void QRVCallQuality::setVideoEncodeCostTime(const QRVPublicIndicator& cost, bool isThumb) {
    // The conditional yields the field itself and not a copy, so the assignment lands in the
    // chosen stream's cost.
    post([=](CallRecord& call) {
        (isThumb ? call.important.video_encode_cost_time_thumb : call.important.video_encode_cost_time_main) = cost;
    });
}
