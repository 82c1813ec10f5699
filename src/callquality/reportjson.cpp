/*
 * Turns call statistics and frame logs into the JSON texts that are uploaded. For a call,
 * callReportText starts from an empty value and passes it to four writers, each of which fills a
 * top-level section of its own, so their order does not affect the result. Small helpers give the
 * same kind of measurement the same shape in every section. The finished texts are later joined
 * into one array by callDataBody. Frame logs take a separate path: frameDataBody groups them by
 * session and medium before writing them out.
 */
#include "callquality/reportjson.h"

#include "callquality/callrecord.h"

#include <vuder/networkstate.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace quality {
namespace {

using Json = nlohmann::json;

std::string serialise(const Json& json) {
    // Texts from the host and the system may be in any encoding, which must not cost the report.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The median goes through reportedMedian, while the other three are written as stored, so a change
// to how medians are reported belongs in that function.
Json indicatorJson(const QRVPublicIndicator& indicator) {
    // The library makes an object of a braced list only if every element is a pair that starts
    // with a string; otherwise the same braces give an array.
    return {{"median", reportedMedian(indicator)},
            {"average", indicator.average},
            {"min", indicator.min},
            {"max", indicator.max}};
}

// Adds a level of nesting: each of the three members is a full indicator, so a reader finds for
// instance "median" and in it "max".
Json spreadJson(const QRVSpreadIndicators& spread) {
    return {{"median", indicatorJson(spread.median)},
            {"average", indicatorJson(spread.average)},
            {"max", indicatorJson(spread.max)}};
}

Json trafficJson(const QRVTrafficParam& traffic) {
    return {{"average", traffic.average}, {"total", traffic.total}, {"max", traffic.max}};
}

Json linkJson(const QRVPublicIndicator& loss, const QRVPublicIndicator& rtt, const QRVPublicIndicator& bandwidth) {
    return {{"lost_package_rate", indicatorJson(loss)},
            {"rtt", indicatorJson(rtt)},
            {"bandwidth", indicatorJson(bandwidth)}};
}

// Sizes are written as text by sizeText, and the bounds share one nested object. Incoming streams
// call this overload directly, because their rates and size are separate fields of the detail.
Json streamJson(const QRVPublicIndicator& bitRate, const QRVPublicIndicator& frameRate, const SizeRange& size) {
    return {{"bit_rate", indicatorJson(bitRate)},
            {"frame_rate", indicatorJson(frameRate)},
            {"size", {{"max", sizeText(size.size_max)}, {"min", sizeText(size.size_min)}}}};
}

Json streamJson(const QRVVideoOutputParam& stream) {
    return streamJson(stream.bit_rate, stream.frame_rate, stream.size);
}

void writeConditionJson(Json& report, const QRVConditionParam& condition) {
    // Indexing a null value with a key turns it into an object, so no section has to be created
    // first. The reference stays good while members are added below it.
    Json& out = report["condition"];
    out["appid"] = condition.appid;
    out["sessionid"] = condition.sessionid;
    out["session_start_time"] = condition.session_start_time;
    out["session_end_time"] = condition.session_end_time;
    out["phone_name"] = condition.phone_name;
    out["app_version"] = condition.app_version;
    out["phone_version"] = condition.phone_version;
    out["countrycode"] = condition.countrycode;
    out["sdk_version"] = condition.sdk_version;
    out["network"] = condition.network;
    out["audio_coding"] = condition.audio_coding;
    out["video_coding"] = condition.video_coding;
    out["platform"] = condition.platform;
    out["uid"] = condition.uid;
    // Without relays the key is left out altogether, so readers must not expect an empty list.
    if (!condition.relay_list.empty()) out["relay_list"] = condition.relay_list;
}

void writeCoreJson(Json& report, const QRVCoreIndicators& core) {
    Json& out = report["core"];
    out["join_session"] = {{"cost_time", core.join_session.cost_time}, {"success", core.join_session.success}};
    out["first_request_video"] = {{"cost_time", core.first_request_video.cost_time},
                                  {"success", core.first_request_video.success},
                                  {"request", core.first_request_video.request}};
    out["audio_caton_rate"] = indicatorJson(core.audio_caton_rate);
    out["video_caton_rate"] = indicatorJson(core.video_caton_rate);
    out["traffic"]["in"] = trafficJson(core.traffic_in);
    out["traffic"]["out"] = trafficJson(core.traffic_out);
    // The two p2p figures are bare totals, but they sit under "total" so that they are found in
    // the same place as those of "in" and "out".
    out["traffic"]["p2pin"]["total"] = core.p2pin;
    out["traffic"]["p2pforwardout"]["total"] = core.p2pforwardout;
}

void writeImportantJson(Json& report, const QRVImportantIndicators& in) {
    Json& out = report["important"];
    out["network_quality"]["in"] = linkJson(in.in_lost_package_rate, in.in_rtt, in.in_bandwidth);
    out["network_quality"]["out"] = linkJson(in.out_lost_package_rate, in.out_rtt, in.out_bandwidth);
    out["audio_caton_duration"] = spreadJson(in.audio_caton_duration);
    out["video_caton_duration"] = spreadJson(in.video_caton_duration);
    out["audio_output"]["bit_rate"] = indicatorJson(in.audio_output_bit_rate);
    out["video_output"]["main"] = streamJson(in.video_output_main);
    out["video_output"]["thumb"] = streamJson(in.video_output_thumb);
    out["send_redundant_rate"] = in.send_redundant_rate;
    out["jitter_state"] = spreadJson(in.jitter_state);
    out["audio_caton_interval"] = spreadJson(in.audio_caton_interval);
    out["video_caton_interval"] = spreadJson(in.video_caton_interval);
    out["jitter_buffer_loss_rate"] = spreadJson(in.jitter_buffer_loss_rate);
    out["video_skip_frame_rate"] = spreadJson(in.video_skip_frame_rate);
    out["video_encode_cost_time"]["main"] = indicatorJson(in.video_encode_cost_time_main);
    out["video_encode_cost_time"]["thumb"] = indicatorJson(in.video_encode_cost_time_thumb);
    out["video_decode_cost_time"] = spreadJson(in.video_decode_cost_time);
}

// Entries come out in ascending uid order, since the map is sorted. A call without details has no
// "detail" key at all, because the array first comes into being with the first entry.
void writeDetailJson(Json& report, const std::map<int64_t, QRVNetworkDetailParam>& details) {
    for (const auto& [uid, detail] : details) {
        // Appending to a null value makes it an array. A later append may move the entries, so
        // this reference must not be kept beyond its own round of the loop.
        Json& out = report["detail"].emplace_back();
        out["uid"] = uid;
        out["audio_caton_duration"] = indicatorJson(detail.audio_caton_duration);
        out["video_caton_duration"] = indicatorJson(detail.video_caton_duration);
        out["audio_in"]["bit_rate"] = indicatorJson(detail.audio_in_bit_rate);
        out["video_in"]["main"] = streamJson(detail.video_in_bit_rate, detail.video_in_frame_rate, detail.size);
        out["jitter_state"] = indicatorJson(detail.jitter_state);
    }
}

/// Logs without a session id may be of different calls, so each gets an entry of its own.
Json& frameDataEntry(Json& entries, int64_t sessionId) {
    // Reading the id with at() relies on each entry having been created below, with its
    // "session_id" already in place.
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const Json& entry) { return entry.at("session_id") == sessionId; });
    // Logs of sessions 7, 7, 0 and 0 thus give three entries: one shared by the first two, and one
    // for each zero.
    if (sessionId != 0 && found != entries.end()) return *found;
    // The caller has to use the returned reference before it asks for another entry, as growing
    // the array may move the earlier ones.
    return entries.emplace_back(Json{{"session_id", sessionId}});
}

}  // namespace

// An unknown number gives no value instead of a substitute name, which leaves the choice of a
// fallback to the caller.
std::optional<std::string> networkName(int networkType) {
    switch (networkType) {
        case QRVReachabilityUnknown: return "unknown";
        case QRVNotReachable: return "not reachable";
        case QRVReachableVia2G: return "2g";
        case QRVReachableVia3G: return "3g";
        case QRVReachableVia4G: return "4g";
        case QRVReachableVia5G: return "5g";
        case QRVReachableViaWiFi: return "wifi";
        default: return std::nullopt;
    }
}

// Unlike networkName, this has a text for every number: an unlisted category such as 9 becomes
// "unknown_codec_9", so that it can still be told apart in the report.
std::string videoCodingName(int videoCodec) {
    switch (videoCodec) {
        case -1: return "none";
        case 0: return "auto";
        case 1: return "h264";
        case 2: return "h265";
        case 3: return "vp8";
        case 4: return "vp9";
        case 5: return "av1";
        default: return "unknown_codec_" + std::to_string(videoCodec);
    }
}

std::string callReportText(const CallRecord& call, int64_t reportTime) {
    Json report;
    // Stored as unsigned, so the time must not be negative: -1 would be written as
    // 18446744073709551615.
    report["report_time"] = static_cast<uint64_t>(reportTime);
    writeConditionJson(report, call.condition);
    writeCoreJson(report, call.core);
    writeImportantJson(report, call.important);
    writeDetailJson(report, call.network_details);
    return serialise(report);
}

// The reports are pasted in as they are, without being parsed again, so each must be a complete,
// non-empty JSON text. Two reports "{}" give "[{},{}]", and none give "[]".
std::string callDataBody(const std::vector<std::string>& reports) {
    std::string body = "[";
    for (const std::string& report : reports) {
        // More than the opening bracket in the body means that a report precedes this one.
        if (body.size() > 1) body += ',';
        body += report;
    }
    return body + "]";
}

std::string frameDataBody(const std::vector<FrameLog>& logs) {
    // Starting from an array rather than a null value makes an empty list of logs come out as "[]"
    // and not as "null".
    Json entries = Json::array();
    for (const FrameLog& log : logs) {
        // The list is null when a medium is first seen for an entry, and the append below makes it
        // an array. A medium without logs therefore has no key.
        Json& list = frameDataEntry(entries, log.sessionId)[log.medium == FrameLog::Audio ? "audio" : "video"];
        // The uid is text here, whereas the call report's details carry it as a number.
        list.push_back(Json{{"uid", std::to_string(log.uid)}, {"log", log.text}});
    }
    return serialise(entries);
}

}  // namespace quality
