/*
 * Translates pixel format numbers in both directions through one table of runs. Within a run the
 * two numberings differ by a fixed offset, so a number is converted by its distance from the run's
 * start.
 */
#include "video/pixelformat.h"

namespace {

/// Formats that follow one another in both numberings.
struct FormatRun {
    int firstExported;
    AVPixelFormat first;
    AVPixelFormat last;
};

// The runs must not overlap on either side, since the first match wins. The last one reaches to
// the end of the list in the FFmpeg header that is built against.
constexpr FormatRun kFormatRuns[] = {
    {0, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGR555LE},
    {46, AV_PIX_FMT_VAAPI, AV_PIX_FMT_VAAPI},
    {47, AV_PIX_FMT_YUV420P16LE, AV_PIX_FMT_BAYER_GRBG16BE},
    {154, AV_PIX_FMT_YUV440P10LE, AVPixelFormat(AV_PIX_FMT_NB - 1)},
};

}  // namespace

AVPixelFormat toAVPixelFormat(int exportedFormat) {
    for (const auto& run : kFormatRuns) {
        if (exportedFormat >= run.firstExported && exportedFormat - run.firstExported <= run.last - run.first)
            return AVPixelFormat(run.first + (exportedFormat - run.firstExported));
    }
    return AV_PIX_FMT_NONE;
}

LMPixelFormat toLMPixelFormat(AVPixelFormat format) {
    for (const auto& run : kFormatRuns) {
        if (format >= run.first && format <= run.last) return LMPixelFormat(run.firstExported + (format - run.first));
    }
    return LMPixelFormatNone;
}
