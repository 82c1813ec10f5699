/*
 * Gives the call quality tests a collector, a fake upload endpoint and a clock they control.
 * Samples go into `quality`, ending a call makes it post a JSON body to `api`, and the test takes
 * that upload, answers it and reads the figures. Uploads may arrive on another thread, so they are
 * queued under a mutex and waited for. `beginCall()` comes first and `finishCall()` last, and the
 * pair can be repeated on one collector.
 */
#pragma once

#include "callquality/qrvcallquality.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <vuder/clock.h>
#include <vuder/httpapi.h>
#include <vuder/networkstate.h>

#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>

using Json = nlohmann::json;

/// Keeps the uploads, for the test to read and to answer when it likes.
class RecordingHttpApi : public QRVHttpApi {
public:
    // Owns its account and body, because the references passed to the API are not guaranteed to
    // outlive that call.
    struct Upload {
        QRVAccount account;
        std::string body;
        Callback callback;

        nlohmann::json json() const { return nlohmann::json::parse(body); }
        // Reports no transport error, so the status alone tells the collector how the upload went.
        void answer(int status) const { callback(nullptr, status, {}, NoError); }
    };

    class Uploads {
    public:
        void add(Upload upload) {
            std::lock_guard lock(mutex_);
            uploads_.push_back(std::move(upload));
        }
        bool empty() const {
            std::lock_guard lock(mutex_);
            return uploads_.empty();
        }
        /// Waits for the oldest one that has not been taken.
        Upload take() {
            // The wait comes before the lock, since `empty()` locks the same non-recursive mutex.
            // Throwing on a timeout ends the test instead of reading the front of an empty queue.
            // Uploads must be taken from one thread, or the queue could be empty again by the time
            // it is locked.
            if (!support::waitUntil([&] { return !empty(); })) throw std::runtime_error("no upload came");
            std::lock_guard lock(mutex_);
            Upload upload = std::move(uploads_.front());
            uploads_.pop_front();
            return upload;
        }

    private:
        mutable std::mutex mutex_;
        std::deque<Upload> uploads_;
    };

    void postCallData(const QRVAccount& account, const std::string& body, Callback callback) override {
        reports.add({account, body, std::move(callback)});
    }
    void postFrameData(const QRVAccount& account, const std::string& body, Callback callback) override {
        frameLogs.add({account, body, std::move(callback)});
    }
    // These tests expect no file upload. One is recorded as a failure without stopping the test,
    // and its callback is not run.
    void apiUploadFile(const QRVAccount&, const std::string&, Callback) override { ADD_FAILURE(); }

    Uploads reports;
    Uploads frameLogs;
};

/// A collector on a wall clock that moves only when the test says so.
class CallQualityTest : public testing::Test {
protected:
    static constexpr int64_t kMe = 1;
    static constexpr int64_t kPeer = 2;
    static constexpr int64_t kThird = 3;
    static constexpr int64_t kEpoch = 1'700'000'000'000;
    // Static, so that the clock source needs no captured fixture, and atomic, so that other
    // threads can read it while a test moves it. Write it as an offset from `kEpoch` or add to it.
    static inline std::atomic<int64_t> now;

    CallQualityTest() {
        now = kEpoch;
        QRVClock::setWallSource([] { return now.load(); });
    }
    // The clock source is global; left in place, it would freeze the time for the tests that
    // follow.
    ~CallQualityTest() override { QRVClock::setWallSource(nullptr); }

    void beginCall(int64_t sessionId, const QRVCallQuality::Uids& users = {kPeer}) {
        quality->setJoinStartTime();
        quality->setCallCondition("app", "GB", sessionId, kMe, QRVReachableViaWiFi);
        quality->updateParticipants(users, {});
    }

    void endCall() {
        // The end time and the result have to be set before the report is made, or it would go out
        // without them.
        quality->setSessionEndTime();
        quality->setJoinSessionResult();
        quality->reportCallDataToServer(api, account);
        quality->reportFrameDataToServer(api, account);
    }

    /// Ends the call and accepts its report.
    Json finishCall() {
        endCall();
        const auto upload = api->reports.take();
        upload.answer(200);
        // The body is an array of reports, and the last one belongs to the call just ended. It is
        // returned by value, so it outlives the parsed temporary.
        return upload.json().back();
    }

    const std::shared_ptr<RecordingHttpApi> api = std::make_shared<RecordingHttpApi>();
    const QRVAccount account{kMe, "token", "GB"};
    std::shared_ptr<QRVCallQuality> quality = std::make_shared<QRVCallQuality>();
};

inline QRVPublicIndicator indicator(double median, double average, double min, double max, int count = 0) {
    return {.median = median, .average = average, .min = min, .max = max, .count = count};
}

/// A statistics object of the report.
inline Json stats(double median, double average, double min, double max) {
    return {{"median", median}, {"average", average}, {"min", min}, {"max", max}};
}

/// The statistics of a single value.
inline Json stats(double value) {
    return stats(value, value, value, value);
}

// -1 in all four places marks a statistic that received no sample.
inline Json noStats() {
    return stats(-1);
}
