// Choosing the speaker and the microphone through the facade, on a sound server of the test's own.

#include <gmock/gmock.h>
#include <ravor/ravor.h>

#include <algorithm>

#include "support/audioserver.h"
#include "support/files.h"
#include "support/logcapture.h"

using testing::Contains;
using testing::Field;
using testing::IsEmpty;

namespace {

const QRVDeviceId kDefault{.name = "default", .id = "default"};

QRVDeviceId withId(const std::vector<QRVDeviceId>& list, const std::string& id) {
    const auto found = std::ranges::find(list, id, &QRVDeviceId::id);
    return found == list.end() ? QRVDeviceId{} : *found;
}

struct FacadeDeviceTest : testing::Test {
    FacadeDeviceTest() {
        server.addSpeaker({"desk", "Desk"});
        server.addSpeaker({"hall", "Hall"});
        server.addMicrophone({"boom", "Boom"});
        server.addMicrophone({"lapel", "Lapel"});
        kit.registerWithOption("app", "secret", "", directory.string());
    }

    // First, so that the sound libraries find it.
    support::AudioServer server;
    const support::TempDir directory;
    const support::LogCapture log;
    RAVor kit;
};

TEST_F(FacadeDeviceTest, SpeakerIsChosenByItsIdOrAsTheDefault) {
    EXPECT_THAT(kit.getSpeakerList(), IsEmpty()) << "nothing has opened the device yet";
    EXPECT_TRUE(log.contains("get_speaker_list::no_engine_or_device."));

    ASSERT_TRUE(kit.setSpeakerOn());
    const QRVDeviceId hall = withId(kit.getSpeakerList(), "hall");
    ASSERT_EQ(hall.name, "Hall");
    EXPECT_TRUE(kit.selectSpeaker(hall));
    EXPECT_EQ(kit.getSelectedSpeaker().id, "hall");
    EXPECT_FALSE(kit.isDefaultSpeaker());

    EXPECT_FALSE(kit.selectSpeaker({.name = "Desk"})) << "a speaker without an id";
    EXPECT_EQ(kit.getSelectedSpeaker().id, "hall");
    EXPECT_TRUE(kit.selectSpeaker(kDefault));
    EXPECT_TRUE(log.contains("select_speaker::goto_select_default_speaker."));
    EXPECT_TRUE(kit.isDefaultSpeaker());

    kit.setSpeakerOff();
    EXPECT_THAT(kit.getSpeakerList(), IsEmpty()) << "outside a call the device is closed";
}

TEST_F(FacadeDeviceTest, MicrophoneIsChosenAndChosenAgain) {
    ASSERT_TRUE(kit.setMicrophoneOn(nullptr));
    const auto microphones = kit.getMicrophoneList();
    EXPECT_THAT(microphones, Contains(Field(&QRVDeviceId::id, "boom")));
    const QRVDeviceId lapel = withId(microphones, "lapel");
    ASSERT_EQ(lapel.name, "Lapel");
    EXPECT_TRUE(kit.selectMicrophone(lapel));
    EXPECT_EQ(kit.getSelectedMicrophone().id, "lapel");

    EXPECT_TRUE(kit.selectDefaultMicrophone());
    EXPECT_EQ(kit.getSelectedMicrophone().id, "lapel");

    server.unplug("lapel");
    kit.updateDeviceInfo();
    EXPECT_THAT(kit.getMicrophoneList(), testing::Not(Contains(Field(&QRVDeviceId::id, "lapel"))));
    kit.setMicrophoneOff();
}

}  // namespace
