/*
 * Saves at most one picture per party and second as a PNG. The calling thread only decides whether
 * a picture is due; converting and writing it happen on a queue of the object's own, which the
 * destructor drains.
 */
#include "snapshots.h"

#include <SDL.h>
#include <png.h>

#include <cstdio>
#include <future>
#include <vector>

namespace {

bool writePng(const LMVideoImageBuffer& picture, const std::string& path) {
    const auto [width, height] = picture.getImageSize();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    image.flags = PNG_IMAGE_FLAG_FAST;

    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    // The pitches are bytes per row: the width for the Y plane, and three per pixel for RGB, so
    // 1920 for a width of 640.
    return SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_IYUV, picture.getRawBuffer(), width, SDL_PIXELFORMAT_RGB24,
                             rgb.data(), 3 * width) == 0 &&
           png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

}  // namespace

Snapshots::Snapshots(std::filesystem::path directory) : directory_(std::move(directory)) {
    std::error_code error;
    std::filesystem::create_directories(directory_, error);
    if (error) throw std::runtime_error("cannot make " + directory_.string() + ": " + error.message());
}

Snapshots::~Snapshots() {
    // This task queues up behind the pending writes, so its completion means that they are done.
    const auto written = std::make_shared<std::promise<void>>();
    QRVDispatch::sharedInst()->runOnQueue(queue_, [written] { written->set_value(); });
    written->get_future().wait();
}

void Snapshots::offer(const Picture& picture, int64_t uid, int64_t second) {
    // A new party starts at 0. After a picture of second 3 the entry is 4, so later ones of second
    // 3 are skipped.
    if (second < nextSecond_[uid]) return;
    nextSecond_[uid] = second + 1;
    const std::string path = directory_ / (std::to_string(uid) + '-' + std::to_string(second) + ".png");
    // Holding the picture keeps its pixels unchanged until the task has run.
    QRVDispatch::sharedInst()->runOnQueue(queue_, [picture, path] {
        if (!writePng(*picture, path)) std::fprintf(stderr, "ravor-call: cannot write %s\n", path.c_str());
    });
}
