#pragma once

// The decoder modes of DirectX Video Acceleration.

#include <windows.h>

// FFmpeg's headers refuse C++ unless the integer constant macros are already defined.
#include <cstdint>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <span>

namespace dxva {

struct Mode {
    const char* name;
    GUID guid;
    /// None for a mode that FFmpeg cannot drive, which is listed only for its name.
    AVCodecID codec = AV_CODEC_ID_NONE;
    /// Empty for any.
    std::span<const int> profiles;

    /// A profile that is not known yet passes.
    bool supports(int profile) const;
};

/// In order of preference.
extern const std::span<const Mode> dxva_mode_table;

bool isIntelClearVideo(const GUID& mode);
bool isNoEncrypt(const GUID& encryption);

}  // namespace dxva
