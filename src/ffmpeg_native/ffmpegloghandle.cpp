/*
 * Takes FFmpeg's log lines, drops those that are muted, minor or known noise, and writes the rest
 * to the SDK's log as errors. The checks run from cheap to costly: mute and level, then the
 * module, and the text only once it has been formatted. The callback is set for the whole process.
 */
#include "ffmpeg_native/ffmpegloghandle.h"

#include <vuder/log.h>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

std::atomic<bool> ffmpegLogMuted{false};

namespace {

// Many cameras send slightly malformed JPEG, and the decoder complains of every picture.
constexpr std::array<std::string_view, 1> kModuleFilter{"mjpeg"};
// Found anywhere in the message, whereas a module has to match by its whole name.
constexpr std::array<std::string_view, 1> kContentFilter{"APP fields"};

using Prefix = std::array<char, 100>;

// A context that FFmpeg logs for starts with a pointer to its AVClass, hence the cast.
const AVClass* classOf(void* context) {
    return context ? *static_cast<const AVClass**>(context) : nullptr;
}

void* parentOf(void* context) {
    // The offset is the byte position of the parent pointer within the context, and 0 means that
    // there is none. The context must have a class.
    const int offset = classOf(context)->parent_log_context_offset;
    return offset == 0 ? nullptr : *reinterpret_cast<void**>(static_cast<char*>(context) + offset);
}

/// False, leaving the prefix empty, when the context's module is filtered.
bool writePrefix(void* context, Prefix& prefix) {
    const AVClass* type = classOf(context);
    const char* name = type->item_name ? type->item_name(context) : type->class_name;
    if (!name) return true;
    if (std::ranges::find(kModuleFilter, name) != kModuleFilter.end()) return false;
    std::snprintf(prefix.data(), prefix.size(), "[%s @ %p] ", name, context);
    return true;
}

}  // namespace

void ffmpeg_log_handle(void* context, int level, const char* format, va_list arguments) {
    // FFmpeg's levels fall as severity rises: AV_LOG_FATAL (8) passes, AV_LOG_WARNING (24) does
    // not.
    if (ffmpegLogMuted || level > AV_LOG_ERROR) return;

    Prefix parentPrefix{};
    Prefix ownPrefix{};
    if (classOf(context)) {
        // The result is ignored: a filtered parent merely loses its prefix, while a filtered
        // context drops the line.
        if (void* parent = parentOf(context); classOf(parent)) writePrefix(parent, parentPrefix);
        if (!writePrefix(context, ownPrefix)) return;
    }

    char message[1024] = {};
    std::vsnprintf(message, sizeof message, format, arguments);
    const std::string_view text(message);
    if (std::ranges::any_of(kContentFilter, [&](auto noise) { return text.find(noise) != text.npos; })) return;

    QRV_ERROR("%s%s[%d] %s", parentPrefix.data(), ownPrefix.data(), level, message);
}

void installFFmpegLogHandle() {
    av_log_set_callback(ffmpeg_log_handle);
}
