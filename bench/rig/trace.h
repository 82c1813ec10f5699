#pragma once

#include <cmath>
#include <map>
#include <vector>

#include "support/speech.h"

/// What was seen and heard in a call, and the figures that follow from it. Times are those of `now`, in seconds.
namespace bench {

struct Span {
    double from;
    double to;

    double length() const { return to - from; }
};

struct Picture {
    double shown;
    double taken;  ///< 0 when the stamp in the picture is damaged.
    int height;
    /// The largest mean difference of luma over a block, from the sender's camera picture; NaN when not compared.
    double difference = NAN;
};

/// One sender's, in the order in which they were shown.
using Pictures = std::vector<Picture>;

Pictures within(const Pictures& pictures, Span span);
/// The age of each as it was shown.
std::vector<double> delaysOf(const Pictures& pictures);
double framesPerSecond(const Pictures& pictures, Span span);
/// The longest time without a picture, the span's two ends included.
double longestFreeze(const Pictures& pictures, Span span);
/// Those whose stamp is damaged or not later than the one before, or that stray from the sender's camera picture in
/// any block: what a missing or wrong reference does.
int countCorrupt(const Pictures& pictures);
/// From `since` to the first picture shown of those that were taken later and are at least so high; NaN without one.
double waitForPicture(const Pictures& pictures, double since, int height = 0);

enum class Speech {
    Natural,
    WithoutPauses,  ///< So that any silence at the far end is a break.
};

support::Samples speechOf(int seat, double seconds, Speech speech);

/// One direction of a call: two tracks that begin at the same moment.
struct Sound {
    /// Seconds into the tracks at some times. A sound server that has been kept waiting falls behind the clock.
    std::map<double, double> positions;
    support::Samples spoken;
    support::Samples heard;

    /// The delay in each stretch of two seconds. None when most of them cannot be recognised at the far end.
    std::vector<double> delays(Span span) const;
    double longestSilence(Span span) const;
    /// From `since` to the beginning of the first second that is heard without a break; NaN without one.
    double waitForSound(double since) const;
    double positionAt(double time) const;
};

}  // namespace bench
