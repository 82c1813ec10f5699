// The audio engine on a scripted device, and the real device without an engine.

#include <SDL_audio.h>
#include <ravor/ffmpeg_native/ffmpegaudiodevice.h>

#include <stdexcept>

#include "audio/engine/party.h"
#include "ffmpeg_native/devconf.h"
#include "rig/meters.h"
#include "scenario.h"
#include "support/audioserver.h"

namespace bench {
namespace {

using support::Samples;

constexpr double kTickSeconds = 0.01;
constexpr double kSpeechSeconds = 10;

/// Everything from the microphone's callback to the transport, with somebody else's speech as the echo reference.
Figures sendingCost() {
    const Samples spoken = support::speech(kSpeechSeconds);
    Samples heard = support::speech(kSpeechSeconds, support::Voice::Second);
    Party party(1);
    party.start();

    size_t at = 0;
    const double seconds = cpuSecondsPerStep([&] {
        // Starts over when the speech is used up. Both recordings have to be equally long and a
        // whole number of ticks, or the last piece would reach past the end.
        at = (at + Party::kTick) % spoken.size();
        // The reference goes in before the microphone's tick, so that the canceller has it when it
        // needs it. The length is in bytes, two for a sample.
        party.engine->onRecvExternalPlaybackbuffer(reinterpret_cast<char*>(&heard[at]), 2 * Party::kTick);
        party.say(std::span(spoken).subspan(at, Party::kTick));
    });
    // A tick that takes 0.5 ms of CPU time for its 10 ms of audio gives 5%.
    return {
        {"Canceller, suppressor and encoder, of the audio's duration", 100 * seconds / kTickSeconds, "%", atMost(10)}};
}

// Encodes in advance, so that this work stays out of the timed pulls, and with a new party, so
// that no earlier audio affects the packets.
std::vector<Packet> packetsOf(const Samples& audio) {
    Party source(0);
    source.start();
    return source.say(audio);
}

/// The time of the pulls alone: what arrives for them is put in between.
double pullSeconds(const std::vector<Packet>& talk, const std::vector<Packet>& silence, int talkers, int silent) {
    Party listener(1);
    listener.start();
    std::vector<double> pulls;
    for (size_t tick = 0; tick < std::min(talk.size(), silence.size()); ++tick) {
        // Talkers all send the same packet in a tick, and so do the silent senders. The ids from
        // 100 on keep them apart for the listener.
        for (int sender = 0; sender < talkers + silent; ++sender)
            listener.receive((sender < talkers ? talk : silence)[tick], 100 + sender);
        const double start = now();
        listener.hardware.play(Party::kTick);
        pulls.push_back(now() - start);
    }
    // A pull is timed by the clock, so an interruption makes it longer. The median keeps a few
    // such pulls out of the result.
    return median(pulls);
}

Figures pullCost() {
    constexpr int kSilentSenders = 50;
    constexpr int kPlacesInMix = 5;
    const auto talk = packetsOf(support::speech(kSpeechSeconds));
    const auto silence = packetsOf(Samples(support::samplesIn(kSpeechSeconds)));
    const double alone = pullSeconds(talk, silence, 1, 0);
    const double full = pullSeconds(talk, silence, kPlacesInMix, 0);
    // `alone` already contains one talker, so the difference is due to the other four: 60 µs alone
    // and 180 µs with five make 30 µs a talker.
    const double perTalker = (full - alone) / (kPlacesInMix - 1);
    // `without` has to come from the same number of talkers with no silent sender. If 50 silent
    // ones add 75 µs, that is 1.5 µs each, or 5% of a talker's 30 µs.
    const auto percentPerSilent = [&](int talkers, double without) {
        return 100 * (pullSeconds(talk, silence, talkers, kSilentSenders) - without) / kSilentSenders / perTalker;
    };
    return {{"What a talker adds to a pull of 10 ms", 1e6 * perTalker, "µs"},
            {"What a silent sender adds, of that, beside five talkers", percentPerSilent(kPlacesInMix, full), "%",
             atMost(10)},
            {"The same beside one talker", percentPerSilent(1, alone), "%", atMost(10)}};
}

/// Stands between SDL and the device layer's callback, and is that layer's client too.
struct CallbackWatch : QRVAudioGraphDelegate {
    void onNewAudioRecordingData(LMAudioBuffer&) override {}
    void onAudioDeviceRestart() override {}
    // Notes where the buffer lies and reports it as filled, without writing to it. The address
    // lets run tell whether the layer handed on SDL's own block.
    unsigned onRequestAudioPlaybackData(LMAudioBuffer& buffer) override {
        filled = buffer.data.data();
        return static_cast<unsigned>(buffer.data.size());
    }

    // Counts allocations of the calling thread alone, so other threads do not disturb the figure.
    // An address other than the block's means that the layer had a buffer of its own filled and
    // has to copy it. `blocks` rises last, so whoever sees the hundredth block finds its
    // allocations and copies counted.
    void run(void* userdata, Uint8* block, int length) {
        const int64_t before = allocationsOnThisThread();
        callback(userdata, block, length);
        allocations += allocationsOnThisThread() - before;
        copies += filled != block;
        ++blocks;
    }

    SDL_AudioCallback callback = nullptr;
    const uint8_t* filled = nullptr;
    std::atomic<int64_t> blocks{0}, allocations{0}, copies{0};
};

// One object for the scenario and for the wrapper at the end, because SDL_OpenAudioDevice has no
// parameter through which the wrapper could be given it.
const auto watch = std::make_shared<CallbackWatch>();

Figures playbackCallback() {
    constexpr int kBlocks = 100;
    support::AudioServer server;
    server.addSpeaker({"speaker"});
    server.addMicrophone({"microphone"});
    const support::TempDir directory;
    set_dev_conf_dir(directory.string());
    const LMAudioDeviceCImpl table = getFFMpegLMAudioDeviceCImpl();
    setLMAudioDeviceCImpl(&table);

    const auto device = LMAudioDevice::init();
    // Set before the device starts, so that the first request for audio already finds its client.
    device->graphDelegate = watch;
    if (!device->Create(support::kSampleRate)) throw std::runtime_error("the sound device does not open");
    device->Start();
    const bool played = support::waitUntil([] { return watch->blocks >= kBlocks; });
    device->Stop();
    if (!played) throw std::runtime_error("the speaker asks for nothing");

    // More than 100 blocks may have been played by now, so the real number divides. It cannot be
    // 0, since a speaker that asks for nothing has led to the throw above.
    const auto perBlock = [](int64_t count) { return static_cast<double>(count) / static_cast<double>(watch->blocks); };
    return {{"Allocations of the device layer in an SDL callback", perBlock(watch->allocations), "", atMost(0)},
            {"Its copies of the block", perBlock(watch->copies), "", atMost(0)}};
}

const Scenario kSendingCost("audio-send", Table::Parts, sendingCost);
const Scenario kPullCost("audio-pull", Table::Parts, pullCost);
const Scenario kPlaybackCallback("audio-device", Table::Parts, playbackCallback);

}  // namespace
}  // namespace bench

// These names belong to the linker's --wrap option: calls of SDL_OpenAudioDevice go to the __wrap_
// function, and the __real_ name leads to SDL's own. C linkage keeps the names as the linker
// expects them.
extern "C" decltype(SDL_OpenAudioDevice) __real_SDL_OpenAudioDevice;

extern "C" SDL_AudioDeviceID __wrap_SDL_OpenAudioDevice(const char* name, int isCapture, const SDL_AudioSpec* wanted,
                                                        SDL_AudioSpec* granted, int allowedChanges) {
    // Changes a copy, as the caller's specification is const. The userdata in it stays, so the
    // layer's callback still gets its own pointer by way of run.
    SDL_AudioSpec watched = *wanted;
    // Stored before the device is opened, because SDL may call back as soon as it runs.
    bench::watch->callback = wanted->callback;
    // Only a lambda without captures converts to a C function pointer, so this one reaches the
    // watch by its global name.
    watched.callback = [](void* userdata, Uint8* block, int length) { bench::watch->run(userdata, block, length); };
    return __real_SDL_OpenAudioDevice(name, isCapture, &watched, granted, allowedChanges);
}
