#include <compat/camerainput.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/parseutils.h>
}

#include <algorithm>
#include <cmath>
#include <optional>

#include "camera/camera.h"
#include "camera/virtualinput.h"

namespace compat {
namespace {

const char* optionOf(const AVDictionary* options, const char* name) {
    const AVDictionaryEntry* entry = av_dict_get(options, name, nullptr, 0);
    return entry ? entry->value : "";
}

/// The nearest mode, by size and then by rate. DirectShow's rates are rounded, so 7.5 is asked for as 8; and a camera
/// that is plugged into a slower socket keeps its id but loses sizes.
std::optional<CameraMode> wantedMode(const Camera& camera, const AVDictionary* options) {
    int width = 0;
    int height = 0;
    AVRational rate{};
    if (av_parse_video_size(&width, &height, optionOf(options, "video_size")) < 0) return std::nullopt;
    if (av_parse_video_rate(&rate, optionOf(options, "framerate")) < 0) return std::nullopt;

    const auto distance = [&](const CameraMode& mode) {
        return std::pair(std::abs(mode.width - width) + std::abs(mode.height - height),
                         std::abs(av_q2d(mode.rate) - av_q2d(rate)));
    };
    std::optional<CameraMode> best;
    for (const CameraMode& mode : camera.modes) {
        if (mode.rate.num <= 0 || mode.rate.den <= 0) continue;
        if (!best || distance(mode) < distance(*best)) best = mode;
    }
    return best;
}

int failOpen(AVFormatContext** input, int error) {
    avformat_free_context(*input);
    *input = nullptr;
    return error;
}

int openV4l2Input(AVFormatContext** input, const Camera& camera, const CameraMode& mode, AVDictionary** options) {
    const AVInputFormat* format = av_find_input_format("v4l2");
    if (!format) return failOpen(input, AVERROR_DEMUXER_NOT_FOUND);
    // Left to itself FFmpeg takes a raw format, in which USB carries large pictures at a few frames a second.
    av_dict_set(options, "input_format", mode.format, 0);
    const std::string size = std::to_string(mode.width) + "x" + std::to_string(mode.height);
    av_dict_set(options, "video_size", size.c_str(), 0);
    const std::string rate = std::to_string(mode.rate.num) + "/" + std::to_string(mode.rate.den);
    av_dict_set(options, "framerate", rate.c_str(), 0);
    return avformat_open_input(input, camera.path.c_str(), format, options);
}

}  // namespace

std::vector<Camera> listCameras() {
    std::vector<Camera> cameras = listV4l2Cameras();
    std::ranges::move(listVirtualCameras(), std::back_inserter(cameras));
    return cameras;
}

int openCameraInput(AVFormatContext** input, const std::string& id, const std::string& name, AVDictionary** options) {
    const std::vector<Camera> cameras = listCameras();
    const auto camera =
        id.empty() ? std::ranges::find(cameras, name, &Camera::name) : std::ranges::find(cameras, id, &Camera::id);
    if (camera == cameras.end()) return failOpen(input, AVERROR(ENODEV));

    const auto mode = wantedMode(*camera, *options);
    if (!mode) return failOpen(input, AVERROR(EINVAL));
    return camera->isVirtual ? openVirtualInput(input, *camera, *mode) : openV4l2Input(input, *camera, *mode, options);
}

}  // namespace compat
