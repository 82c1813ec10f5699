/*
 * Keeps one byte for each sequence number, with flags in the high bits and the fastplay digit in
 * the low four, and prints those bytes as compact text.
 */
#include "video/videolog.h"

namespace video {
namespace {

constexpr uint16_t kAboutToWrap = 65500;
constexpr uint8_t kFastplayMask = 0x0f;

}  // namespace

void VideoLog::noteArrival(uint16_t seqid) {
    // Entry 1 is zero once the log was cleared, so later arrivals above 65500 do not wipe the
    // marks of those before them.
    if (seqid > kAboutToWrap && entries_[1] != 0) entries_.fill(0);
}

int VideoLog::first(uint16_t end) const {
    int seqid = 1;
    while (seqid < end && entries_[seqid] == 0) ++seqid;
    return seqid;
}

std::string VideoLog::text(uint16_t end) const {
    std::string text;
    for (int seqid = first(end); seqid < end; ++seqid) {
        const uint8_t entry = entries_[seqid];
        if (entry & IFrame) text += "<I>";
        if (entry & HeldBack) text += '-';
        if (entry & DecodeOnly) text += 'd';
        text += std::to_string(entry & kFastplayMask);
    }
    return text;
}

}  // namespace video
