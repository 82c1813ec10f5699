#pragma once

#include <vuder/buffer.h>

#include <cstdint>
#include <memory>

/// Values of an audio frame context's flag byte. The frame lengths share two bits.
enum QRVAudioExtraAttribute : uint8_t {
    QRVAudioFrameMs20 = 0x00,
    QRVAudioFrameMs10 = 0x10,
    QRVAudioFrameMs40 = 0x20,
    QRVAudioFrameMs5 = 0x30,
    QRVAudioHasExtContext = 0x80,
};

/// What travels beside each Opus packet: its length in time and how loud it is, so that a receiver can choose whom to
/// mix without decoding. On the wire it is the flag byte and a big-endian extension word, whose low four bits are the
/// volume level. Without `QRVAudioHasExtContext` the flag byte may travel alone. Unknown bits are carried along.
class QRVAudioFrameContext {
public:
    /// 20 ms at volume level 0.
    QRVAudioFrameContext() { setFlag(QRVAudioHasExtContext); }
    virtual ~QRVAudioFrameContext() = default;

    /// Null when the bytes are no frame context.
    static std::shared_ptr<QRVAudioFrameContext> initWithData(const shared_const_buffer& data);
    shared_const_buffer toData() const;

    /// A frame length replaces the previous one; anything else is added.
    void setFlag(QRVAudioExtraAttribute value);
    int hasExtContext() const { return (flag & QRVAudioHasExtContext) != 0; }

    int isFrameMs5() const { return (flag & kFrameLengthBits) == QRVAudioFrameMs5; }
    int isFrameMs10() const { return (flag & kFrameLengthBits) == QRVAudioFrameMs10; }
    int isFrameMs20() const { return (flag & kFrameLengthBits) == QRVAudioFrameMs20; }
    int isFrameMs40() const { return (flag & kFrameLengthBits) == QRVAudioFrameMs40; }
    int frameMs() const { return isFrameMs5() ? 5 : isFrameMs10() ? 10 : isFrameMs20() ? 20 : 40; }

    /// From 0 to 15, or -1 without the extension.
    int getvolume() const { return hasExtContext() ? extContext & kVolumeBits : -1; }
    void setVolume(int level);

private:
    static constexpr int kFrameLengthBits = 0x30;
    static constexpr int kVolumeBits = 0x0F;

    uint8_t flag = 0;
    uint16_t extContext = 0;
};
