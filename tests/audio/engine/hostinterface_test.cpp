#include <gtest/gtest.h>
#include <ravor/audio/lmexternalaudiostream.h>
#include <ravor/audio/qrvaudioengine.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

/// The place of a virtual operation in its class's table, as a host compiled against the header calls it.
template <typename Member>
std::ptrdiff_t slotOf(Member member) {
    // Under the Itanium C++ ABI a pointer to a virtual member holds one more than the operation's byte offset in the
    // table.
    struct Representation {
        uintptr_t pointer;
        ptrdiff_t adjustment;
    };
    static_assert(sizeof(Member) == sizeof(Representation));
    Representation parts{};
    std::memcpy(&parts, &member, sizeof parts);
    EXPECT_EQ(parts.pointer % 2, 1) << "not virtual";
    EXPECT_EQ(parts.adjustment, 0) << "not in the engine's own table";
    return static_cast<std::ptrdiff_t>((parts.pointer - 1) / sizeof(void*));
}

template <typename... Members>
std::vector<std::ptrdiff_t> slotsOf(Members... members) {
    return {slotOf(members)...};
}

struct Host : QRVAudioEngine {
    static constexpr auto createAudioDevice = &Host::createAudioDevice;
};

TEST(AudioEngineInterfaceTest, HostFindsEachOperationAtItsPlaceInTheTable) {
#ifndef __GXX_ABI_VERSION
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
                &E::getDefaultAudioFilterConfig, &E::setDefaultAudioFilterConfig, Host::createAudioDevice);

    EXPECT_GT(slots.front(), slotOf(&QRVTransportSessionAudioDelegate::requestJitterBufferAudioRepeatFactorOf));
    for (size_t i = 1; i < slots.size(); ++i)
        EXPECT_EQ(slots[i], slots.front() + std::ptrdiff_t(i)) << "operation " << i;
}

}  // namespace
