#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace compat {

/// The values of Y, U and V.
using Colour = std::array<uint8_t, 3>;

/// Draws into a planar YUV 4:2:0 picture of even size, without padding, that somebody else owns.
class Canvas {
public:
    struct Plane {
        uint8_t* pixels;
        int width;
        int step;  ///< How many of the picture's pixels one sample spans, either way.

        uint8_t* row(int y) const { return pixels + static_cast<std::ptrdiff_t>(y) * width; }
    };

    Canvas(uint8_t* picture, int width, int height);

    const std::array<Plane, 3>& planes() const { return planes_; }

    /// What lies outside the picture is left out.
    void fill(int left, int top, int width, int height, Colour colour);

    /// One centred line in capitals of 5 by 7 dots, each `dot` pixels wide, or less if the line is too long
    /// for that. What the font lacks stays blank.
    void write(std::string_view text, int top, int dot, Colour colour);

private:
    const int width_;
    const int height_;
    const std::array<Plane, 3> planes_;
};

}  // namespace compat
