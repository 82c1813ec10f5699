/*
 * Lists the DXVA decoder modes by GUID and says for each whether FFmpeg can drive it, with which
 * codec and for which profiles. The GUIDs are built from text or from one byte at compile time, so
 * the table is constant data that needs no start-up code. A search walks `dxva_mode_table` from
 * the front, compares GUID and codec, and then asks `Mode::supports` about the stream's profile.
 * The two GUID tests at the end answer questions about a mode or a configuration without the
 * caller needing `dxva2api.h`.
 */
#include "ffmpeg_native/platform/windows/dxvamodes.h"

// MinGW's dxva2api.h uses Direct3D 9's formats without including <d3d9.h>.
#include <d3d9.h>
#include <dxva2api.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <string_view>

namespace dxva {
namespace {

/// A GUID from its usual text, in capitals and without the braces.
consteval GUID guid(std::string_view text) {
    // Takes the next `digits` hexadecimal digits off the front of `text`, so the calls must follow
    // the order of the fields in the text.
    const auto number = [&text](int digits) {
        // At most one dash is skipped, and only ahead of a number. This is why the groups need no
        // handling of their own.
        if (text.front() == '-') text.remove_prefix(1);
        uint32_t value = 0;
        // 'A' to 'F' have 55 subtracted and '0' to '9' have 48, so "A0C7" grows as 10, 160, 2572,
        // 41159. A lowercase letter would compile but give a wrong value: 'a' becomes 42.
        for (const char digit : text.substr(0, digits)) value = value * 16 + (digit - (digit > '9' ? 'A' - 10 : '0'));
        text.remove_prefix(digits);
        return value;
    };
    // Braces guarantee evaluation from left to right, which the three calls rely on because each
    // one shortens `text`. They also forbid silent narrowing, hence the casts.
    GUID result{number(8), static_cast<uint16_t>(number(4)), static_cast<uint16_t>(number(4))};
    // The last two groups are read byte by byte, as `Data4` is an array and has no byte order to
    // respect. The dash between its second and third byte is skipped by `number`.
    for (uint8_t& byte : result.Data4) byte = static_cast<uint8_t>(number(2));
    return result;
}

/// The modes of DXVA's first version differ in one byte.
consteval GUID classicMode(uint8_t number) {
    GUID result = guid("1B81BE00-A0C7-11D3-B984-00C04F2E73C5");
    // The base value ends in a zero byte, so the OR simply puts `number` there: 0x68 gives
    // 1B81BE68.
    result.Data1 |= number;
    return result;
}

// Named because it is needed twice, in the table and in `isIntelClearVideo`, and the two must
// agree.
constexpr GUID kIntelClearVideo = guid("604F8E68-4951-4C54-88FE-ABD25C15B3D6");

// These lists have static storage because the table's rows keep only spans of them.
constexpr int kMpeg2Simple[] = {FF_PROFILE_MPEG2_SIMPLE};
// A decoder for the higher profile also takes the lower one, so both are listed.
constexpr int kMpeg2Main[] = {FF_PROFILE_MPEG2_SIMPLE, FF_PROFILE_MPEG2_MAIN};
// Profiles are compared as exact numbers, and FFmpeg gives Constrained Baseline a number of its
// own. A stream marked as plain Baseline therefore matches none of these.
constexpr int kH264High[] = {FF_PROFILE_H264_CONSTRAINED_BASELINE, FF_PROFILE_H264_MAIN, FF_PROFILE_H264_HIGH};
constexpr int kHevcMain[] = {FF_PROFILE_HEVC_MAIN};
// Main streams fit this mode too, so a device that offers only the Main 10 mode can still decode
// them. The Main mode stands earlier in the table.
constexpr int kHevcMain10[] = {FF_PROFILE_HEVC_MAIN, FF_PROFILE_HEVC_MAIN_10};

// A row holds a single codec, so a mode that decodes two has two rows with the same GUID, as with
// 86695F12 for MPEG-2 and MPEG-1. A lookup by GUID alone stops at the first of them. Rows that end
// after the GUID keep `AV_CODEC_ID_NONE`, and rows with a codec but no list accept any profile. A
// new row belongs where its preference puts it, not merely beside its relatives.
constexpr Mode kModes[] = {
    {"MPEG-1 decoder, restricted profile A", classicMode(0x09)},
    {"MPEG-2 decoder, restricted profile A", classicMode(0x0A)},
    {"MPEG-2 decoder, restricted profile B", classicMode(0x0B)},
    {"MPEG-2 decoder, restricted profile C", classicMode(0x0C)},
    {"MPEG-2 decoder, restricted profile D", classicMode(0x0D)},
    {"MPEG-2 variable-length decoder", guid("EE27417F-5E28-4E65-BEEA-1D26B508ADC9"), AV_CODEC_ID_MPEG2VIDEO,
     kMpeg2Simple},
    {"MPEG-2 & MPEG-1 variable-length decoder", guid("86695F12-340E-4F04-9FD3-9253DD327460"), AV_CODEC_ID_MPEG2VIDEO,
     kMpeg2Main},
    {"MPEG-2 & MPEG-1 variable-length decoder", guid("86695F12-340E-4F04-9FD3-9253DD327460"), AV_CODEC_ID_MPEG1VIDEO},
    {"MPEG-2 motion compensation", guid("E6A9F44B-61B0-4563-9EA4-63D2A3C6FE66")},
    {"MPEG-2 inverse discrete cosine transform", guid("BF22AD00-03EA-4690-8077-473346209B7E")},
    {"MPEG-1 variable-length decoder, no D pictures", guid("6F3EC719-3735-42CC-8063-65CC3CB36616")},

    {"H.264 variable-length decoder, film grain technology", classicMode(0x69), AV_CODEC_ID_H264, kH264High},
    {"H.264 variable-length decoder, no film grain technology (Intel ClearVideo)", kIntelClearVideo, AV_CODEC_ID_H264,
     kH264High},
    {"H.264 variable-length decoder, no film grain technology", classicMode(0x68), AV_CODEC_ID_H264, kH264High},
    {"H.264 variable-length decoder, no film grain technology, FMO/ASO", guid("D5F04FF9-3418-45D8-9561-32A76AAE2DDD"),
     AV_CODEC_ID_H264, kH264High},
    {"H.264 variable-length decoder, no film grain technology, Flash", guid("4245F676-2BBC-4166-A0BB-54E7B849C380"),
     AV_CODEC_ID_H264, kH264High},
    {"H.264 inverse discrete cosine transform, film grain technology", classicMode(0x67)},
    {"H.264 inverse discrete cosine transform, no film grain technology", classicMode(0x66)},
    {"H.264 inverse discrete cosine transform, no film grain technology (Intel)",
     guid("604F8E66-4951-4C54-88FE-ABD25C15B3D6")},
    {"H.264 motion compensation, film grain technology", classicMode(0x65)},
    {"H.264 motion compensation, no film grain technology", classicMode(0x64)},
    {"H.264 motion compensation, no film grain technology (Intel)", guid("604F8E64-4951-4C54-88FE-ABD25C15B3D6")},
    {"H.264 stereo high profile, mbs flag set", guid("D79BE8DA-0CF1-4C81-B82A-69A4E236F43D")},
    {"H.264 stereo high profile", guid("F9AACCBB-C2B6-4CFC-8779-5707B1760552")},
    {"H.264 multiview high profile", guid("705B9D82-76CF-49D6-B7E6-AC8872DB013C")},
    {"H.264 scalable video coding, Scalable Baseline Profile", guid("C30700C4-E384-43E0-B982-2D89EE7F77C4")},
    {"H.264 scalable video coding, Scalable Constrained Baseline Profile",
     guid("9B8175D4-D670-4CF2-A9F0-FA56DF71A1AE")},
    {"H.264 scalable video coding, Scalable High Profile", guid("728012C9-66A8-422F-97E9-B5E39B51C053")},
    {"H.264 scalable video coding, Scalable Constrained High Profile", guid("8EFA5926-BD9E-4B04-8B72-8F977DC44C36")},

    {"Windows Media Video 8 motion compensation", classicMode(0x81)},
    {"Windows Media Video 8 post processing", classicMode(0x80)},
    {"Windows Media Video 9 IDCT", classicMode(0x94)},
    {"Windows Media Video 9 motion compensation", classicMode(0x91)},
    {"Windows Media Video 9 post processing", classicMode(0x90)},

    {"VC-1 variable-length decoder", classicMode(0xA3), AV_CODEC_ID_VC1},
    {"VC-1 variable-length decoder", classicMode(0xA3), AV_CODEC_ID_WMV3},
    {"VC-1 variable-length decoder", classicMode(0xA4), AV_CODEC_ID_VC1},
    {"VC-1 variable-length decoder", classicMode(0xA4), AV_CODEC_ID_WMV3},
    {"VC-1 variable-length decoder 2 (Intel)", guid("E07EC519-E651-4CD6-AC84-1370CCEEC851")},
    {"VC-1 variable-length decoder (Intel)", guid("BCC5DB6D-A2B6-4AF0-ACE4-ADB1F787BC89")},
    {"VC-1 inverse discrete cosine transform", classicMode(0xA2)},
    {"VC-1 motion compensation", classicMode(0xA1)},
    {"VC-1 post processing", classicMode(0xA0)},

    {"MPEG-4 Part 2 nVidia bitstream decoder", guid("9947EC6F-689B-11DC-A320-0019DBBC4184")},
    {"MPEG-4 Part 2 variable-length decoder, Simple Profile", guid("EFD64D74-C9E8-41D7-A5E9-E9B0E39FA319")},
    {"MPEG-4 Part 2 variable-length decoder, Simple&Advanced Profile, no GMC",
     guid("ED418A9F-010D-4EDA-9AE3-9A65358D8D2E")},
    {"MPEG-4 Part 2 variable-length decoder, Simple&Advanced Profile, GMC",
     guid("AB998B5B-4258-44A9-9FEB-94E597A6BAAE")},
    {"MPEG-4 Part 2 variable-length decoder, Simple&Advanced Profile, Avivo",
     guid("7C74ADC6-E2BA-4ADE-86DE-30BEABB40CC1")},

    {"HEVC Main profile", guid("5B11D51B-2F4C-4452-BCC3-09F2A1160CC0"), AV_CODEC_ID_HEVC, kHevcMain},
    {"HEVC Main 10 profile", guid("107AF0E0-EF1A-4D19-ABA8-67A163073D13"), AV_CODEC_ID_HEVC, kHevcMain10},

    {"H.261 decoder, restricted profile A", classicMode(0x01)},
    {"H.261 decoder, restricted profile B", classicMode(0x02)},
    {"H.263 decoder, restricted profile A", classicMode(0x03)},
    {"H.263 decoder, restricted profile B", classicMode(0x04)},
    {"H.263 decoder, restricted profile C", classicMode(0x05)},
    {"H.263 decoder, restricted profile D", classicMode(0x06)},
    {"H.263 decoder, restricted profile E", classicMode(0x07)},
    {"H.263 decoder, restricted profile F", classicMode(0x08)},
};

}  // namespace

// The span takes its length from the array, so added rows are seen without further change.
// `constinit` makes it usable from the initializers of other files, whatever their order.
constinit const std::span<const Mode> dxva_mode_table = kModes;

// FFmpeg's unknown profile is -99 and passes through the second test, while HEVC Main, the lowest
// number in the lists, is 1 and is still compared. For `kH264High`, High (100) is found and High
// 10 (110) is refused.
bool Mode::supports(int profile) const {
    return profiles.empty() || profile < 1 || std::ranges::count(profiles, profile) > 0;
}

// Matches this one GUID in full. The other Intel H.264 modes, which differ from it in a single
// byte, do not count.
bool isIntelClearVideo(const GUID& mode) {
    return mode == kIntelClearVideo;
}

// Tells whether a configuration expects its bitstream unencrypted, going by the GUID in its
// `guidConfigBitstreamEncryption`.
bool isNoEncrypt(const GUID& encryption) {
    return encryption == DXVA2_NoEncrypt;
}

}  // namespace dxva
