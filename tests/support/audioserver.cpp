/*
 * Runs a private PulseAudio daemon in a temporary directory and drives it with command-line
 * clients: `pactl` loads and unloads the modules that act as devices, and `pacat` plays and
 * records raw samples through files. A speaker is a null sink, recorded from its monitor; a
 * microphone is a source remapped from the monitor of a sink. Constructing a server starts the
 * daemon and points this process at it, after which devices can be added. Module numbers are kept
 * by device id, so that unplugging a device unloads all that belongs to it.
 */
#include "support/audioserver.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <ranges>
#include <stdexcept>
#include <utility>

#include "support/wait.h"

namespace support {
namespace {

/// Small, so that the fixture adds little to a measured delay, and large enough for a busy machine.
constexpr char kRecordLatency[] = "--latency-msec=20";
constexpr char kPlayLatency[] = "--latency-msec=200";

std::string descriptionOf(const AudioDeviceSpec& spec) {
    // The single quotes are for the module's argument parser and the double ones for the property
    // list inside, so a name may contain spaces. The id `desk` without a name gives
    // 'device.description="desk"'.
    return "'device.description=\"" + (spec.name.empty() ? spec.id : spec.name) + "\"'";
}

std::vector<std::string> monoStream(const std::string& direction, const std::string& latency, const std::string& device,
                                    const std::filesystem::path& file) {
    // The last argument is the file that `pacat` reads when playing and writes when recording. Its
    // format matches `int16_t` samples on a little-endian machine.
    return {"pacat",
            direction,
            "--raw",
            "--format=s16le",
            "--rate=" + std::to_string(kSampleRate),
            "--channels=1",
            latency,
            "--device=" + device,
            file.string()};
}

}  // namespace

Recording::Recording(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                     std::filesystem::path file)
    : file_(std::move(file)), process_(command, environment) {
    // Waiting for the first sample means that whatever is played after construction is recorded.
    if (!waitUntil([&] { return count() > 0; })) throw std::runtime_error("the recording does not begin");
}

size_t Recording::count() const {
    std::error_code missing;
    const auto bytes = std::filesystem::file_size(file_, missing);
    // The file may not exist yet, which counts as no samples. A half-written sample is left out: 5
    // bytes are 2 samples.
    return missing ? 0 : bytes / sizeof(int16_t);
}

Samples Recording::samples(size_t begin, size_t count) const {
    // The maximum keeps the unsigned subtraction from wrapping around: with 300 samples recorded,
    // a `begin` of 500 gives 500 - 500 = 0. With 800 recorded and a `count` of 100, it is min(300,
    // 100) = 100.
    Samples samples(std::min(std::max(this->count(), begin) - begin, count));
    std::ifstream file(file_, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(begin * sizeof(int16_t)));
    file.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(int16_t)));
    return samples;
}

Samples Recording::next(double seconds) const {
    const size_t begin = count();
    const size_t end = begin + samplesIn(seconds);
    // The time being recorded is added to the usual deadline in whole seconds: 2.7 adds 2.
    const auto deadline = kDeadline + std::chrono::seconds(static_cast<int>(seconds));
    std::ignore = waitUntil([&] { return count() >= end; }, deadline);
    Samples stretch = samples(begin);
    // The recording goes on growing after the wait, so anything beyond the requested stretch is
    // cut off. After a timeout there may be less, and that is returned as it is.
    stretch.resize(std::min(stretch.size(), end - begin));
    return stretch;
}

AudioServer::AudioServer() {
    start();
    for (const std::string& entry : environment()) {
        const size_t equals = entry.find('=');
        // Replaces any earlier value, so the newest server wins for this process and its later
        // children. Only the first equals sign separates the name from the value.
        setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
    }
}

std::string AudioServer::address() const {
    return "unix:" + (directory_ / "socket").string();
}

std::vector<std::string> AudioServer::environment() const {
    // The second tells a test program that the first is not the user's.
    return {"PULSE_SERVER=" + address(), "RAVOR_TEST_SOUND_SERVER=" + address()};
}

void AudioServer::start() {
    const std::string home = directory_.string();
    const std::string socket = (directory_ / "socket").string();
    // A daemon that was killed can leave its socket file behind. Without it, the existence check
    // below can only succeed for the new daemon.
    std::filesystem::remove(socket);
    // With `-n` no default script is loaded, so the server starts with the socket module alone and
    // no devices. The negative idle time keeps it running without clients, and the directories
    // keep it away from the user's settings.
    daemon_ = std::make_unique<Process>(
        std::vector<std::string>{
            "pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1", "--disable-shm=yes",
            "--realtime=no", "--log-target=file:" + home + "/daemon.log",
            "--load=module-native-protocol-unix auth-anonymous=1 auth-cookie-enabled=0 socket=" + socket},
        std::vector<std::string>{"HOME=" + home, "XDG_CONFIG_HOME=" + home, "XDG_RUNTIME_DIR=" + home,
                                 "PULSE_RUNTIME_PATH=" + home, "PULSE_STATE_PATH=" + home,
                                 "DBUS_SESSION_BUS_ADDRESS=disabled:"});
    // The file check spares running `pactl` before there is a socket; its success then shows that
    // the server answers.
    if (!waitUntil([&] {
            return std::filesystem::exists(socket) && run({"pactl", "info"}, environment()).exitCode == 0;
        }))
        throw std::runtime_error("PulseAudio does not start: " + readFile(directory_ / "daemon.log"));
}

void AudioServer::kill() {
    daemon_.reset();
    // These numbers and defaults belonged to the daemon that has ended. Resetting them lets the
    // first speaker and microphone after a restart become the defaults again.
    modules_.clear();
    hasSpeaker_ = hasMicrophone_ = false;
}

std::string AudioServer::control(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command{"pactl"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto [exitCode, output] = run(command, environment());
    if (exitCode != 0) throw std::runtime_error("pactl " + arguments.front() + " has failed");
    return output;
}

void AudioServer::loadModule(const std::string& id, const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"load-module"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // `pactl` prints the number of the new module and a line break. Converting it to a number and
    // back turns "23\n" into "23", and throws if there is no number.
    modules_[id].push_back(std::to_string(std::stoul(control(command))));
}

void AudioServer::addSink(const std::string& ownerId, const AudioDeviceSpec& spec) {
    // Without rewinds an idle sink renders 50 ms ahead, not 2 s, and its monitor hears exactly what was played.
    loadModule(ownerId, {"module-null-sink", "norewinds=1", "format=s16le", "sink_name=" + spec.id,
                         "rate=" + std::to_string(spec.rate), "channels=" + std::to_string(spec.channels),
                         "sink_properties=" + descriptionOf(spec)});
}

void AudioServer::addSpeaker(const AudioDeviceSpec& spec) {
    addSink(spec.id, spec);
    if (!std::exchange(hasSpeaker_, true)) setDefaultSpeaker(spec.id);
}

void AudioServer::addMicrophone(const AudioDeviceSpec& spec) {
    // The feed is filed under the microphone's id, so both are unplugged together. Using `addSink`
    // leaves `hasSpeaker_` alone, and the first real speaker still becomes the default.
    addSink(spec.id, {feedOf(spec.id), "", spec.rate, spec.channels});
    addMicrophoneHearing(spec, feedOf(spec.id));
}

void AudioServer::addMicrophoneHearing(const AudioDeviceSpec& spec, const std::string& speakerId) {
    loadModule(spec.id, {"module-remap-source", "master=" + speakerId + ".monitor", "source_name=" + spec.id,
                         "source_properties=" + descriptionOf(spec)});
    if (!std::exchange(hasMicrophone_, true)) setDefaultMicrophone(spec.id);
}

void AudioServer::unplug(const std::string& id) {
    // Unloads in reverse because a microphone's source depends on the monitor of its feed, which
    // was loaded before it. An unknown id throws from `at`.
    for (const std::string& module : modules_.at(id) | std::views::reverse) control({"unload-module", module});
    modules_.erase(id);
}

void AudioServer::setDefaultSpeaker(const std::string& id) {
    control({"set-default-sink", id});
}

void AudioServer::setDefaultMicrophone(const std::string& id) {
    control({"set-default-source", id});
}

std::filesystem::path AudioServer::newFile() {
    return directory_ / (std::to_string(++files_) + ".pcm");
}

std::filesystem::path AudioServer::newFileOf(SampleSpan audio) {
    auto file = newFile();
    writeFile(file, {reinterpret_cast<const char*>(audio.data()), audio.size_bytes()});
    return file;
}

std::unique_ptr<Playback> AudioServer::playInto(const std::string& microphoneId, SampleSpan audio) {
    return std::make_unique<Playback>(monoStream("--playback", kPlayLatency, feedOf(microphoneId), newFileOf(audio)),
                                      environment());
}

std::unique_ptr<Playback> AudioServer::loopInto(const std::string& microphoneId, SampleSpan audio) {
    // The shell becomes the player, and the loop ends when the player's end of the pipe closes.
    std::vector<std::string> command{"bash", "-c", R"(exec "$@" < <(while cat "$0" 2>/dev/null; do :; done))",
                                     newFileOf(audio).string()};
    // After the script, `bash -c` takes the next argument, the audio file, as `$0` and the rest as
    // `$@`. The player's command is therefore appended last, and it reads the loop's output as its
    // standard input.
    const auto player = monoStream("--playback", kPlayLatency, feedOf(microphoneId), "/dev/stdin");
    command.insert(command.end(), player.begin(), player.end());
    return std::make_unique<Playback>(command, environment());
}

std::unique_ptr<Recording> AudioServer::record(const std::string& speakerId) {
    const auto file = newFile();
    // The monitor carries what the speaker plays. The stream asks for mono at `kSampleRate`
    // whatever the speaker's own format is, and the server converts.
    return std::make_unique<Recording>(monoStream("--record", kRecordLatency, speakerId + ".monitor", file),
                                       environment(), file);
}

}  // namespace support
