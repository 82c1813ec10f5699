/*
 * Shows pictures in an SDL window by copying each into a texture of its party's tile. New
 * pictures, departures and window events only set changed_; the drawing itself happens in
 * refresh(), once for however many changes came before it. The window therefore stays current only
 * while refresh() is called regularly.
 */
#include "window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

constexpr int kMargin = 12;

/// The largest rectangle of the picture's shape in the middle of `area`.
SDL_Rect fit(LMVideoSize picture, SDL_Rect area) {
    // The smaller ratio wins, so nothing is cropped: 640x480 in 960x540 scales by 1.125 to
    // 720x540, placed 120 from the left.
    const double scale = std::min(1.0 * area.w / picture.width, 1.0 * area.h / picture.height);
    const int width = static_cast<int>(picture.width * scale);
    const int height = static_cast<int>(picture.height * scale);
    return {area.x + (area.w - width) / 2, area.y + (area.h - height) / 2, width, height};
}

}  // namespace

std::unique_ptr<Window> Window::open(const std::string& title) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return nullptr;
    // Keeps SDL from turning SIGINT and SIGTERM into quit events. It has to be set before SDL
    // starts.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;

    std::unique_ptr<Window> window(new Window);
    window->window_.reset(SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 540,
                                           SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN));
    // If either step fails the renderer stays null, and the caller gets null while the unique
    // pointers release what was made.
    if (window->window_) window->renderer_.reset(SDL_CreateRenderer(window->window_.get(), -1, 0));
    return window->renderer_ ? std::move(window) : nullptr;
}

void Window::update(Tile& tile, const LMVideoImageBuffer& picture) {
    // A sender changes its picture's size with the bandwidth.
    if (const LMVideoSize size = picture.getImageSize(); size != tile.size) {
        // A texture cannot be resized, so a new size needs a new one.
        tile.texture.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING,
                                             size.width, size.height));
        tile.size = size;
        SDL_ShowWindow(window_.get());
    }
    // The pitch is that of the Y plane; SDL expects the two chroma planes right behind it.
    SDL_UpdateTexture(tile.texture.get(), nullptr, picture.getRawBuffer(), tile.size.width);
    changed_ = true;
}

void Window::removeRemote(int64_t uid) {
    remotes_.erase(uid);
    changed_ = true;
}

bool Window::refresh() {
    bool stayOpen = true;
    for (SDL_Event event; SDL_PollEvent(&event);) {
        if (event.type == SDL_QUIT) stayOpen = false;
        // A resized or uncovered window needs drawing even without a new picture.
        if (event.type == SDL_WINDOWEVENT) changed_ = true;
    }
    if (std::exchange(changed_, false)) draw();
    return stayOpen;
}

void Window::draw() {
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(renderer_.get(), &width, &height);
    SDL_SetRenderDrawColor(renderer_.get(), 24, 26, 30, SDL_ALPHA_OPAQUE);
    SDL_RenderClear(renderer_.get());

    const int count = static_cast<int>(remotes_.size());
    // Five parties get 3 columns and (5 + 2) / 3 = 2 rows; place 4 is then column 1, row 1. With
    // no party columns is 0, but the loop that divides by it does not run.
    const int columns = static_cast<int>(std::ceil(std::sqrt(count)));
    int place = 0;
    for (const auto& [uid, tile] : remotes_) {
        const int cellWidth = width / columns;
        const int cellHeight = height / ((count + columns - 1) / columns);
        drawTile(tile, {place % columns * cellWidth, place / columns * cellHeight, cellWidth, cellHeight});
        ++place;
    }
    // In a 960x540 window this is 240x135 at (708, 393), which leaves the margin of 12 on the
    // right and below.
    const SDL_Rect corner{width * 3 / 4 - kMargin, height * 3 / 4 - kMargin, width / 4, height / 4};
    // Drawn last, so that it lies on top of the remote parties.
    drawTile(preview_, count == 0 ? SDL_Rect{0, 0, width, height} : corner);
    SDL_RenderPresent(renderer_.get());
}

void Window::drawTile(const Tile& tile, SDL_Rect area) {
    if (!tile.texture) return;
    const SDL_Rect target = fit(tile.size, area);
    SDL_RenderCopy(renderer_.get(), tile.texture.get(), nullptr, &target);
    // The outline has the background's colour, which sets the preview off from the picture behind
    // it.
    SDL_RenderDrawRect(renderer_.get(), &target);
}
