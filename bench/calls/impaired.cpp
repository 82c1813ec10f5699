// Calls in which one party is on a bad link. Each figure is that of the worse direction.

#include <algorithm>
#include <stdexcept>

#include "rig/meeting.h"
#include "rig/meters.h"
#include "scenario.h"

namespace bench {
namespace {

using namespace std::chrono_literals;
using enum Meeting::Media;

/// What the listener's jitter buffer did in each of its steps, from the AudioLog that it writes when the call ends.
class Playout {
public:
    // Reads the file anew at each try, because the listener may still be writing it. parse adds no
    // step until it is sure to succeed, so a failed try leaves nothing behind in steps_.
    explicit Playout(e2e::Party& listener) {
        const auto file = listener.workDirectory() / "ravor.log";
        if (!support::waitUntil([&] { return parse(support::readFile(file)); }))
            throw std::runtime_error("the listener wrote no AudioLog");
    }

    /// In percent, of the last half of the steps.
    double concealed() const { return share(Concealed); }
    double rebuilt() const { return share(Rebuilt); }

private:
    enum Step { Played, Rebuilt, Concealed };

    // The marks are in the line after the first heading. Without a heading, the search for the
    // line's end starts at npos and finds npos again, so a missing heading, a cut one and an
    // unfinished line of marks all return false.
    bool parse(const std::string& log) {
        constexpr int kStepsPerWaitMark = 5;
        const size_t heading = log.find("AudioLog of ");
        const size_t line = log.find('\n', heading);
        const size_t end = line == std::string::npos ? line : log.find('\n', line + 1);
        if (end == std::string::npos) return false;

        // The marks "33f_ d4" give two steps played, one rebuilt, five concealed for the
        // underscore and one more played, nine in all. A blank and a 'd' add none, and a mark not
        // named here counts as one concealed step.
        for (const char mark : log.substr(line + 1, end - line - 1)) {
            if (mark >= '1' && mark <= '8')
                steps_.push_back(Played);
            else if (mark == 'f' || mark == 'F')
                steps_.push_back(Rebuilt);
            else if (mark != ' ' && mark != 'd')
                steps_.insert(steps_.end(), mark == '_' ? kStepsPerWaitMark : 1, Concealed);
        }
        return true;
    }

    // An odd number is halved downwards: of those nine steps the last four count, three of them
    // concealed, which makes 75%. There have to be two steps at least, since with fewer this
    // divides 0 by 0 and gives NaN.
    double share(Step kind) const {
        const auto half = std::ssize(steps_) / 2;
        return 100.0 * static_cast<double>(std::count(steps_.end() - half, steps_.end(), kind)) /
               static_cast<double>(half);
    }

    std::vector<Step> steps_;
};

Figures speechUnderLoss() {
    // The first half lets the parties adapt to the loss and stays out of the delay. Playout leaves
    // out the first half as well, but of the steps rather than of the time.
    constexpr double kHalfSeconds = 20;
    Meeting meeting({.link = support::Conditions{.loss = 0.2, .delay = 50ms}});
    meeting.startSpeaking(2 * kHalfSeconds + 15, Speech::Natural);
    meeting.connect();
    meeting.hold(kHalfSeconds);
    const Span adapted = meeting.hold(kHalfSeconds);
    // The log is written when the call ends, so the Playouts below would wait in vain without
    // this.
    meeting.hangUp();

    // Indexed by the listener's seat, as a log tells what its own party heard.
    const Playout playouts[] = {Playout(meeting[0]), Playout(meeting[1])};
    const auto delay = [&](int talker, int listener) {
        return median(meeting.sound(talker, listener).delays(adapted));
    };
    return {{"20% loss, 100 ms round trip: frames concealed",
             worseWay([&](int, int listener) { return playouts[listener].concealed(); }), "%", atMost(3)},
            {"Frames rebuilt from the next packet",
             worseWay([&](int, int listener) { return playouts[listener].rebuilt(); }), "%"},
            {"Mouth to ear", 1000 * worseWay(delay), "ms"}};
}

Figures videoUnderLoss() {
    Meeting meeting({.media = Video720p, .link = support::Conditions{.loss = 0.05, .delay = 50ms}});
    meeting.startSpeaking(50, Speech::Natural);
    meeting.comparePictures();
    meeting.connect();
    meeting.hold(5);
    const MachineMeter machine;
    const Span span = meeting.hold(30);

    const auto rate = [&](int from, int to) { return framesPerSecond(meeting.pictures(from, to), span); };
    // Corrupt pictures and differences are looked for in the whole call, its first 5 s included.
    // The rate and the freezes are those of the span.
    const auto corrupt = [&](int from, int to) { return countCorrupt(meeting.pictures(from, to)); };
    const auto freeze = [&](int from, int to) { return longestFreeze(meeting.pictures(from, to), span); };
    const auto height = [&](int from, int to) {
        const Pictures shown = meeting.pictures(from, to);
        // A party that was shown nothing counts as 0 lines, as there is no last picture to ask.
        return shown.empty() ? 0 : shown.back().height;
    };
    const auto difference = [&](int from, int to) {
        double largest = 0;
        // fmax passes over a NaN, so a picture whose difference is NaN leaves the largest one so
        // far as it is.
        for (const Picture& picture : meeting.pictures(from, to)) largest = std::fmax(largest, picture.difference);
        return largest;
    };
    return {{"5% loss, 100 ms round trip: pictures", weakerWay(rate), "fps", atLeast(25)},
            {"Corrupt pictures", worseWay(corrupt), "", atMost(0)},
            {"The largest mean difference from the camera's picture in a block", worseWay(difference), "of 255"},
            {"Longest freeze", 1000 * worseWay(freeze), "ms", atMost(500)},
            {"Size in the end", weakerWay(height), "lines"},
            machineFigure(machine)};
}

/// Lets the call go on until both are shown pictures of that height, or for `seconds`.
void holdUntilShown(Meeting& meeting, int height, double seconds) {
    // Pictures are awaited from this moment on. The loop looks about once a second and gives no
    // sign when the time is up, so the caller's own figures have to show what did not come.
    const double start = now();
    const auto wait = [&](int from, int to) { return waitForPicture(meeting.pictures(from, to), start, height); };
    while (std::isnan(worseWay(wait)) && now() < start + seconds) meeting.hold(1);
}

/// From the span's beginning until no picture is more than a second after the one before, to its end.
double waitForSteadyPictures(const Pictures& pictures, Span span) {
    constexpr double kLongestGap = 1;
    // Starts anew at a picture that comes more than a second after its predecessor. In a span from
    // 0 to 15 s, with pictures at 0.5 and 2 s and a steady flow from there, the gap of 1.5 s moves
    // it from 0.5 to 2, and the result is 2 s.
    double steadySince = NAN;
    double previous = span.from;
    for (const Picture& picture : within(pictures, span)) {
        // A picture taken before the span was still sent under the former conditions, and would
        // make the wait look shorter.
        if (picture.taken < span.from) continue;
        if (std::isnan(steadySince) || picture.shown - previous > kLongestGap) steadySince = picture.shown;
        previous = picture.shown;
    }
    // The end of the span is held to the same gap: a last picture at 13.5 of 15 s gives NaN, and
    // so does a span of more than a second without pictures.
    return span.to - previous > kLongestGap ? NAN : steadySince - span.from;
}

Figures narrowing() {
    /// About a syllable. A listener bridges less.
    constexpr double kBreakMs = 200;
    const support::Conditions wide{.delay = 10ms, .rateKbps = 2000};
    Meeting meeting({.media = Video720p, .link = wide});
    // Speech without pauses, so that a silence at the listener is a break and not a pause of the
    // talker.
    meeting.startSpeaking(100, Speech::WithoutPauses);
    meeting.connect();
    holdUntilShown(meeting, 720, 25);
    meeting.hold(3);
    const auto lastHeight = [&](int from, int to) {
        const Pictures shown = meeting.pictures(from, to);
        return shown.empty() ? 0 : shown.back().height;
    };
    // The size reached on the wide link, which may be below 720 if the 25 s ran out. It is the
    // goal after the widening.
    const int formerHeight = static_cast<int>(worseWay(lastHeight));

    meeting.setLink({.delay = wide.delay, .rateKbps = 300});
    const Span narrow = meeting.hold(15);
    meeting.setLink(wide);
    // Waits beyond the bound of 30 s, so that a return that is somewhat late still gets a number.
    holdUntilShown(meeting, formerHeight, 40);
    // The sound is judged only up to the beginning of this last second, which leaves time for what
    // was still on its way to arrive.
    const Span whole{narrow.from, meeting.hold(1).from};

    const auto silence = [&](int from, int to) { return meeting.sound(from, to).longestSilence(whole); };
    const auto steady = [&](int from, int to) { return waitForSteadyPictures(meeting.pictures(from, to), narrow); };
    const auto regrown = [&](int from, int to) {
        return waitForPicture(meeting.pictures(from, to), narrow.to, formerHeight);
    };
    return {
        {"2000 to 300 kbit/s and back: longest break in the sound", 1000 * worseWay(silence), "ms", atMost(kBreakMs)},
        {"Narrowing to steady pictures", worseWay(steady), "s", atMost(5)},
        {"Widening to the former size", worseWay(regrown), "s", atMost(30)},
        {"The former size", 1.0 * formerHeight, "lines"}};
}

Figures blackout() {
    Meeting meeting({.media = Video720p, .link = support::Conditions{}});
    meeting.startSpeaking(40, Speech::WithoutPauses);
    meeting.connect();
    meeting.hold(5);
    meeting.setLink({.blackout = true});
    // Taken before the link is restored, so the time that takes counts in both waits.
    const double end = meeting.hold(10).to;
    meeting.setLink({});
    // Twice the bound of 3 s, so that a late recovery can still be measured.
    meeting.hold(6);

    const auto sound = [&](int from, int to) { return meeting.sound(from, to).waitForSound(end); };
    const auto picture = [&](int from, int to) { return waitForPicture(meeting.pictures(from, to), end); };
    return {{"10 s without any packet: from its end to sound", worseWay(sound), "s", atMost(3)},
            {"From its end to a new picture", worseWay(picture), "s", atMost(3)}};
}

// The first argument is the name by which the command line asks for the scenario.
const Scenario kSpeechUnderLoss("lossy-speech", Table::BadLink, speechUnderLoss);
const Scenario kVideoUnderLoss("lossy-video", Table::BadLink, videoUnderLoss);
const Scenario kNarrowing("narrowing", Table::BadLink, narrowing);
const Scenario kBlackout("blackout", Table::BadLink, blackout);

}  // namespace
}  // namespace bench
