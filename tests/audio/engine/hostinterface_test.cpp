/*
 * Pins the binary interface between the engine and hosts that were built separately. The first
 * test checks the order of the engine's own virtual operations in its table, the second the order
 * within each delegate interface and the distances between the engine's base classes. Both read
 * the places from member pointers or addresses, without calling the operations they check. A
 * failure means that such a host would call the wrong function, even though everything here
 * compiles.
 */
#include <gtest/gtest.h>
#include <ravor/audio/lmexternalaudiostream.h>
#include <ravor/audio/qrvaudioengine.h>

#include <cstddef>
#include <vector>

#include "support/tableplace.h"

namespace {

// Accepts member pointers of differing types, which no single container could hold, and turns each
// into its place in the table.
template <typename... Members>
std::vector<std::ptrdiff_t> slotsOf(Members... members) {
    return {support::tablePlaceOf(members)...};
}

// Deriving gives access to an operation that need not be public. The pointer has to be named
// through Host, as the language demands for a protected member. No Host is ever created.
struct Host : QRVAudioEngine {
    static constexpr auto kCreateAudioDevice = &Host::createAudioDevice;
};

TEST(AudioEngineInterfaceTest, HostFindsEachOperationAtItsPlaceInTheTable) {
#ifndef __GXX_ABI_VERSION
    // Ends the test at run time; the code below is still compiled.
    GTEST_SKIP() << "the layout of member pointers is that of the Itanium ABI";
#endif
    using E = QRVAudioEngine;
    // The order in which hosts in the field were built: the engine's own operations follow those of the
    // transport's delegate, one after the other.
    const std::vector<std::ptrdiff_t> slots =
        slotsOf(&E::setNetQuality, &E::PrepareAudioSession, &E::CloseAudioSession, &E::Start, &E::Stop,
                &E::getCurrentPlayingSeqidOf, &E::getCurrentRecordingSeqid, &E::setVideoDelayExtra,
                &E::getAudioSampleRate, &E::setAudioSampleRate, &E::getAudioQuality, &E::setAudioQuality,
                &E::isSpeakerOn, &E::setSpeaker, &E::setMute, &E::setSpeakerMute, &E::getisMuted, &E::getisSpeakerMuted,
                &E::setAudioPreferredMode, &E::getAudioPreferredMode, &E::getAudioFrameMs, &E::getAudioFrameMsOf,
                &E::getJitterBuffersAverageLossRateIns, &E::setDenoiseLevel, &E::getDenoiseLevel, &E::getMaxMixNum,
                &E::setMaxMixNum, &E::addExternalAudioStream, &E::removeExternalAudioStream,
                &E::getDefaultAudioFilterConfig, &E::setDefaultAudioFilterConfig, Host::kCreateAudioDevice);

    // After the transport's two operations and its destructor, which takes two places.
    EXPECT_EQ(slots.front(), 4);
    // Expects the places to be consecutive, so setMute, at index 14, must have place 4 + 14 = 18.
    // An operation inserted in the middle shifts those after it, and the first index reported
    // shows where.
    for (size_t i = 1; i < slots.size(); ++i)
        EXPECT_EQ(slots[i], slots.front() + std::ptrdiff_t(i)) << "operation " << i;
}

TEST(AudioEngineInterfaceTest, EachInterfaceKeepsItsOrderAndItsPlaceAmongTheBases) {
#ifndef __GXX_ABI_VERSION
    GTEST_SKIP() << "the layout of member pointers is that of the Itanium ABI";
#endif
    const struct {
        const char* operation;
        // Places count from 0 in each interface's own table. Where the destructor is declared
        // first it fills places 0 and 1, so the first operation has place 2.
        std::ptrdiff_t place, expected;
    } cases[] = {
        {"didReceiveAudioData", support::tablePlaceOf(&QRVTransportSessionAudioDelegate::didReceiveAudioData), 0},
        {"requestJitterBufferAudioRepeatFactorOf",
         support::tablePlaceOf(&QRVTransportSessionAudioDelegate::requestJitterBufferAudioRepeatFactorOf), 1},
        {"onNewAudioRecordingData", support::tablePlaceOf(&QRVAudioGraphDelegate::onNewAudioRecordingData), 0},
        {"onRequestAudioPlaybackData", support::tablePlaceOf(&QRVAudioGraphDelegate::onRequestAudioPlaybackData), 1},
        {"onAudioDeviceRestart", support::tablePlaceOf(&QRVAudioGraphDelegate::onAudioDeviceRestart), 2},
        {"outputAudioData", support::tablePlaceOf(&QRVAudioSessionOutDelegate::outputAudioData), 0},
        {"reportAudioVolumeOfSelf", support::tablePlaceOf(&QRVAudioSessionOutDelegate::reportAudioVolumeOfSelf), 1},
        {"reportAudioVolume", support::tablePlaceOf(&QRVAudioSessionInDelegate::reportAudioVolume), 0},
        {"requestDataFromAudioInsOfSize", support::tablePlaceOf(&QRVAudioMixerDelegate::requestDataFromAudioInsOfSize),
         0},
        {"onRecvExternalPlaybackbuffer", support::tablePlaceOf(&QRVExternalAudioFilter::onRecvExternalPlaybackbuffer),
         0},
        // The destructor comes first here.
        {"onAudioVolume", support::tablePlaceOf(&QRVAudioEngineDelegate::onAudioVolume), 2},
        {"onAudioVolumeOfSelf", support::tablePlaceOf(&QRVAudioEngineDelegate::onAudioVolumeOfSelf), 3},
        {"onProcessedAudioFrame", support::tablePlaceOf(&QRVAudioRecorderDelegate::onProcessedAudioFrame), 0},
    };
    for (const auto& [operation, place, expected] : cases) EXPECT_EQ(place, expected) << operation;

    // A host converts the engine to each interface by the offsets that the order of the bases gives.
    const auto engine = QRVAudioEngine::init();
    const auto offset = [&](const void* base) {
        // The reinterpret_cast keeps the address of the engine as it is, while the static_casts
        // below move to the respective base. The difference is the offset in bytes.
        return static_cast<const char*>(base) - reinterpret_cast<const char*>(engine.get());
    };
    const std::vector<std::ptrdiff_t> offsets{
        offset(static_cast<QRVTransportSessionAudioDelegate*>(engine.get())),
        offset(static_cast<QRVAudioGraphDelegate*>(engine.get())),
        offset(static_cast<QRVAudioSessionOutDelegate*>(engine.get())),
        offset(static_cast<QRVAudioSessionInDelegate*>(engine.get())),
        offset(static_cast<QRVAudioMixerDelegate*>(engine.get())),
        offset(static_cast<QRVExternalAudioFilter*>(engine.get())),
    };
    EXPECT_EQ(offsets.front(), 0);
    // The bases lie one pointer apart, at 0, 8, 16 and so on with pointers of 8 bytes. This holds
    // as long as the interfaces carry no data; a field in one of them would move those behind it.
    for (size_t i = 1; i < offsets.size(); ++i)
        EXPECT_EQ(offsets[i], offsets[i - 1] + std::ptrdiff_t(sizeof(void*))) << "base " << i;
}

}  // namespace
