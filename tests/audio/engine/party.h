#pragma once

#include <ravor/audio/lmaudiodevice.h>
#include <ravor/audio/qrvaudioengine.h>

#include <functional>
#include <shared_mutex>

#include "support/scriptedsession.h"
#include "support/speech.h"

/// The hardware behind a scripted device table: the test decides when it records and when it plays.
/// Like a real one, it calls back only while it is started, and stopping it waits for the callbacks under way.
class ScriptedHardware {
public:
    /// Devices that are made with the table on this thread from now on belong to this hardware.
    void* table();

    void record(support::SampleSpan audio);
    /// What nobody fills stays at a value other than silence.
    support::Samples play(size_t samples);
    void restart();

    std::function<bool(int rate)> onOpen = [](int) { return true; };
    std::function<void()> onStop = [] {};

private:
    struct Handle;

    std::shared_mutex mutex;
    LMAudioDeviceC* started = nullptr;
    void* owner = nullptr;
};

struct Packet {
    shared_const_buffer payload;
    shared_const_buffer context;
    short seqid;
};

/// One member of a call: an engine on scripted hardware and a scripted transport.
struct Party {
    /// The samples of one step of the tests' time, 10 ms.
    static constexpr size_t kTick = 480;

    explicit Party(int64_t uid);
    ~Party();

    bool prepare();
    void start();
    /// The packets that speaking this makes the engine send.
    std::vector<Packet> say(support::SampleSpan audio);
    void receive(const Packet& packet, int64_t from);
    /// Plays one tick and adds it to `heard`.
    void listen();

    ScriptedHardware hardware;
    const std::shared_ptr<support::ScriptedSession> transport;
    const std::shared_ptr<QRVAudioEngine> engine = QRVAudioEngine::init();
    support::Samples heard;

private:
    std::vector<Packet> sent;
};

/// The 10 ms packets of a steady tone, without the silence with which a call begins.
std::vector<Packet> tonePackets(double seconds, double hertz, double amplitude = 8000);

QRVParticipants members(std::initializer_list<int64_t> uids);
