/*
 * Draws filled rectangles and lines of dot-matrix text straight into the three planes of a picture
 * buffer. Text is looked up as glyph bitmaps, and each set dot becomes one call of the rectangle
 * fill, so clipping and the halved colour resolution are dealt with in that one place. The canvas
 * keeps only pointers into the buffer, which must therefore outlive it.
 */
#include "camera/canvas.h"

#include <algorithm>

namespace compat {
namespace {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kAdvance = kGlyphWidth + 1;

/// Rows from the top; the highest of five bits is the left dot.
using Glyph = std::array<uint8_t, kGlyphHeight>;

// A character's position here is its index in kGlyphs, so both must be extended together and in
// the same order. A forgotten glyph would still compile and be drawn blank.
constexpr std::string_view kCharacters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-.";
constexpr std::array<Glyph, kCharacters.size()> kGlyphs{{
    {14, 17, 17, 17, 17, 17, 14}, {4, 12, 4, 4, 4, 4, 14},      {14, 17, 1, 2, 4, 8, 31},
    {30, 1, 1, 14, 1, 1, 30},     {2, 6, 10, 18, 31, 2, 2},     {31, 16, 30, 1, 1, 17, 14},
    {14, 16, 16, 30, 17, 17, 14}, {31, 1, 2, 4, 4, 4, 4},       {14, 17, 17, 14, 17, 17, 14},
    {14, 17, 17, 15, 1, 1, 14},   {14, 17, 17, 31, 17, 17, 17}, {30, 17, 17, 30, 17, 17, 30},
    {14, 17, 16, 16, 16, 17, 14}, {30, 17, 17, 17, 17, 17, 30}, {31, 16, 16, 30, 16, 16, 31},
    {31, 16, 16, 30, 16, 16, 16}, {14, 17, 16, 23, 17, 17, 14}, {17, 17, 17, 31, 17, 17, 17},
    {14, 4, 4, 4, 4, 4, 14},      {1, 1, 1, 1, 17, 17, 14},     {17, 18, 20, 24, 20, 18, 17},
    {16, 16, 16, 16, 16, 16, 31}, {17, 27, 21, 21, 17, 17, 17}, {17, 25, 21, 19, 17, 17, 17},
    {14, 17, 17, 17, 17, 17, 14}, {30, 17, 17, 30, 16, 16, 16}, {14, 17, 17, 17, 21, 18, 13},
    {30, 17, 17, 30, 20, 18, 17}, {15, 16, 16, 14, 1, 1, 30},   {31, 4, 4, 4, 4, 4, 4},
    {17, 17, 17, 17, 17, 17, 14}, {17, 17, 17, 17, 17, 10, 4},  {17, 17, 17, 21, 21, 27, 17},
    {17, 17, 10, 4, 10, 17, 17},  {17, 17, 10, 4, 4, 4, 4},     {31, 1, 2, 4, 8, 16, 31},
    {0, 0, 0, 14, 0, 0, 0},       {0, 0, 0, 0, 0, 0, 4},
}};

Glyph glyphOf(char character) {
    if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 'a' + 'A');
    const size_t index = kCharacters.find(character);
    return index == std::string_view::npos ? Glyph{} : kGlyphs[index];
}

// The planes lie back to back. For 1280 by 720, Y takes 921600 bytes, U starts there, and V starts
// a quarter of that later, at 1152000.
std::array<Canvas::Plane, 3> planesOf(uint8_t* picture, int width, int height) {
    const int lumaSize = width * height;
    return {{{picture, width, 1}, {picture + lumaSize, width / 2, 2}, {picture + lumaSize * 5 / 4, width / 2, 2}}};
}

}  // namespace

Canvas::Canvas(uint8_t* picture, int width, int height)
    : width_(width), height_(height), planes_(planesOf(picture, width, height)) {}

void Canvas::fill(int left, int top, int width, int height, Colour colour) {
    for (size_t index = 0; index < planes_.size(); ++index) {
        const Plane& plane = planes_[index];
        // Both edges are clamped and divided alike, so rectangles that touch also touch in the
        // colour planes. Odd edges round down: from x = 3 to 5 only colour column 1 is filled, and
        // from 2 to 3 none.
        const auto column = [&](int x) { return std::clamp(x, 0, width_) / plane.step; };
        const auto row = [&](int y) { return std::clamp(y, 0, height_) / plane.step; };
        for (int y = row(top); y < row(top + height); ++y) {
            std::fill(plane.row(y) + column(left), plane.row(y) + column(left + width), colour[index]);
        }
    }
}

void Canvas::write(std::string_view text, int top, int dot, Colour colour) {
    // Each character counts six dots, gap included. Twenty characters at 12 pixels a dot need
    // 1440, so on a width of 1280 the dot shrinks to 10. It stops at 1, and a line that is still
    // too long is clipped by fill.
    const int dotsAcross = static_cast<int>(text.size()) * kAdvance;
    while (dot > 1 && dotsAcross * dot > width_) --dot;

    // On even columns the colour of a dot does not spill into its neighbours.
    int left = (width_ - (dotsAcross - 1) * dot) / 4 * 2;
    for (const char character : text) {
        const Glyph glyph = glyphOf(character);
        for (int y = 0; y < kGlyphHeight; ++y) {
            for (int x = 0; x < kGlyphWidth; ++x) {
                if ((glyph[y] >> (kGlyphWidth - 1 - x)) & 1) fill(left + x * dot, top + y * dot, dot, dot, colour);
            }
        }
        // Six dots are an even number of pixels whatever the dot's size, so each character starts
        // on an even column as the first does.
        left += kAdvance * dot;
    }
}

}  // namespace compat
