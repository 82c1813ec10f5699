/*
 * Puts a C++ device object over a table of C functions that do the real work. The constructor has
 * the table make a handle and stores the table and three callbacks in it; later calls go down
 * through the table, mostly with that handle. Audio comes back through the callbacks, which find
 * the device by its owner pointer and pass the block to its current graph delegate. Device
 * identities cross as C records, whose texts are freed on this side.
 */
#include <ravor/audio/lmaudiodevice.h>
#include <vuder/log.h>
#include <vuder/nlock.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "audio/deviceidrecord.h"

namespace {

// Devices made without a table of their own keep a pointer to this one, not a copy.
LMAudioDeviceCImpl installedTable{};

// One lock for all devices, so only one at a time is opened under it. It is never deleted and so
// outlives static destruction.
std::recursive_mutex& createLock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

// `restart` and `sendAudioPlaybackData` are missing from the test because they are optional; their
// callers check them for null.
bool isComplete(const LMAudioDeviceCImpl& table) {
    return table.create_device && table.create_device_2 && table.create && table.destroy && table.isStarted &&
           table.start && table.stop && table.getMicrophone && table.getMicrophoneList && table.setMicrophone &&
           table.getMicrophoneVolume && table.setMicrophoneVolume && table.getSpeaker && table.getSpeakerList &&
           table.getSpeakerList2 && table.setSpeaker && table.getSpeakerVolume && table.setSpeakerVolume &&
           table.updateDeviceInfoList;
}

// Returns an owning reference, so the delegate lives until the callback is done even if it is
// replaced meanwhile.
std::shared_ptr<QRVAudioGraphDelegate> delegateOf(void* owner) {
    return owner ? static_cast<LMAudioDevice*>(owner)->graphDelegate.load() : nullptr;
}

LMAudioBuffer wrap(LMAudioBufferC block) {
    // A negative size counts as empty; converted to `size_t` as it is, it would become a huge
    // length.
    const auto size = static_cast<size_t>(std::max(block.size, 0));
    return {.channels = block.channels, .data = shared_const_buffer::view(const_cast<char*>(block.data), size)};
}

void onRecorded(void* owner, LMAudioBufferC block) {
    LMAudioBuffer buffer = wrap(block);
    if (const auto delegate = delegateOf(owner)) delegate->onNewAudioRecordingData(buffer);
}

unsigned onPlaybackRequest(void* owner, LMAudioBufferC block) {
    LMAudioBuffer buffer = wrap(block);
    const auto delegate = delegateOf(owner);
    return delegate ? delegate->onRequestAudioPlaybackData(buffer) : 0;
}

void onRestart(void* owner) {
    if (const auto delegate = delegateOf(owner)) delegate->onAudioDeviceRestart();
}

// The texts are copied out before they are freed. They must come from `new[]`, as `clearRecord`
// deletes them that way.
QRVDeviceId takeRecord(LMDeviceIdC& record) {
    QRVDeviceId identity = readRecord(record);
    clearRecord(record);
    return identity;
}

QRVDeviceId fetchSelected(void (*entry)(LMDeviceIdC*)) {
    // Zeroed, so an implementation that leaves the record alone, as the no-op one does, yields an
    // identity with empty texts.
    LMDeviceIdC record{};
    entry(&record);
    return takeRecord(record);
}

// The implementation hands over a `new[]` array, which is deleted here once the texts of its
// entries are freed. A null list gives an empty result, whatever the count says.
std::vector<QRVDeviceId> fetchList(void (*entry)(LMDeviceIdC**, int*)) {
    LMDeviceIdC* list = nullptr;
    int count = 0;
    entry(&list, &count);
    const std::unique_ptr<LMDeviceIdC[]> records(list);

    std::vector<QRVDeviceId> identities;
    for (int i = 0; records && i < count; ++i) identities.push_back(takeRecord(records[i]));
    return identities;
}

// The texts last only for the call, so an implementation must copy what it wants to keep.
void select(void (*entry)(const LMDeviceIdC*), const QRVDeviceId& identity) {
    LMDeviceIdC record{};
    writeRecord(record, identity);
    entry(&record);
    clearRecord(record);
}

}  // namespace

// `table` must not be null. An incomplete one is refused, and the installed one stays in place.
bool setLMAudioDeviceCImpl(const LMAudioDeviceCImpl* table) {
    if (!isComplete(*table)) return false;
    // Each facade installs the same table, possibly while the devices of an earlier one are reading it.
    if (std::memcmp(&installedTable, table, sizeof installedTable) != 0) installedTable = *table;
    return true;
}

std::shared_ptr<LMAudioDevice> LMAudioDevice::init() {
    // Runs once, even when several threads make the first device together, and falls back to the
    // no-op table only if none was installed before.
    [[maybe_unused]] static const bool hasTable = installedTable.create || setLMAudioDeviceCImpl(getNoopImpl());
    std::shared_ptr<LMAudioDevice> device(new LMAudioDevice(&installedTable));
    QRV_TRACE("ctor lmdevice");
    return device;
}

// A table passed here is used in place and without the completeness test, so it must be complete
// and outlive the device.
std::shared_ptr<LMAudioDevice> LMAudioDevice::init(void* table) {
    if (!table) return init();
    return std::shared_ptr<LMAudioDevice>(new LMAudioDevice(static_cast<const LMAudioDeviceCImpl*>(table)));
}

LMAudioDevice::LMAudioDevice(const LMAudioDeviceCImpl* table) : handle_(table->create()) {
    // When a constructor throws, the destructor does not run, so `destroy` is not called with this
    // null handle.
    if (!handle_) throw std::runtime_error("the audio device implementation could not make a device");
    // Written only here: a later `Create` may find the device's threads reading them.
    handle_->cimpl = table;
    handle_->recordCallback = onRecorded;
    handle_->playbackCallback = onPlaybackRequest;
    handle_->restartCallback = onRestart;
}

LMAudioDevice::~LMAudioDevice() {
    QRV_TRACE("dtor lmdevice");
    table().destroy(handle_);
}

bool LMAudioDevice::Create(int rate) {
    // An open device keeps its rate: after `Create(48000)`, a second `Create(48000)` succeeds,
    // while `Create(44100)` answers false and changes nothing.
    if (created_) return rate == sampleRate;
    NLock lock(createLock());
    // Asked again, because another thread may have opened the device while this one waited for the
    // lock.
    if (created_) return rate == sampleRate;
    if (!table().create_device(handle_, rate)) return false;
    sampleRate = rate;
    created_ = true;
    return true;
}

// Leaves `created_` alone, so each call goes to the implementation again.
bool LMAudioDevice::Create(bool input, const std::string& deviceName, int rate) {
    if (!table().create_device_2(handle_, rate, input, deviceName.c_str())) return false;
    sampleRate = rate;
    return true;
}

void LMAudioDevice::Start() {
    // `this` is the owner that the callbacks cast back to `LMAudioDevice`. It is a plain pointer
    // and does not keep the device alive.
    table().start(handle_, this);
}

void LMAudioDevice::Stop() {
    table().stop(handle_);
}

int LMAudioDevice::isRunning() const {
    return table().isStarted(handle_) ? 1 : 0;
}

// Does nothing, since the handle lives until the destructor.
void LMAudioDevice::Destroy() {}

void LMAudioDevice::restart() {
    if (table().restart) table().restart(handle_, this);
}

QRVDeviceId LMAudioDevice::getMicrophone() {
    return fetchSelected(table().getMicrophone);
}

std::vector<QRVDeviceId> LMAudioDevice::getMicrophoneList() {
    return fetchList(table().getMicrophoneList);
}

void LMAudioDevice::setMicrophone(const QRVDeviceId& microphone) {
    // The choice is made without a handle, so it is the restart that lets this device take it up.
    select(table().setMicrophone, microphone);
    QRV_TRACE("prepare restarting audiodevice by set microphone");
    restart();
}

int LMAudioDevice::getMicrophoneVolume() const {
    return table().getMicrophoneVolume();
}

void LMAudioDevice::setMicrophoneVolume(int volume) {
    table().setMicrophoneVolume(handle_, volume);
}

QRVDeviceId LMAudioDevice::getSpeaker() {
    return fetchSelected(table().getSpeaker);
}

std::vector<QRVDeviceId> LMAudioDevice::getSpeakerList() {
    return fetchList(table().getSpeakerList);
}

void LMAudioDevice::setSpeaker(const QRVDeviceId& speaker) {
    select(table().setSpeaker, speaker);
    // Choosing a speaker ends the default state, even if the chosen one is the system's default.
    defaultSpeaker_ = false;
    QRV_TRACE("prepare restarting audiodevice by set speaker");
    restart();
}

int LMAudioDevice::getSpeakerVolume() const {
    return table().getSpeakerVolume();
}

void LMAudioDevice::setSpeakerVolume(int volume) {
    table().setSpeakerVolume(handle_, volume);
}

void LMAudioDevice::updateDeviceInfo() {
    table().updateDeviceInfoList();
}

bool LMAudioDevice::isDefaultSpeaker() const {
    return defaultSpeaker_;
}

void LMAudioDevice::setDefaultSpeaker() {
    defaultSpeaker_ = true;
}

AudioDevicePlaybackDataRequestMode LMAudioDevice::getPlaybackDataMode() {
    return handle_->playbackDataRequestMode;
}

bool LMAudioDevice::sendAudioPlaybackDataToDevice(LMAudioBuffer& buffer) {
    const LMAudioBufferC block{buffer.channels, static_cast<int>(buffer.data.size()),
                               reinterpret_cast<const char*>(buffer.data.data())};
    // Also false when the implementation has no entry for pushed audio.
    return table().sendAudioPlaybackData && table().sendAudioPlaybackData(handle_, block);
}

float LMAudioDevice::GetCPULoad() {
    return -1.0F;
}

float LMAudioDevice::GetMaxCPULoad() {
    return -1.0F;
}
