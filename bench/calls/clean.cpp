// Calls on a clean link: delay, rate, CPU and memory.

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "rig/bare.h"
#include "rig/meeting.h"
#include "rig/meters.h"
#include "scenario.h"

namespace bench {
namespace {

using enum Meeting::Media;

/// The jitter buffer shrinks by a packet every few seconds, and the bit rate has to rise.
constexpr double kSettlingSeconds = 20;
/// One packet from the microphone: the delay moves by that much as the clocks of its stages pass one another.
constexpr double kGrowthToleranceMs = 20;

/// Shares of one core.
struct Costs {
    // The clock times at which the bare work began and ended. The callers take delays and pictures
    // from this same span.
    Span span;
    Figure machine;
    double party;  ///< The dearer of the two.
    // Measured over the same span as the parties, so that costFigures can divide one by the other.
    double bare;
};

/// Does the bare work while the call goes on, at the call's pace. Work that wakes a hundred times a second runs on
/// cold caches, and would look cheaper than any call can have it if it ran back to back.
Costs measureBeside(Meeting& meeting, double seconds, BareAudio& audio, BareVideo* video = nullptr) {
    // The meters are made right before the loop and read right after it, so that the parties and
    // the bare work are compared over the same stretch of time.
    const CpuMeter first(meeting.pidOf(0)), second(meeting.pidOf(1)), bare;
    const MachineMeter machine;
    const double start = now();
    int frames = 0;
    // A step is due at a multiple of the step length after `start`, not one length after the step
    // before it, so a late step does not push back those that follow.
    for (double elapsed = 0; elapsed < seconds; elapsed += BareAudio::kStepSeconds) {
        sleepUntil(start + elapsed);
        audio.step();
        // Catches up with the pictures due by now. At 30 a second and steps of 10 ms, none is due
        // at 0, the first is made at 0.01 s and the second at 0.04 s, where 1.2 exceeds the 1
        // already made.
        for (; video && frames < elapsed * kFramesPerSecond; ++frames) video->step();
    }
    // Braces are evaluated from left to right, so the span ends before the meters are read.
    return {{start, now()}, machineFigure(machine), std::max(first.cores(), second.cores()), bare.cores()};
}

// `backToBack` is a share of a core like the two costs. A party at 0.3 of a core over bare work at
// 0.2 gives 1.5 times. Only this first ratio is held to `bound`; the other two figures are there
// to compare.
Figures costFigures(const Costs& costs, const std::string& bareWork, double bound, double backToBack) {
    return {{"CPU of a party, over " + bareWork, costs.party / costs.bare, "times", atMost(bound)},
            {"The same, when the bare work runs back to back", costs.party / backToBack, "times"},
            {"CPU of a party", 100 * costs.party, "% of a core"}};
}

double residentOfLarger(Meeting& meeting) {
    return std::max(residentMiB(meeting.pidOf(0)), residentMiB(meeting.pidOf(1)));
}

// For calls of two. Growth is the median delay in the last third of the span less that in the
// first: in 36 s, the last 12 s against the first 12 s, so 118 ms after 110 ms is a growth of 8
// ms. With medians, a few odd delays do not pass for growth.
Figures soundDelayFigures(const Meeting& meeting, Span span) {
    // Indexed by the talker's seat. With two seats the listener is the other one, which is why the
    // lambdas below ignore it.
    const Sound ways[] = {meeting.sound(0, 1), meeting.sound(1, 0)};
    const auto delayMs = [&](int talker, Span part) { return 1000 * median(ways[talker].delays(part)); };
    const double third = span.length() / 3;
    const auto growthMs = [&](int talker, int) {
        return delayMs(talker, {span.to - third, span.to}) - delayMs(talker, {span.from, span.from + third});
    };
    return {{"Mouth to ear", worseWay([&](int talker, int) { return delayMs(talker, span); }), "ms", atMost(130)},
            {"Its growth over " + std::to_string(std::lround(span.length())) + " s", worseWay(growthMs), "ms",
             atMost(kGrowthToleranceMs)}};
}

// Takes the first list by value, so a chain of sums goes on appending to one list and leaves a
// named operand unchanged.
Figures operator+(Figures first, const Figures& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

/// Mouth to ear and the cost of a party are those of a call whose canceller and suppressor are at work.
void requireFilters(Meeting& meeting) {
    // A throw here makes the scenario one that could not be measured, instead of giving the
    // figures of a cheaper call.
    for (int seat = 0; seat < meeting.seats(); ++seat) {
        const e2e::Json filters = meeting[seat].run("getDefaultAudioFilterConfig");
        if (filters["aecOn"] == 0 || filters["denoiseLevel"] <= 0)
            throw std::runtime_error("a party's echo canceller or noise suppressor is off");
    }
}

Figures audioCall() {
    constexpr double kSeconds = 36;
    Meeting meeting({});
    requireFilters(meeting);
    // The speech lasts for the settling, the measurement and 15 s to spare, 71 s in all, so that
    // it does not run out while connecting takes its time.
    meeting.startSpeaking(kSettlingSeconds + kSeconds + 15, Speech::Natural);
    meeting.connect();
    const Span settling = meeting.hold(kSettlingSeconds / 2);
    // Set up with the quality that the party reports ten seconds into the call, and before the
    // measured span, so that its construction is not part of the costs.
    BareAudio audio(meeting[0].run("getAudioQuality"));
    meeting.hold(kSettlingSeconds / 2);

    const Costs costs = measureBeside(meeting, kSeconds, audio);
    // Runs after the measured span, where its load cannot disturb the delays. The CPU time of a
    // step over the step's length is a share of a core: 1 ms for 10 ms is 0.1.
    const double backToBack = cpuSecondsPerStep([&] { audio.step(); }, 0.3) / BareAudio::kStepSeconds;
    // Looks at seconds 1 to 8 of the settling, to show the delay from which the call starts. It
    // has no bound, unlike the delay of the settled call.
    const auto firstDelay = [&](int talker, int listener) {
        return median(meeting.sound(talker, listener).delays({settling.from + 1, settling.from + 8}));
    };
    return soundDelayFigures(meeting, costs.span) +
           Figures{{"Mouth to ear in the first seconds", 1000 * worseWay(firstDelay), "ms"}, costs.machine} +
           costFigures(costs, "bare canceller, suppressor and Opus", 2, backToBack) +
           Figures{{"Resident memory of a party", residentOfLarger(meeting), "MiB", atMost(100)}};
}

Figures longCall() {
    constexpr double kSeconds = 600;
    Meeting meeting({});
    meeting.startSpeaking(kSettlingSeconds + kSeconds + 15, Speech::Natural);
    meeting.connect();
    meeting.hold(kSettlingSeconds);
    const Span span = meeting.hold(kSeconds);
    // The growth compares the first and the last 200 s here. The parts below show when it came
    // about.
    Figures figures = soundDelayFigures(meeting, span);
    // Where it grows: steadily, as a clock drifts, or in a step, after a stall that a buffer kept.
    constexpr double kPart = 100;
    const Sound ways[] = {meeting.sound(0, 1), meeting.sound(1, 0)};
    // Gives six parts. The extra second in the condition keeps the last one when the span comes
    // out slightly short of 600 s, while a seventh would have to end at 700 s and is not begun.
    for (double from = span.from; from + kPart <= span.to + 1; from += kPart) {
        const auto delayMs = [&](int talker, int) { return 1000 * median(ways[talker].delays({from, from + kPart})); };
        figures.push_back({"In the " + std::to_string(std::lround((from - span.from) / kPart) + 1) + ". 100 s",
                           worseWay(delayMs), "ms"});
    }
    return figures;
}

Figures pictureFigures(Meeting& meeting, Span span) {
    const auto shown = [&](int sender, int viewer) { return within(meeting.pictures(sender, viewer), span); };
    // Makes a function of the two seats for the wanted quantile. `share` is captured by value,
    // because the inner lambda is called after the outer one has returned.
    const auto delayMs = [&](double share) {
        return [&, share](int sender, int viewer) { return 1000 * quantile(delaysOf(shown(sender, viewer)), share); };
    };
    // Pictures of another height are dropped before counting, so a stream that falls back to a
    // smaller size shows a low rate even if it runs smoothly.
    const auto rate = [&](int sender, int viewer) {
        Pictures full = shown(sender, viewer);
        std::erase_if(full, [](const Picture& picture) { return picture.height != k720p.height; });
        return framesPerSecond(full, span);
    };
    // Positive when the sound comes first: pictures at 200 ms and sound at 110 ms give 90.
    const auto leadMs = [&](int sender, int viewer) {
        return delayMs(0.5)(sender, viewer) - 1000 * median(meeting.sound(sender, viewer).delays(span));
    };
    // The last two figures share the leads. If they are 60 and -20 ms in the two directions, the
    // sound is 60 ms ahead in one and 20 ms behind in the other; where no direction leans that
    // way, the figure is 0. As 0.0 is the second argument, std::max passes a NaN on instead of
    // turning it into 0.
    return {{"Camera to remote callback", worseWay(delayMs(0.5)), "ms", atMost(240)},
            {"The same, 95th percentile", worseWay(delayMs(0.95)), "ms"},
            {"Pictures of 1280x720", weakerWay(rate), "fps", atLeast(29)},
            {"Sound ahead of picture", std::max(worseWay(leadMs), 0.0), "ms", atMost(150)},
            {"Sound behind picture", std::max(-weakerWay(leadMs), 0.0), "ms", atMost(185)}};
}

Figures videoCall() {
    constexpr double kSeconds = 20;
    Meeting meeting({.media = Video720p});
    meeting.startSpeaking(kSettlingSeconds + kSeconds + 15, Speech::Natural);
    meeting.connect();
    const Span settling = meeting.hold(kSettlingSeconds / 2);
    BareAudio audio(meeting[0].run("getAudioQuality"));
    // Takes the camera of seat 0 and that party's own answer for the bit rate, so that the bare
    // work resembles what the party does.
    BareVideo video(Meeting::cameraOf(0), meeting[0].run("getVideoAverageBitrate"));
    meeting.hold(kSettlingSeconds / 2);

    const Costs costs = measureBeside(meeting, kSeconds, audio, &video);
    const double memory = residentOfLarger(meeting);
    // Both terms are shares of a core: a step of audio is divided by its length, a step of video
    // multiplied by the steps in a second. At 30 a second, 10 ms for a picture make 0.3.
    const double backToBack = cpuSecondsPerStep([&] { audio.step(); }, 0.3) / BareAudio::kStepSeconds +
                              cpuSecondsPerStep([&] { video.step(); }) * kFramesPerSecond;
    // Counts from the beginning of the settling, right after connect has returned. Smaller
    // pictures on the way up do not end the wait.
    const auto rise = [&](int sender, int viewer) {
        return waitForPicture(meeting.pictures(sender, viewer), settling.from, k720p.height);
    };
    return pictureFigures(meeting, costs.span) +
           Figures{{"Connected to first 720p picture", worseWay(rise), "s"}, costs.machine} +
           costFigures(costs, "bare FFmpeg and the bare audio work", 1.3, backToBack) +
           Figures{{"Resident memory of a party", memory, "MiB", atMost(250)}};
}

/// Each call is between new processes, which have opened no device and probed no encoder yet.
Figures firstPicture() {
    constexpr int kCalls = 3;
    constexpr double kRingSeconds = 1;
    std::vector<double> waits;
    for (int call = 0; call < kCalls; ++call) {
        Meeting meeting({.media = Video720p});
        // Goes through the call step by step instead of using connect, since the moment of
        // accepting has to be known. Seat 1 must have the invitation before it can accept.
        meeting[0].run("callOneOne", meeting[1].uid, e2e::kVideo);
        meeting[1].await("onReceiveInvite");
        meeting.hold(kRingSeconds);
        // Taken before the command is given, so that the time the command needs is part of the
        // wait.
        const double accepted = now();
        meeting[1].run("accept");
        meeting.hold(3);
        waits.push_back(
            worseWay([&](int from, int to) { return waitForPicture(meeting.pictures(from, to), accepted); }));
    }
    // A NaN, from a call without a picture, has to be looked for separately. It compares false
    // with any number, so the maximum of 0.5 and NaN may come out as 0.5 and hide that call.
    const bool cameAlways = std::ranges::none_of(waits, [](double wait) { return std::isnan(wait); });
    return {{"Accept to first remote picture, worst of 3 calls", cameAlways ? std::ranges::max(waits) : NAN, "s",
             atMost(1)}};
}

struct Group {
    // Both minima start at infinity, so that the first value found replaces it.
    double slowestStream = INFINITY;
    double lowestPicture = INFINITY;
    double cores = 0;  ///< Of the mean party.
    double machineBusy = 0;
};

Group measureGroup(int seats) {
    Meeting meeting({.media = Video360p, .seats = seats});
    meeting.startSpeaking(45, Speech::Natural);
    meeting.connect();
    meeting.hold(8);

    std::vector<CpuMeter> meters;
    meters.reserve(seats);
    for (int seat = 0; seat < seats; ++seat) meters.emplace_back(meeting.pidOf(seat));
    const MachineMeter machine;
    const Span span = meeting.hold(10);
    // The meters are read before the pictures are gone through, so that the evaluation in this
    // process does not count as load of the call.
    Group group{.machineBusy = machine.busyPercent()};
    for (const CpuMeter& meter : meters) group.cores += meter.cores() / seats;

    // Goes over ordered pairs, since A seen by B and B seen by A are different streams: 2 with two
    // seats, 72 with nine.
    for (int viewer = 0; viewer < seats; ++viewer) {
        for (int sender = 0; sender < seats; ++sender) {
            if (sender == viewer) continue;
            const Pictures shown = within(meeting.pictures(sender, viewer), span);
            group.slowestStream = std::min(group.slowestStream, framesPerSecond(shown, span));
            for (const Picture& picture : shown)
                group.lowestPicture = std::min(group.lowestPicture, 1.0 * picture.height);
        }
    }
    return group;
}

Figures groupCalls() {
    Figures figures;
    // Two has to stay the first group, because the bound of the larger ones rests on it: CPU may
    // grow in proportion to the seats, but not faster. If a party of two takes 0.3 of a core, that
    // is 0.15 a seat, and a party of nine may take 135%.
    double coresPerSeatOfTwo = 0;
    for (const int seats : {2, 4, 9}) {
        const auto [slowestStream, lowestPicture, cores, machineBusy] = measureGroup(seats);
        const std::string call = std::to_string(seats) + " parties: ";
        figures.push_back({call + "the slowest stream", slowestStream, "fps", atLeast(29)});
        figures.push_back({call + "the smallest picture", lowestPicture, "lines", atLeast(360)});
        if (seats == 2) coresPerSeatOfTwo = cores / 2;
        figures.push_back({call + "CPU of a party", 100 * cores, "% of a core",
                           seats == 2 ? Reach{} : atMost(100 * coresPerSeatOfTwo * seats)});
        figures.push_back({call + "the machine's processors busy", machineBusy, "%"});
    }
    return figures;
}

/// The queues reach their bounds within the first seconds of the stall.
Figures stalledHost() {
    Meeting meeting({.media = Video720p});
    meeting.connect();
    meeting.hold(8);
    const double before = residentMiB(meeting.pidOf(1));
    // The block outlasts the two holds of 4 and 8 s, so the last reading still falls within it.
    meeting[1].run("blockMainQueue", 13);
    meeting.hold(4);
    const double early = residentMiB(meeting.pidOf(1));
    meeting.hold(8);
    // Only the later gain has a bound: the queues may fill, but must then stop growing. Readings
    // of 200, 260 and 261 MiB give 60 and 1, which passes.
    return {{"Memory gained in the first 4 s of a blocked main queue, 720p", early - before, "MiB"},
            {"And in the next 8 s", residentMiB(meeting.pidOf(1)) - early, "MiB", atMost(2)}};
}

// The constructor puts a copy into Scenario::all(), so defining an object is enough to register
// it. The stable sort in main keeps the order of these lines within their table.
const Scenario kAudio("audio", Table::CleanLink, audioCall);
const Scenario kLongCall("long-call", Table::CleanLink, longCall, Scenario::OnRequest);
const Scenario kVideo("video", Table::CleanLink, videoCall);
const Scenario kFirstPicture("first-picture", Table::CleanLink, firstPicture);
const Scenario kGroups("groups", Table::CleanLink, groupCalls);
const Scenario kStalledHost("stalled-host", Table::CleanLink, stalledHost);

}  // namespace
}  // namespace bench
