#pragma once

#include "callquality/indicators.h"
#include "callquality/qrvcatonparam.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// What is known about one call. The fields are named after the report's keys; times are in milliseconds.

/// Who called, from what and when.
struct QRVConditionParam {
    std::string appid;
    std::string phone_name;
    std::string app_version;
    std::string phone_version;
    std::string audio_coding;
    std::string video_coding;
    std::string network;
    std::string platform;
    std::string sdk_version;
    /// The own user id, in decimal.
    std::string uid;
    std::string countrycode;
    int64_t sessionid = 0;
    int64_t session_start_time = 0;
    int64_t session_end_time = 0;
    std::vector<std::string> relay_list;
};

struct QRVJoinSessionParam {
    int64_t join_start_time = 0;
    int32_t cost_time = 0;
    bool success = false;
};

/// One user's waits from his joining to his first video key frame.
struct QRVRequestVideoParam {
    /// The sum of the completed waits.
    int32_t cost_time = 0;
    /// How many waits were started, and how many completed.
    int32_t request = 0;
    int32_t success = 0;
    int64_t request_time = 0;
    bool pending = false;
};

/// The same over all users, with `cost_time` as the average.
struct QRVFirstRequestVideoParam {
    int32_t cost_time = 0;
    int32_t request = 0;
    int32_t success = 0;
};

/// In KiB; the average and the maximum are per second.
struct QRVTrafficParam {
    static constexpr int64_t kUnknown = -1;

    int64_t average = kUnknown;
    int64_t total = kUnknown;
    int64_t max = kUnknown;
};

struct QRVCoreIndicators {
    QRVJoinSessionParam join_session;
    /// Those who are present now, in the order of their joining.
    std::vector<int64_t> participants;
    /// True for the users whose joining starts a wait for video.
    std::map<int64_t, bool> request_video_marks;
    std::map<int64_t, QRVRequestVideoParam> request_video_params;
    QRVFirstRequestVideoParam first_request_video;
    /// Over the users: the share of their playing time that stuttered, in percent.
    QRVPublicIndicator audio_caton_rate;
    QRVPublicIndicator video_caton_rate;
    QRVTrafficParam traffic_in;
    QRVTrafficParam traffic_out;
    int64_t p2pin = 0;
    int64_t p2pforwardout = 0;
};

struct QRVVideoOutputParam {
    QRVPublicIndicator bit_rate;
    QRVPublicIndicator frame_rate;
    quality::SizeRange size;
};

/// One user's share of the spreads in `QRVImportantIndicators`.
struct QRVOtherImportantIndicators {
    bool valid = true;
    quality::Samples jitter_state;
    quality::Samples jitter_buffer_loss_rate;
    quality::Samples video_skip_frame_rate;
    QRVPublicIndicator video_decode_cost_time;
};

struct QRVImportantIndicators {
    QRVPublicIndicator out_lost_package_rate;
    QRVPublicIndicator in_lost_package_rate;
    QRVPublicIndicator out_rtt;
    QRVPublicIndicator in_rtt;
    QRVPublicIndicator out_bandwidth;
    QRVPublicIndicator in_bandwidth;
    QRVSpreadIndicators audio_caton_duration;
    QRVSpreadIndicators video_caton_duration;
    QRVPublicIndicator audio_output_bit_rate;
    QRVVideoOutputParam video_output_main;
    QRVVideoOutputParam video_output_thumb;
    double send_redundant_rate = 0;
    QRVSpreadIndicators jitter_state;
    QRVSpreadIndicators audio_caton_interval;
    QRVSpreadIndicators video_caton_interval;
    QRVSpreadIndicators jitter_buffer_loss_rate;
    QRVSpreadIndicators video_skip_frame_rate;
    QRVPublicIndicator video_encode_cost_time_main;
    QRVPublicIndicator video_encode_cost_time_thumb;
    QRVSpreadIndicators video_decode_cost_time;
    std::map<int64_t, QRVOtherImportantIndicators> other_important;
};

/// One user's entry in the report's "detail".
struct QRVNetworkDetailParam {
    QRVPublicIndicator audio_caton_duration;
    QRVPublicIndicator video_caton_duration;
    QRVPublicIndicator audio_in_bit_rate;
    QRVPublicIndicator video_in_bit_rate;
    QRVPublicIndicator video_in_frame_rate;
    QRVPublicIndicator jitter_state;
    quality::SizeRange size;
    bool valid = true;
};

namespace quality {

/// One direction of the link, sampled once a second.
struct LinkSamples {
    Samples bandwidth;
    Samples rtt;
    Samples loss;
};

/// Everything about one call; the next call gets a new one. Not thread-safe: it lives on the collector's queue.
///
/// A user gets his record in each of the four per-user maps when he first joins, and keeps it when he leaves.
struct CallRecord {
    using Uids = std::vector<int64_t>;

    void updateParticipants(const Uids& present, int64_t now);
    void markRequestVideoUsers(const Uids& uids);
    void reportFirstVideoFrame(int64_t uid, int64_t now);

    /// Fills the fields that derive from the samples. It starts from the samples each time, so it may be repeated.
    void calCallData();

    std::map<int64_t, QRVCatonParam> audio_caton_params;
    std::map<int64_t, QRVCatonParam> video_caton_params;
    QRVConditionParam condition;
    QRVCoreIndicators core;
    QRVImportantIndicators important;
    std::map<int64_t, QRVNetworkDetailParam> network_details;
    LinkSamples uplink;
    LinkSamples downlink;

    /// The engines' sessions that have yet to post their final figures.
    int open_sessions = 0;
};

/// The user's record, or null unless he is in the call.
template <typename Record>
Record* findPresent(std::map<int64_t, Record>& records, int64_t uid) {
    const auto found = records.find(uid);
    return found != records.end() && found->second.valid ? &found->second : nullptr;
}

}  // namespace quality
