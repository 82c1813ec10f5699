#pragma once

#include <string>

struct AVDictionary;
struct AVFormatContext;

namespace compat {

/// `avformat_open_input` for a camera that DirectShow lists, with that function's result: on failure `*input` has
/// been freed. The camera is found by `id`, or by `name` when the id is empty; neither is handed to FFmpeg as a URL.
/// The options "video_size" and "framerate" choose the nearest mode. Reads give EAGAIN between pictures.
int openCameraInput(AVFormatContext** input, const std::string& id, const std::string& name, AVDictionary** options);

}  // namespace compat
