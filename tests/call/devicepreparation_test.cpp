// How the call manager gets the sound device ready before a call, on a device whose directions open as a test says.

#include <gmock/gmock.h>
#include <ravor/audio/lmaudiodevicecimpl.h>
#include <ravor/call/qrvcallmanager.h>

#include <mutex>

#include "scriptedvuder.h"

namespace {

/// Which directions open, and what was asked of the device.
struct ScriptedSound {
    bool together = false;
    bool input = false;
    bool output = false;

    std::mutex mutex;
    std::string opened;
    int starts = 0;
};

// Global because the entries of the device table are plain function pointers, made from lambdas
// that cannot capture anything.
ScriptedSound sound;

// Starts from the no-op table and replaces only the calls that the test watches. The table is
// static, so the pointer handed to an engine stays valid after the test body ends.
LMAudioDeviceCImpl* scriptedTable() {
    static LMAudioDeviceCImpl table = [] {
        LMAudioDeviceCImpl entries = *getNoopImpl();
        entries.create_device = [](LMAudioDeviceC*, int) { return sound.together; };
        entries.create_device_2 = [](LMAudioDeviceC*, int, bool input, const char* name) {
            std::lock_guard lock(sound.mutex);
            // An expected "in out " therefore also checks that both directions were opened with an
            // empty name.
            sound.opened += std::string(input ? "in" : "out") + (*name ? "(named) " : " ");
            return input ? sound.input : sound.output;
        };
        entries.start = [](LMAudioDeviceC*, void*) {
            std::lock_guard lock(sound.mutex);
            ++sound.starts;
        };
        return entries;
    }();
    return &table;
}

// Each case builds its own engine and manager. When both directions open together, neither is
// tried alone. Otherwise input is tried first and output second, even if input failed, and the
// device is started only if start was asked for and input alone opened.
TEST(DevicePreparationTest, EachDirectionIsOpenedAloneWhenTheyDoNotOpenTogether) {
    struct Case {
        bool together, input, output, start;
        bool microphone, speaker;
        const char* opened;
        int starts;
    };
    // Fields left out of a case are false, null or 0. The second case, for example, opens input
    // but not output and expects one start, while the fourth opens both without asking for a
    // start.
    const Case cases[] = {
        {.together = true, .start = true, .microphone = true, .speaker = true, .opened = "", .starts = 0},
        {.input = true, .start = true, .microphone = true, .opened = "in out ", .starts = 1},
        {.output = true, .start = true, .speaker = true, .opened = "in out ", .starts = 0},
        {.input = true, .output = true, .microphone = true, .speaker = true, .opened = "in out ", .starts = 0},
        {.start = true, .opened = "in out ", .starts = 0},
    };
    for (const Case& one : cases) {
        sound.together = one.together;
        sound.input = one.input;
        sound.output = one.output;
        sound.opened.clear();
        sound.starts = 0;
        const auto audio = QRVAudioEngine::init();
        audio->setLMAudioDeviceCImpl(scriptedTable());
        const auto manager =
            QRVCallManager::createWithVuder(std::make_shared<support::ScriptedVuder>(), audio, nullptr, nullptr);

        // Both flags begin as the opposite of what is expected, so a result that is never written
        // fails the case.
        bool microphone = !one.microphone;
        bool speaker = !one.speaker;
        bool camera = true;
        manager->prepareDevices(&microphone, &speaker, &camera, one.start);
        const int caseNumber = static_cast<int>(&one - cases);
        EXPECT_EQ(microphone, one.microphone) << "case " << caseNumber;
        EXPECT_EQ(speaker, one.speaker) << "case " << caseNumber;
        EXPECT_TRUE(camera) << "without a video engine the camera's result is left alone";
        {
            // The same lock as in the device callbacks, which write these two fields.
            std::lock_guard lock(sound.mutex);
            EXPECT_EQ(sound.opened, one.opened) << "case " << caseNumber;
            EXPECT_EQ(sound.starts, one.starts) << "case " << caseNumber;
        }
        manager->close();
        manager->destory();
    }
}

}  // namespace
