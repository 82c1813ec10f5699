/*
 * Turns the samples and counters gathered during a call into the figures derived from them.
 * calCallData drives it: waits for video are averaged over users, stutter becomes a percentage of
 * playing time, link samples are summarised, and per-user figures are condensed into spreads and
 * details. The encoders' bit rates and the sent traffic are read as they stand, so they must be in
 * the record before the redundancy rate is computed.
 */
#include "callquality/callrecord.h"
#include "utils/logformat.h"

namespace quality {
namespace {

constexpr double kPercent = 100.0;

QRVFirstRequestVideoParam firstVideoOverUsers(const std::map<int64_t, QRVRequestVideoParam>& users) {
    QRVFirstRequestVideoParam all;
    int64_t cost = 0;
    for (const auto& [uid, user] : users) {
        cost += user.cost_time;
        all.request += user.request;
        all.success += user.success;
    }
    // An average over completed waits, not over users: 300 ms and 500 ms with one success each
    // give 400. Without a success nothing was added to the cost, and the branch avoids dividing by
    // zero.
    all.cost_time = static_cast<int32_t>(all.success > 0 ? cost / all.success : cost);
    return all;
}

void fillCatonRate(QRVPublicIndicator& target, const std::map<int64_t, QRVCatonParam>& users, const char* medium) {
    Samples rates;
    for (const auto& [uid, user] : users) {
        // Without playing time there is no share to compute, and the user is left out so that he
        // does not count as zero percent.
        if (user.session_total_time <= 0) continue;
        const double rate =
            static_cast<double>(user.caton_total_duration) * kPercent / static_cast<double>(user.session_total_time);
        // 1500 ms of stutter in 60000 ms of playing time give 2.5.
        rates.add_double(rate);
        QRV_TRACE("[%s] from:%lld, caton_total_duration:%lld, session_total_time:%lld, caton_rate:%f", medium, lld(uid),
                  lld(user.caton_total_duration), lld(user.session_total_time), rate);
    }
    fillIndicator(target, rates);
}

// Paired with the overload below so that fillSpread can take either kind of member: decode cost is
// already an indicator, while jitter, for instance, is still raw samples.
QRVPublicIndicator statisticsOf(const QRVPublicIndicator& indicator) {
    return indicator;
}

QRVPublicIndicator statisticsOf(const Samples& samples) {
    return QRVPublicIndicator::of(samples);
}

/// Users who have left count too.
template <typename Record, typename Measure>
void fillSpread(QRVSpreadIndicators& target, const std::map<int64_t, Record>& users, Measure Record::*measure) {
    UserSpread spread;
    // Each user enters with his own summary, not with his samples, so the spread is taken over
    // users.
    for (const auto& [uid, user] : users) spread.addUserSpread(statisticsOf(user.*measure));
    spread.fillUserSpreadIndicators(target);
}

void fillSpreads(CallRecord& call) {
    using User = QRVOtherImportantIndicators;
    // `out` is both target and source: other_important holds the per-user samples, and the spreads
    // beside it receive the result.
    QRVImportantIndicators& out = call.important;
    fillSpread(out.audio_caton_duration, call.audio_caton_params, &QRVCatonParam::audio_caton_durations);
    fillSpread(out.video_caton_duration, call.video_caton_params, &QRVCatonParam::video_caton_durations);
    fillSpread(out.audio_caton_interval, call.audio_caton_params, &QRVCatonParam::audio_caton_intervals);
    fillSpread(out.video_caton_interval, call.video_caton_params, &QRVCatonParam::video_caton_intervals);
    fillSpread(out.jitter_state, out.other_important, &User::jitter_state);
    fillSpread(out.jitter_buffer_loss_rate, out.other_important, &User::jitter_buffer_loss_rate);
    fillSpread(out.video_skip_frame_rate, out.other_important, &User::video_skip_frame_rate);
    fillSpread(out.video_decode_cost_time, out.other_important, &User::video_decode_cost_time);
}

void fillNetworkQuality(CallRecord& call) {
    fillIndicator(call.important.out_bandwidth, call.uplink.bandwidth);
    fillIndicator(call.important.in_bandwidth, call.downlink.bandwidth);
    fillIndicator(call.important.out_rtt, call.uplink.rtt);
    fillIndicator(call.important.in_rtt, call.downlink.rtt);
    fillIndicator(call.important.out_lost_package_rate, call.uplink.loss);
    fillIndicator(call.important.in_lost_package_rate, call.downlink.loss);
}

void fillDetails(CallRecord& call) {
    for (auto& [uid, detail] : call.network_details) {
        // at() throws for a missing user. It finds one here because updateParticipants gives a
        // newcomer an entry in all four maps and keeps the entries of those who leave.
        fillIndicator(detail.audio_caton_duration, call.audio_caton_params.at(uid).audio_caton_durations);
        fillIndicator(detail.video_caton_duration, call.video_caton_params.at(uid).video_caton_durations);
        fillIndicator(detail.jitter_state, call.important.other_important.at(uid).jitter_state);
    }
}

/// What an encoder produced over the call, from its bit rate of each second.
double producedKbit(const QRVPublicIndicator& bitRate) {
    // With one sample per second, count times average is the total: 60 samples averaging 32 kbit/s
    // make 1920 kbit. An indicator without a value counts as nothing produced, so its marker never
    // enters the sum.
    return bitRate.average == QRVPublicIndicator::kNoValue ? 0 : bitRate.count * bitRate.average;
}

/// What was sent against what the encoders produced. Servers expect KiB over kbit, so no overhead at all reads 12.5.
double sendRedundantRate(const QRVImportantIndicators& important, int64_t sentKiB) {
    const double produced = producedKbit(important.audio_output_bit_rate) +
                            producedKbit(important.video_output_thumb.bit_rate) +
                            producedKbit(important.video_output_main.bit_rate);
    // Zero stands for no result, either because nothing was produced to divide by or because the
    // traffic is unknown; the marker -1 would otherwise give a negative rate.
    if (produced <= 0 || sentKiB == QRVTrafficParam::kUnknown) return 0;
    // 1200 KiB sent for 8000 kbit produced give 15.
    return static_cast<double>(sentKiB) / produced * kPercent;
}

}  // namespace

// No step reads what another one here has written, so their order carries no meaning. What does
// matter is that the traffic totals and output bit rates are filled in before the call.
void CallRecord::calCallData() {
    core.first_request_video = firstVideoOverUsers(core.request_video_params);
    fillCatonRate(core.audio_caton_rate, audio_caton_params, "audio");
    fillCatonRate(core.video_caton_rate, video_caton_params, "video");
    fillNetworkQuality(*this);
    fillSpreads(*this);
    fillDetails(*this);
    important.send_redundant_rate = sendRedundantRate(important, core.traffic_out.total);
}

}  // namespace quality
