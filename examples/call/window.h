#pragma once

#include <SDL.h>

#include <map>
#include <memory>
#include <string>

#include "picture.h"

/// The remote parties side by side, with the preview in a corner. For the main thread only.
class Window {
public:
    /// Null when there is no display. The window shows itself with the first picture.
    static std::unique_ptr<Window> open(const std::string& title);

    void showRemote(int64_t uid, const Picture& picture) { update(remotes_[uid], *picture); }
    void showPreview(const Picture& picture) { update(preview_, *picture); }
    void removeRemote(int64_t uid);

    /// Handles events and draws what has changed. False when the user wants the window closed.
    bool refresh();

private:
    struct Deleter {
        void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
        void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
        void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
    };

    struct Tile {
        std::unique_ptr<SDL_Texture, Deleter> texture;
        LMVideoSize size;
    };

    Window() = default;

    void update(Tile& tile, const LMVideoImageBuffer& picture);
    void draw();
    void drawTile(const Tile& tile, SDL_Rect area);

    std::unique_ptr<SDL_Window, Deleter> window_;
    std::unique_ptr<SDL_Renderer, Deleter> renderer_;
    std::map<int64_t, Tile> remotes_;
    Tile preview_;
    bool changed_ = true;
};
