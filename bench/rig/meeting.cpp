/*
 * Stages a call between real parties and gathers what each was shown and heard. The constructor
 * seats the parties one by one, with devices and picture size set, before anyone calls.
 * `startSpeaking` begins the recording, and `hold` notes how far it has come at known times.
 * `sound` passes these notes on with the tracks, so that clock times can be found in them, while
 * `pictures` collects what a viewer has reported so far.
 */
#include "rig/meeting.h"

#include <stdexcept>

#include "rig/meters.h"

namespace bench {
namespace {

using e2e::Json;

// Seat 2 logs in as 11 + 2 = 13. The same sum finds a sender's pictures in `shown_`.
constexpr int64_t kFirstUid = 11;
constexpr int k720pBitsPerSecond = 2'000'000;
/// A party's events are read this often, so that his pipe never fills.
constexpr double kPollSeconds = 10;

Json largestPicture(Meeting::Media media) {
    return media == Meeting::Media::Video720p ? Json{{"width", 1280}, {"height", 720}}
                                              : Json{{"width", 640}, {"height", 360}};
}

// Hands the whole list entry back to the party, not just its id. Throws when the id is not listed
// or the selection is refused.
void select(e2e::Party& party, const std::string& kind, const std::string& id) {
    for (const Json& device : party.run("get" + kind + "List")) {
        if (device["id"] == id && party.run("select" + kind, device) == true) return;
    }
    throw std::runtime_error("cannot select " + id);
}

}  // namespace

Meeting::Meeting(const Plan& plan) : plan_(plan), studio_(plan.seats), shown_(plan.seats) {
    // The proxy has to exist before the seats are taken, since seat 0 receives it as he is made.
    // Without a link it stays null, and `setLink` must not be called.
    if (plan.link) {
        link_ = std::make_unique<support::Proxy>(server_.port());
        setLink(*plan.link);
    }
    for (int index = 0; index < plan.seats; ++index) seat(index);
}

void Meeting::seat(int index) {
    const std::vector<std::string> environment{"RAVOR_VIRTUAL_CAMERAS=" + cameraOf(index)};
    e2e::Party& party = *parties_.emplace_back(
        std::make_unique<e2e::Party>(server_, kFirstUid + index, environment, index == 0 ? link_.get() : nullptr));
    party.run("stopKeepingLog");
    // Read only here, so `cpuReading` has to be set before the meeting is made.
    if (cpuReading) party.run("readCpuAs", *cpuReading);
    party.run("setSpeakerOn");  // Devices are listed only while one is open.
    select(party, "Microphone", Studio::microphoneOf(index));
    select(party, "Speaker", Studio::speakerOf(index));
    party.run("releaseDevices");

    if (plan_.media != Media::Audio) party.run("setMaxVideoSize", largestPicture(plan_.media));
    if (plan_.media == Media::Video720p) party.run("setVideoMaxAvergeBitrate", k720pBitsPerSecond);
}

void Meeting::startSpeaking(double seconds, Speech speech) {
    // Both voices are made before the recording starts, so that the time this takes falls neither
    // into the recording nor between the two speakers.
    const support::Samples voices[] = {speechOf(0, seconds, speech), speechOf(1, seconds, speech)};
    studio_.startRecording();
    for (int index = 0; index < 2; ++index) studio_.speak(index, voices[index]);
}

void Meeting::connect() {
    const int media = plan_.media == Media::Audio ? e2e::kAudio : e2e::kVideo;
    std::vector<e2e::Party*> callees;
    for (int index = 1; index < seats(); ++index) callees.push_back(&(*this)[index]);
    if (callees.size() == 1)
        e2e::connect((*this)[0], *callees.front(), media);
    else
        e2e::connectAll((*this)[0], callees, media);
}

Span Meeting::hold(double seconds) {
    const double start = now();
    positions_[start] = studio_.position();
    // Sleeps in whole polls while more than one is left: 25 seconds clear the events after 10 and
    // 20, then sleep the last 5. Up to 10 seconds pass without clearing.
    while (now() + kPollSeconds < start + seconds) {
        sleepUntil(now() + kPollSeconds);
        for (const auto& party : parties_) party->clearEvents();
    }
    sleepUntil(start + seconds);
    positions_[now()] = studio_.position();
    return {start, now()};
}

void Meeting::comparePictures() {
    const Json size = largestPicture(plan_.media);
    for (int viewer = 0; viewer < seats(); ++viewer) {
        for (int sender = 0; sender < seats(); ++sender) {
            if (sender != viewer)
                (*this)[viewer].run("comparePicturesOf", kFirstUid + sender, cameraOf(sender), size["width"],
                                    size["height"]);
        }
    }
}

void Meeting::hangUp() {
    (*this)[0].run("hangup");
    for (const auto& party : parties_) party->await("onCallEnd");
}

Pictures Meeting::pictures(int sender, int viewer) {
    // A viewer reports the pictures of all his senders together. They are filed by sender's id, so
    // asking about one sender keeps the others' pictures for a later call.
    for (const Json& entry : (*this)[viewer].run("takePictures"))
        shown_[viewer][entry[0]].push_back(
            {entry[1], entry[2], entry[3], entry[4].is_null() ? NAN : entry[4].get<double>()});
    return shown_[viewer][kFirstUid + sender];
}

Sound Meeting::sound(int talker, int listener) const {
    // A copy gets the present moment as well, so that times since the last `hold` have a nearby
    // reference.
    auto positions = positions_;
    positions[now()] = studio_.position();
    return {positions, studio_.trackOf(talker).spoken, studio_.trackOf(listener).heard};
}

}  // namespace bench
