/*
 * Turns the pictures shown and the samples recorded into figures. The picture functions rely on
 * the order of showing, in which `within` searches. The methods of `Sound` are given clock times
 * and translate them with `positionAt` before they look into the tracks, then judge the sound in
 * blocks of 10 ms. A wait that does not end within the data is NaN.
 */
#include "rig/trace.h"

#include <algorithm>
#include <cmath>

namespace bench {
namespace {

using support::levelDb;
using support::slice;

constexpr double kBlockSeconds = 0.01;
/// Speech lies at about -24 dB.
constexpr double kPauseDb = -40;
// Far below kPauseDb, so speech whose pauses were cut at -40 dB can lose 20 dB on its way before
// it counts as silent.
constexpr double kSilenceDb = -60;
/// Shorter silences also lie within words.
constexpr double kLongestUnnoticedSilence = 0.1;

/// Coding and scaling stray by a few levels of luma; a block decoded from the wrong reference, by tens.
constexpr double kMostBlockDifference = 12;

}  // namespace

// Includes a picture shown at `from` but not one shown at `to`, so adjoining spans share none.
Pictures within(const Pictures& pictures, Span span) {
    return {std::ranges::lower_bound(pictures, span.from, {}, &Picture::shown),
            std::ranges::lower_bound(pictures, span.to, {}, &Picture::shown)};
}

std::vector<double> delaysOf(const Pictures& pictures) {
    std::vector<double> delays;
    for (const Picture& picture : pictures) {
        // A damaged stamp of 0 would otherwise give the whole clock time as a delay.
        if (picture.taken > 0) delays.push_back(picture.shown - picture.taken);
    }
    return delays;
}

double framesPerSecond(const Pictures& pictures, Span span) {
    return static_cast<double>(within(pictures, span).size()) / span.length();
}

// Pictures at 1, 2 and 9.5 in a span from 0 to 10 give 7.5. Without pictures it is the whole span.
double longestFreeze(const Pictures& pictures, Span span) {
    double longest = 0;
    double previous = span.from;
    for (const Picture& picture : within(pictures, span)) {
        longest = std::max(longest, picture.shown - previous);
        previous = picture.shown;
    }
    return std::max(longest, span.to - previous);
}

int countCorrupt(const Pictures& pictures) {
    int corrupt = 0;
    double previous = 0;
    for (const Picture& picture : pictures) {
        // Stamps 1, 3, 2, 4 count one, as 4 is held against 2. A damaged stamp counts even in
        // first place, because `previous` starts at 0. A difference of NaN compares as false and
        // adds nothing.
        if (picture.taken <= previous || picture.difference > kMostBlockDifference) ++corrupt;
        previous = picture.taken;
    }
    return corrupt;
}

double waitForPicture(const Pictures& pictures, double since, int height) {
    const auto first = std::ranges::find_if(
        pictures, [&](const Picture& picture) { return picture.taken >= since && picture.height >= height; });
    return first == pictures.end() ? NAN : first->shown - since;
}

support::Samples speechOf(int seat, double seconds, Speech speech) {
    const auto voice = seat % 2 == 0 ? support::Voice::First : support::Voice::Second;
    if (speech == Speech::Natural) return support::speech(seconds, voice);

    // Twice the length is made because the pauses are dropped. What remains is not exactly
    // `seconds` long: 60 s with a third of pauses leave 40.
    const support::Samples natural = support::speech(2 * seconds, voice);
    support::Samples dense;
    for (double at = 0; at < 2 * seconds; at += kBlockSeconds) {
        const auto block = slice(natural, at, at + kBlockSeconds);
        if (levelDb(block) > kPauseDb) dense.insert(dense.end(), block.begin(), block.end());
    }
    return dense;
}

// Counts on from the last known position at or before `time`, or back from the first. With 5 known
// at 100, time 130 gives 35, and 94 gives 0 instead of -1. `positions` must not be empty.
double Sound::positionAt(double time) const {
    auto known = positions.upper_bound(time);
    if (known != positions.begin()) --known;
    return std::max(known->second + time - known->first, 0.0);
}

std::vector<double> Sound::delays(Span span) const {
    return support::stretchDelays(spoken, heard, positionAt(span.from), positionAt(span.to));
}

double Sound::longestSilence(Span span) const {
    double longest = 0;
    double current = 0;
    for (double at = positionAt(span.from); at < positionAt(span.to); at += kBlockSeconds) {
        current = levelDb(slice(heard, at, at + kBlockSeconds)) < kSilenceDb ? current + kBlockSeconds : 0;
        longest = std::max(longest, current);
    }
    return longest;
}

double Sound::waitForSound(double since) const {
    const double end = static_cast<double>(heard.size()) / support::kSampleRate;
    // Stops when a full second no longer fits into the recording, since the check below needs one.
    for (double at = since; positionAt(at + 1) < end; at += kBlockSeconds) {
        const bool hasBegun = levelDb(slice(heard, positionAt(at), positionAt(at) + kBlockSeconds)) >= kSilenceDb;
        // A short noise 0.3 s after `since` with half a second of silence behind it does not
        // count; speech that begins at 0.8 s and goes on does, and gives 0.8.
        if (hasBegun && longestSilence({at, at + 1}) <= kLongestUnnoticedSilence) return at - since;
    }
    return NAN;
}

}  // namespace bench
