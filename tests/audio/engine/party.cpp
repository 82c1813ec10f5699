/*
 * Runs an audio engine without hardware or network. A device table routes the engine's device
 * calls to a ScriptedHardware, and the test then drives the recording and playback callbacks by
 * hand. Samples given to record() leave through the transport as packets in `sent`; packets given
 * to receive() are heard through play(). The table has to be installed on the thread that creates
 * the device, since a thread-local pointer ties the two together.
 */
#include "party.h"

#include <mutex>

using namespace support;

namespace {

thread_local ScriptedHardware* hardwareForNewDevices = nullptr;

// The buffer points at the caller's samples, so playback writes straight into that block. Its size
// is in bytes: 480 samples give 960.
LMAudioBufferC bufferOf(SampleSpan audio) {
    return {1, static_cast<int>(audio.size_bytes()), reinterpret_cast<const char*>(audio.data())};
}

}  // namespace

struct ScriptedHardware::Handle : LMAudioDeviceC {
    static ScriptedHardware& hardwareOf(LMAudioDeviceC* device) { return *static_cast<Handle*>(device)->hardware; }

    ScriptedHardware* hardware = hardwareForNewDevices;
};

void* ScriptedHardware::table() {
    // One table serves every ScriptedHardware, because its captureless entries find theirs through
    // the device. Entries that are not replaced stay no-ops.
    static LMAudioDeviceCImpl scripted = [] {
        LMAudioDeviceCImpl entries = *getNoopImpl();
        entries.create = []() -> LMAudioDeviceC* { return new Handle{}; };
        entries.destroy = [](LMAudioDeviceC* device) { delete static_cast<Handle*>(device); };
        entries.create_device = [](LMAudioDeviceC* device, int rate) {
            return Handle::hardwareOf(device).onOpen(rate);
        };
        entries.start = [](LMAudioDeviceC* device, void* newOwner) {
            ScriptedHardware& hardware = Handle::hardwareOf(device);
            std::lock_guard lock(hardware.mutex);
            hardware.started = device;
            hardware.owner = newOwner;
        };
        entries.stop = [](LMAudioDeviceC* device) {
            ScriptedHardware& hardware = Handle::hardwareOf(device);
            // The hook runs before the lock is taken, so it may still record or play; under the
            // lock such a call would block its own thread.
            hardware.onStop();
            std::lock_guard lock(hardware.mutex);
            hardware.started = nullptr;
        };
        return entries;
    }();
    hardwareForNewDevices = this;
    return &scripted;
}

void ScriptedHardware::record(SampleSpan audio) {
    std::shared_lock lock(mutex);
    if (started) started->recordCallback(owner, bufferOf(audio));
}

Samples ScriptedHardware::play(size_t samples) {
    Samples block(samples, 0x5555);
    std::shared_lock lock(mutex);
    if (started) started->playbackCallback(owner, bufferOf(block));
    return block;
}

void ScriptedHardware::restart() {
    std::shared_lock lock(mutex);
    if (started) started->restartCallback(owner);
}

Party::Party(int64_t uid) : transport(std::make_shared<ScriptedSession>(uid)) {
    transport->figures.suggestedAudioBitrate = 120;
    transport->onAudio = [this](auto payload, auto context, short seqid) { sent.push_back({payload, context, seqid}); };
}

Party::~Party() {
    // The engine stops while `sent` still exists: that member is declared last and so destroyed
    // first, yet onAudio writes to it.
    engine->Stop();
    engine->CloseAudioSession();
    transport->close();
}

bool Party::prepare() {
    engine->setLMAudioDeviceCImpl(hardware.table());
    return engine->PrepareAudioSession();
}

void Party::start() {
    engine->setLMAudioDeviceCImpl(hardware.table());
    engine->setTransportSession(transport);
    engine->Start();
}

std::vector<Packet> Party::say(SampleSpan audio) {
    // The last step may be short: 1000 samples go in as 480, 480 and 40.
    for (size_t at = 0; at < audio.size(); at += kTick)
        hardware.record(audio.subspan(at, std::min(kTick, audio.size() - at)));
    return std::exchange(sent, {});
}

void Party::receive(const Packet& packet, int64_t from) {
    if (const auto delegate = transport->audioDelegate.load())
        delegate->didReceiveAudioData(transport, packet.payload, packet.context, packet.seqid, from);
}

void Party::listen() {
    const Samples block = hardware.play(kTick);
    heard.insert(heard.end(), block.begin(), block.end());
}

std::vector<Packet> tonePackets(double seconds, double hertz, double amplitude) {
    Party source(0);
    source.engine->setDenoiseLevel(-1);  // A steady tone is noise to the suppressor.
    source.start();
    // Uses up the half second that a send session blanks; the packets of it are thrown away.
    source.say(Samples(samplesIn(0.5)));
    return source.say(tone(seconds, hertz, amplitude));
}

QRVParticipants members(std::initializer_list<int64_t> uids) {
    QRVParticipantMap map;
    // The size is read before the insertion, so {7, 9} becomes 7:0 and 9:1.
    for (const int64_t uid : uids) map.emplace(uid, static_cast<int>(map.size()));
    return std::make_shared<const QRVParticipantMap>(std::move(map));
}
