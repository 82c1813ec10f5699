#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The texts that the server is sent: compact JSON with sorted keys, in which bytes that are not UTF-8 become U+FFFD.

namespace quality {

struct CallRecord;

/// What became of each frame that one user sent, as written by his jitter buffer or his video render.
struct FrameLog {
    enum Medium { Audio, Video };

    int64_t sessionId = 0;
    Medium medium = Audio;
    int64_t uid = 0;
    std::string text;
};

/// The report's name for a `QRVReachabilityStatus`; nothing for any other number.
std::optional<std::string> networkName(int networkType);
/// The report's name for a video codec category.
std::string videoCodingName(int videoCodec);

/// One report, of a call whose `calCallData` has run.
std::string callReportText(const CallRecord& call, int64_t reportTime);
/// The body of a report upload: the array of those reports.
std::string callDataBody(const std::vector<std::string>& reports);
/// The body of a frame-log upload: an array with one entry for each call.
std::string frameDataBody(const std::vector<FrameLog>& logs);

}  // namespace quality
