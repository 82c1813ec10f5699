/*
 * Gives neutral answers: map and createHandle return null whatever the arguments and unmap does
 * nothing, so a caller of these must cope with null. Two flags record that sharing failed and that
 * the display is closing; the first can be read back here.
 */
#include <ravor/ffmpeg_native/hardware_surface_decoder/videosurfaceinterop.h>

VideoSurfaceInterop::~VideoSurfaceInterop() = default;

void* VideoSurfaceInterop::map(SurfaceType /*type*/, const LMPixelFormatEx& /*format*/, void* /*handle*/,
                               int /*plane*/) {
    return nullptr;
}

void VideoSurfaceInterop::unmap(void* /*handle*/) {}

void* VideoSurfaceInterop::createHandle(void* /*handle*/, SurfaceType /*type*/, const LMPixelFormatEx& /*format*/,
                                        int /*plane*/, int /*width*/, int /*height*/) {
    return nullptr;
}

void VideoSurfaceInterop::set_hardware_surface_share_failed() {
    hardware_surface_share_failed.raise();
}

bool VideoSurfaceInterop::is_hardware_surface_share_failed() const {
    return hardware_surface_share_failed;
}

void VideoSurfaceInterop::set_display_closing_in_uithread() {
    display_closing_in_uithread.raise();
}
