#pragma once

// The walk through DirectShow's devices, pins and media types that yields the camera list.

#include <dshow.h>
#include <ravor/ffmpeg_native/nativevideodeviceinfo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using NativeCameraList = std::vector<std::shared_ptr<NativeCameraInfo>>;

/// One video media type of one output pin.
struct WinNativeCameraSupportParamDetail {
    /// One line, for the log.
    std::string toString() const;

    // The format is left to FFmpeg, so these three stay empty.
    int32_t device_pix_fmt = 0;
    GUID device_pix_fmt_guid{};
    std::string device_pix_fmt_guid_str;

    int32_t pin_index = 0;  ///< Among the output pins.
    std::string pin_category_str;
    GUID pin_category{};
    std::string pin_ach_name;

    int32_t param_index = 0;  ///< Among the pin's media types, from 1.
    int32_t param_width = 0;
    int32_t param_height = 0;
    int32_t param_fps = 0;
};

/// Replaces `cameras` when the walk reaches its end. Brings COM up on the calling thread for as long as it takes.
void win_update_device_info_list(NativeCameraList& cameras, bool logDetail);

/// The cameras behind the monikers; those that cannot be asked are left out.
NativeCameraList describeCameras(IEnumMoniker& monikers, bool logDetail);

/// Leaves `category` alone when it fails.
HRESULT get_pin_category(IPin* pin, GUID* category);

std::string guid_to_string(const GUID& guid);
