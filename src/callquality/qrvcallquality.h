#pragma once

#include <ravor/callquality/qrvpublicindicator.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QRVHttpApi;
struct QRVAccount;

namespace quality {
struct CallRecord;
class Collector;
}  // namespace quality

/// Collects the quality samples of a call, and uploads its report and its frame logs when it ends.
///
/// The call manager makes one with `std::make_shared`, keeps it over all its calls and shares it with the engines.
/// An engine gives each of its sessions the result of `forCurrentCall`, not the collector itself.
///
/// Every operation is thread-safe, never calls back and never waits: it copies its arguments into a task for the
/// collector's own queue, where the tasks of one thread run in order. Times are wall-clock milliseconds. A sample about
/// a user counts only while `updateParticipants` lists him. "Caton" means stutter.
class QRVCallQuality : public std::enable_shared_from_this<QRVCallQuality> {
public:
    using Uids = std::vector<int64_t>;

    static constexpr int64_t kEveryUser = -1;
    /// How long the report of an ended call waits for the sessions that are still being torn down.
    static constexpr int64_t kSessionGraceMs = 1000;

    QRVCallQuality();
    QRVCallQuality(const QRVCallQuality&) = delete;
    QRVCallQuality& operator=(const QRVCallQuality&) = delete;
    ~QRVCallQuality();

    /// The collector, tied to the call in progress, for a session of that call and its parts (jitter buffer, render).
    ///
    /// Sessions post their final figures as they are destroyed, on whichever thread lets go of them last. So the
    /// call's report is built once all of these are released, or after `kSessionGraceMs`. A figure that comes later
    /// still is dropped, and a late frame log is filed under its own call. Do not keep one beyond the session's life.
    std::shared_ptr<QRVCallQuality> forCurrentCall();

    // The course of a call, in the order in which the call manager tells it.

    /// Begins a call: whatever was posted since the previous report is forgotten.
    void setJoinStartTime();
    /// `networkType` is a `QRVReachabilityStatus`.
    void setCallCondition(const std::string& appid, const std::string& countrycode, int64_t sessionid, int64_t uid,
                          int networkType);
    /// For a caller, who learns the id only after `setCallCondition`. A call without a positive id is not reported.
    void setSessionId(int64_t sessionid);
    /// The call is connected.
    void setJoinSessionCostTime();
    void setVideoCodingAndRelays(int videoCodec, const std::vector<std::string>& relays);
    /// Values of -1 are skipped.
    void reportNetworkQuality(int outBandwidth, int inBandwidth, int outRtt, int inRtt, int outLoss, int inLoss);
    /// The connected call is over: closes every user's playing time.
    void setSessionEndTime();
    void setJoinSessionResult();
    void setP2pTraffic(int64_t p2pIn, int64_t p2pForwardOut);
    /// In KiB. A direction whose total is -1 is left as it is.
    void setTraffic(int64_t inAverage, int64_t inMax, int64_t inTotal, int64_t outAverage, int64_t outMax,
                    int64_t outTotal);
    /// Ends the call and uploads its report, along with the earlier ones that the server has not accepted yet.
    /// Call it after stopping the engines and before the next call's `setJoinStartTime`.
    void reportCallDataToServer(std::shared_ptr<QRVHttpApi> api, const QRVAccount& account);
    /// Uploads the frame logs that the server has not accepted yet, after the reports that were asked for before.
    void reportFrameDataToServer(std::shared_ptr<QRVHttpApi> api, const QRVAccount& account);
    /// The one operation that waits: until those uploads have begun, so that a process that exits next loses none.
    void awaitUploadsBegun();

    /// Derives the call's statistics from its samples so far. Building the report does so itself.
    void calCallData();
    /// Forgets the call in progress. Reports that wait for an upload stay.
    void resetCallData();
    /// Forgets the frame logs that wait for an upload.
    void clearFrameData();

    // Participants.

    /// The two lists together name everybody who is present.
    void updateParticipants(const Uids& first, const Uids& second);
    /// A user who has been named twice here is timed from his joining to his first video key frame.
    void markRequestVideoUsers(const Uids& uids);
    void reportFirstVideoFrame(int64_t uid);

    // Audio. Bit rates are in kbit/s.

    /// One piece of a stutter. A `weak` piece only prolongs a run that already has two.
    void reportAudioCatonDuration(int64_t uid, int64_t durationMs, bool weak);
    /// Ends the run. The next one counts only if `level` is above 0: a gap in silence is not heard.
    void reportAudioCatonEnd(int64_t uid, int level);
    void reportAudioSessionTime(int64_t uid, int64_t playedMs);
    void reportAudioSessionEndTime();
    void reportJitterState(int state, int64_t uid);
    void reportJitterBufferLossRate(int rate, int64_t uid);
    void setAudioInBitRate(int64_t uid, const QRVPublicIndicator& bitRate);
    /// The indicator's `count` must be the number of seconds measured.
    void setAudioOutputBitRate(const QRVPublicIndicator& bitRate);
    void addAudioFrameLog(int64_t uid, const std::string& log);

    // Received video.

    void reportVideoCatonDuration(int64_t uid, int64_t durationMs);
    /// Only the first one counts.
    void reportVideoSessionStartTime(int64_t uid, int64_t startTime);
    /// `uid` may be `kEveryUser`.
    void reportVideoSessionEndTime(int64_t endTime, int64_t uid);
    void reportVideoInSize(int64_t uid, int width, int height);
    void reportVideoSkipFrameRate(int skipped, int decoded, int64_t uid);
    void setVideoInStats(int64_t uid, const QRVPublicIndicator& frameRate, const QRVPublicIndicator& bitRate);
    void setVideoDecodeCostTime(const QRVPublicIndicator& cost, int64_t uid);
    void addVideoFrameLog(int64_t uid, const std::string& log);

    // Sent video.

    void reportVideoOutputSize(int width, int height, bool isThumb);
    /// The bit rate's `count` must be the number of seconds measured.
    void setVideoOutputStats(const QRVPublicIndicator& frameRate, const QRVPublicIndicator& bitRate, bool isThumb);
    void setVideoEncodeCostTime(const QRVPublicIndicator& cost, bool isThumb);

private:
    QRVCallQuality(std::shared_ptr<quality::Collector> collector, std::shared_ptr<quality::CallRecord> call);

    /// The call that a sample posted now belongs to.
    std::shared_ptr<quality::CallRecord> call() const;
    /// Runs `task` with that call's record on the queue.
    template <typename Task>
    void post(Task task);
    template <typename Task>
    void postWithNext(Task task);

    const std::shared_ptr<quality::Collector> collector_;
    /// Null unless made by `forCurrentCall`.
    const std::shared_ptr<quality::CallRecord> tiedCall_;
};
