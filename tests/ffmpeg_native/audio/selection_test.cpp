// Lists, the choice among them and its memory.

#include <gmock/gmock.h>
#include <ravor/ffmpeg_native/nativeaudiodeviceinfo.h>

#include <filesystem>
#include <thread>

#include "audio/deviceidrecord.h"
#include "ffmpeg_native/audiodevicemonitor.h"
#include "ffmpeg_native/navtive_device_helper.h"
#include "livedevice.h"

using namespace support;
using testing::ElementsAre;

namespace {

class DeviceSelectionTest : public LiveDeviceTest {
protected:
    DeviceSelectionTest() { makeDevice(); }

    /// What another process finds selected, with the same "dev_conf" and sound server.
    std::string selectionInNewProcess() {
        // The probe shares the directory, and so the stored choice, but none of this process's
        // memory.
        const auto [exitCode, output] = run({builtProgram("audio-selection-probe"), directory.string()});
        EXPECT_EQ(exitCode, 0) << output;
        // The marks pick the answer out of anything else the probe prints: "<<lapel desk>>" yields
        // "lapel desk".
        const size_t begin = output.find("<<") + 2;
        return output.substr(begin, output.find(">>") - begin);
    }
};

TEST_F(DeviceSelectionTest, ListsBeginWithTheDefaultEntryAndMarkTheSystemDefault) {
    server.addSpeaker({"desk", "Desk"});
    // This speaker is missing from the list expected below, while the microphones with the same
    // prefix stay.
    server.addSpeaker({"alias", "DirectSound: Desk"});
    server.addSpeaker({"hall", "Hall"});
    server.addMicrophoneHearing({"first", "DirectSound: Mic"}, "desk");
    server.addMicrophoneHearing({"second", "DirectSound: Mic"}, "desk");
    server.setDefaultMicrophone("second");
    // Lists are empty until `updateDeviceInfo` fills them; even the default entry is absent.
    EXPECT_TRUE(device->getMicrophoneList().empty());
    EXPECT_EQ(device->getMicrophone(), QRVDeviceId{});

    device->updateDeviceInfo();
    // Both microphones share a name, so the third field, the id, is what tells them apart. The
    // flag marks the system default and is not set on the default entry.
    EXPECT_THAT(device->getMicrophoneList(),
                ElementsAre(QRVDeviceId{"DEFAULT_DEVICE", "default_mic_device", "qrvit-99"},
                            QRVDeviceId{"DirectSound: Mic", "DirectSound: Mic", "first"},
                            QRVDeviceId{"DirectSound: Mic", "DirectSound: Mic", "second", true}));
    EXPECT_THAT(device->getSpeakerList(),
                ElementsAre(QRVDeviceId{"DEFAULT_DEVICE", "default_speaker_device", "qrvit-99"},
                            QRVDeviceId{"Desk", "Desk", "desk", true}, QRVDeviceId{"Hall", "Hall", "hall"}));

    LMDeviceIdC* list = nullptr;
    int count = 0;
    getFFMpegLMAudioDeviceCImpl().getSpeakerList2(&list, &count);
    const std::unique_ptr<LMDeviceIdC[]> records(list);
    ASSERT_EQ(count, 3);
    // This older form of the list carries the name alone, so the other fields keep their defaults.
    EXPECT_EQ(readRecord(records[2]), QRVDeviceId{"Hall"});
    // What the records hold is released one by one, before `records` frees the array itself.
    for (int i = 0; i < count; ++i) clearRecord(records[i]);

    // `list` still holds the old address, as handing it to `records` did not clear it. The call
    // therefore meets a pointer that is not null, which it logs.
    getFFMpegLMAudioDeviceCImpl().getMicrophoneList(&list, &count);
    EXPECT_TRUE(log.contains("audio_get_microphone_list_obj_list_not_null."));
}

TEST_F(DeviceSelectionTest, ChoiceIsRememberedInANewProcessUntilTheDeviceIsGone) {
    // At 114 characters the id is longer than its 100-byte field in "dev_conf", yet a new process
    // must still find the whole id.
    const std::string longId = "usb-" + std::string(110, 'x');
    server.addSpeaker({"desk"});
    server.addSpeaker({longId, "Headset"});
    server.addMicrophone({"boom"});
    server.addMicrophone({"lapel"});
    EXPECT_EQ(selectionInNewProcess(), "qrvit-99 qrvit-99");

    device->updateDeviceInfo();
    device->setMicrophone(withId("lapel"));
    device->setSpeaker(withId(longId));
    EXPECT_EQ(device->getSpeaker().name, "Headset");
    EXPECT_EQ(selectionInNewProcess(), "lapel " + longId);

    server.unplug("lapel");
    EXPECT_EQ(selectionInNewProcess(), "qrvit-99 " + longId);
    // The fallback is stored as well, not just reported.
    EXPECT_EQ(read_dev_set().microphone.name.text(), "default_mic_device");

    // An unknown id selects the default entry for now but leaves the stored speaker alone.
    // Choosing the default entry by its own id, as below, does overwrite it.
    device->setSpeaker(withId("no-such-speaker"));
    EXPECT_EQ(device->getSpeaker().id, "qrvit-99");
    EXPECT_EQ(read_dev_set().speaker.name.text(), "Headset");
    device->setSpeaker(withId("qrvit-99"));
    EXPECT_EQ(selectionInNewProcess(), "qrvit-99 qrvit-99");
}

struct CountingOwner : AudioDeviceNotification {
    void onDeviceAdded(std::shared_ptr<NativeMicrophoneInfo>, std::shared_ptr<NativeSpeakerInfo>) override {}
    void onDeviceRemoved(std::shared_ptr<NativeMicrophoneInfo>, std::shared_ptr<NativeSpeakerInfo>) override {}
    // One letter per call keeps both the number and the order of the changes: "io" is one input
    // change, then one output change.
    void onDefaultInputChange() override { heard += 'i'; }
    void onDefaultOutputChange() override { heard += 'o'; }

    std::string heard;
};

TEST(AudioDeviceMonitorTest, NewestStartedManagerHearsConsoleChangesEvenAfterAnOlderOneIsDestroyed) {
    auto& monitor = AudioDeviceMonitor::instance();
    CountingOwner lastCall;
    CountingOwner thisCall;
    auto older = std::make_unique<AudioDeviceNotificationManager>(&lastCall);
    older->start();
    AudioDeviceNotificationManager newer(&thisCall);
    // Neither owner hears this one: the newer manager exists, which already silences the older,
    // but it has not been started.
    monitor.OnDefaultDeviceChanged(eRender, eConsole, nullptr);

    newer.start();
    // The older manager's end must not unregister the newer one.
    older.reset();
    monitor.OnDefaultDeviceChanged(eCapture, eConsole, nullptr);
    // Adds no second 'i', since changes for the communications role are not passed on.
    monitor.OnDefaultDeviceChanged(eCapture, eCommunications, nullptr);
    monitor.OnDefaultDeviceChanged(eRender, eConsole, nullptr);
    EXPECT_EQ(thisCall.heard, "io");
    EXPECT_EQ(lastCall.heard, "");
}

class DevConfTest : public testing::Test {
protected:
    DevConfTest() { set_dev_conf_dir(directory.string()); }

    static std::string field(std::string text) {
        // Pads a short text with zero bytes and cuts a long one, as the file does.
        text.resize(100);
        return text;
    }

    TempDir directory;
    const std::filesystem::path file = directory / "dev_conf";
};

TEST_F(DevConfTest, IsSixFieldsOfAHundredBytes) {
    const std::string longName(150, 'n');
    EXPECT_TRUE(write_camera_set(longName, "cam"));
    // The flag picks the microphone when true and the speaker when false. The place in the file is
    // fixed, whatever the order of the writes.
    EXPECT_TRUE(write_dev_set("Desk", "desk", false));
    EXPECT_TRUE(write_dev_set("Boom", "boom", true));
    // An empty id is refused and leaves the stored camera as it was.
    EXPECT_FALSE(write_camera_set("Other", ""));
    EXPECT_EQ(readFile(file),
              field("Boom") + field("boom") + field("Desk") + field("desk") + field(longName) + field("cam"));

    std::string name;
    std::string id;
    EXPECT_TRUE(read_camera_set(name, id));
    EXPECT_EQ(name, longName.substr(0, 100));
    EXPECT_EQ(id, "cam");
}

TEST_F(DevConfTest, ShortFileCountsAsEmptyAndLongFileIsCut) {
    const LogCapture log;
    // One byte short of six fields of 100, so nothing in it is used.
    writeFile(file, std::string(599, 'x'));
    EXPECT_EQ(read_dev_set().microphone.id.text(), "");
    EXPECT_TRUE(log.contains("read_dev_conf_file_size_fail::need 600."));

    writeFile(file, std::string(700, 'x'));
    EXPECT_TRUE(write_dev_set("a", "b", true));
    // The write replaces the two microphone fields, keeps the next 400 bytes and drops the last
    // 100: 200 + 400 = 600.
    EXPECT_EQ(readFile(file), field("a") + field("b") + std::string(400, 'x'));
}

TEST_F(DevConfTest, LongPathIsKeptAndFailureIsReported) {
    const auto deep = directory / std::string(200, 'a') / std::string(200, 'b');
    set_dev_conf_dir(deep.string());
    // Fails because the directory does not exist yet; a write does not create it.
    EXPECT_FALSE(write_dev_set("a", "b", true));

    // A directory that is not empty now stands where the file belongs, so a finished draft cannot
    // take its place.
    std::filesystem::create_directories(deep / "dev_conf" / "in the way");
    EXPECT_FALSE(write_dev_set("a", "b", true));
    std::filesystem::remove_all(deep / "dev_conf");
    EXPECT_TRUE(std::filesystem::is_empty(deep)) << "no draft is left";

    EXPECT_TRUE(write_dev_set("a", "b", true));
    EXPECT_EQ(readFile(deep / "dev_conf").size(), 600U);
}

TEST_F(DevConfTest, WritersOnSeveralThreadsLoseNothing) {
    // Each write changes two fields of a shared file. If reading the old contents and storing the
    // new ones were not one step, a writer could put back a stale copy of the other's fields.
    std::jthread camera([] {
        for (int i = 0; i < 100; ++i) write_camera_set("camera", std::to_string(i));
    });
    for (int i = 0; i < 100; ++i) {
        write_dev_set("microphone", std::to_string(i), true);
        ASSERT_EQ(read_dev_set().microphone.id.text(), std::to_string(i));
    }
    camera.join();
    EXPECT_EQ(read_dev_set().camera.id.text(), "99");
}

TEST(AutoJobQueueTest, RunsInReverseAndStopsAtAJobThatThrows) {
    const LogCapture log;
    std::string order;
    {
        // The jobs run when the queue is destroyed at the end of this block: C, B, then the one
        // that throws. The exception is caught there and A is not reached.
        auto_job_queue jobs(true);
        jobs.add_job([&] { order += 'A'; });
        jobs.add_job([] { throw 1; });
        jobs.add_job([&] { order += 'B'; });
        jobs.add_job([&] { order += 'C'; });
    }
    EXPECT_EQ(order, "CB");
    EXPECT_TRUE(log.contains("~auto_job_queue catch an ... exception."));
}

}  // namespace
