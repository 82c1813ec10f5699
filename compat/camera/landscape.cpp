// The generated picture: a landscape that passes by as if seen from a train. It is painted once; a frame is that
// painting with each of its horizontal bands rotated at its own speed, so it costs little more than a copy.

#include <compat/framestamp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <numbers>
#include <random>
#include <tuple>
#include <utility>

#include "camera/canvas.h"
#include "camera/picturesource.h"

namespace compat {
namespace {

/// BT.601, from 0xRRGGBB.
constexpr Colour rgb(uint32_t value) {
    const int r = static_cast<int>(value >> 16);
    const int g = static_cast<int>(value >> 8 & 0xFF);
    const int b = static_cast<int>(value & 0xFF);
    return {static_cast<uint8_t>(16 + (66 * r + 129 * g + 25 * b) / 256),
            static_cast<uint8_t>(128 + (-38 * r - 74 * g + 112 * b) / 256),
            static_cast<uint8_t>(128 + (112 * r - 94 * g - 18 * b) / 256)};
}

struct Palette {
    Colour zenith;
    Colour horizon;
    Colour sun;
    std::array<Colour, 3> hills;  ///< From far to near.
};

constexpr Palette kPalettes[] = {
    {rgb(0x35286B), rgb(0xFF9A6B), rgb(0xFFE9B8), {rgb(0xA8567F), rgb(0x64376B), rgb(0x2D1F47)}},
    {rgb(0x1769AA), rgb(0xBDE6F2), rgb(0xFFFBE0), {rgb(0x6C9FB8), rgb(0x3C8070), rgb(0x184A3F)}},
    {rgb(0x0B1640), rgb(0x4F7FC4), rgb(0xEAF1FF), {rgb(0x34548F), rgb(0x21386B), rgb(0x111E42)}},
    {rgb(0x9C3848), rgb(0xFFC978), rgb(0xFFF6D8), {rgb(0xD07A52), rgb(0x94473A), rgb(0x4A2229)}},
    {rgb(0x0D5560), rgb(0xD8EDB0), rgb(0xFFFDE8), {rgb(0x6FAE94), rgb(0x35806F), rgb(0x124742)}},
    {rgb(0x4B3F9E), rgb(0xF8C4DC), rgb(0xFFF7F0), {rgb(0xA58BCB), rgb(0x6E5AA6), rgb(0x362C66)}},
};
constexpr Colour kTextColour = rgb(0xFFFFFF);
constexpr Colour kFooterColour = rgb(0x101218);

/// Rows that move together. One ridge lies wholly inside them, in front of ground that is the same all along a row,
/// which is why the seams between bands do not show. Heights are fractions of the picture's.
struct Band {
    double top;
    double bottom;
    double ridge;   ///< Its mean height.
    double relief;  ///< How far it strays from that.
    int trees;
    double treeHeight;
    int secondsToPass;
};

constexpr std::array<Band, 3> kBands{{
    {0.00, 0.58, 0.490, 0.085, 0, 0, 60},
    {0.58, 0.71, 0.665, 0.040, 46, 0.045, 20},
    {0.71, 0.87, 0.835, 0.030, 17, 0.095, 8},
}};

constexpr double kSunHeight = 0.40;
constexpr double kSunRadius = 0.07;

/// FNV-1a, which unlike `std::hash` gives a name the same look everywhere.
uint32_t hashOf(const std::string& name) {
    uint32_t hash = 2166136261U;
    for (const char character : name) hash = (hash ^ static_cast<uint8_t>(character)) * 16777619U;
    return hash;
}

double mix(double from, double to, double share) {
    return from + (to - from) * std::clamp(share, 0.0, 1.0);
}

double drawFraction(std::minstd_rand& random) {
    return static_cast<double>(random()) / std::minstd_rand::max();
}

/// The band's skyline in each column, as a fraction of the height. Its two ends meet.
std::vector<double> makeSkyline(const Band& band, int width, std::minstd_rand& random) {
    constexpr std::pair<int, double> kWaves[] = {{2, 0.45}, {3, 0.3}, {7, 0.17}, {13, 0.08}};
    constexpr double kTreeHalfWidth = 0.16;  // For each unit of a tree's height.

    std::vector<double> ground(width, band.ridge);
    for (const auto& [crests, weight] : kWaves) {
        const double phase = drawFraction(random);
        for (int x = 0; x < width; ++x) {
            ground[x] += band.relief * weight * std::sin(2 * std::numbers::pi * (1.0 * crests * x / width + phase));
        }
    }

    std::vector<double> skyline = ground;
    for (int tree = 0; tree < band.trees; ++tree) {
        const double place = drawFraction(random);
        const double height = band.treeHeight * mix(0.5, 1, drawFraction(random));
        for (int x = 0; x < width; ++x) {
            const double fromTrunk = std::abs(std::remainder(1.0 * x / width - place, 1.0));
            skyline[x] = std::min(skyline[x], ground[x] - height + fromTrunk / kTreeHalfWidth);
        }
    }
    return skyline;
}

class Landscape {
public:
    Landscape(const std::string& name, const CameraMode& mode)
        : name_(name),
          width_(mode.width),
          height_(mode.height),
          palette_(kPalettes[hashOf(name) % std::size(kPalettes)]),
          pixels_(static_cast<size_t>(width_) * height_ * 3 / 2),
          painting_(pixels_.data(), width_, height_) {
        std::minstd_rand random(hashOf(name));
        for (size_t band = 0; band < kBands.size(); ++band) paintBand(band, makeSkyline(kBands[band], width_, random));
    }

    void draw(int64_t tick, uint8_t* picture) const {
        Canvas canvas(picture, width_, height_);
        const auto number = static_cast<uint32_t>(tick % framestamp::kPeriod);
        for (const Band& band : kBands) moveBand(band, tick, canvas);
        drawCaption(number, canvas);
        drawStamp(number, canvas);
    }

private:
    /// Even, so that the colour planes agree.
    int rowAt(double fraction) const { return static_cast<int>(std::lround(fraction * height_ / 2)) * 2; }
    int columnAt(double fraction) const { return static_cast<int>(std::lround(fraction * width_ / 2)) * 2; }

    // The painting is worked out for one plane at a time; x and y are in units of the picture's height.

    double skyAt(size_t plane, double x, double y) const {
        const double sky =
            mix(palette_.zenith[plane], palette_.horizon[plane], y * y / (kSunHeight * kBands[0].bottom));
        const double fromCentre = x - 0.5 * width_ / height_;
        const double fromRim = std::sqrt(fromCentre * fromCentre + (y - kSunHeight) * (y - kSunHeight)) - kSunRadius;
        const double nearness = std::max(0.0, 1 - fromRim / (4 * kSunRadius));
        const double glow = 0.45 * nearness * nearness * nearness;
        return mix(sky, palette_.sun[plane], std::max(glow, 0.5 - fromRim * height_));
    }

    /// Mist gathers at the foot of each hill.
    double hillAt(size_t band, size_t plane, double y) const {
        return mix(palette_.hills[band][plane], palette_.horizon[plane], 1.3 * (y - kBands[band].ridge));
    }

    void paintBand(size_t band, const std::vector<double>& skyline) {
        for (size_t index = 0; index < painting_.planes().size(); ++index) {
            const Canvas::Plane& plane = painting_.planes()[index];
            const double sample = 1.0 * plane.step / height_;
            for (int row = rowAt(kBands[band].top) / plane.step; row < rowAt(kBands[band].bottom) / plane.step; ++row) {
                const double y = row * sample;
                const double hill = hillAt(band, index, y);
                for (int x = 0; x < plane.width; ++x) {
                    const double behind = band == 0 ? skyAt(index, x * sample, y) : hillAt(band - 1, index, y);
                    const double covered = 0.5 + (y - skyline[static_cast<size_t>(x) * plane.step]) / (2 * sample);
                    plane.row(row)[x] = static_cast<uint8_t>(mix(behind, hill, covered));
                }
            }
        }
    }

    void moveBand(const Band& band, int64_t tick, Canvas& canvas) const {
        const int ticksToPass = band.secondsToPass * framestamp::kFramesPerSecond;
        const auto shift = static_cast<int>(tick % ticksToPass * width_ / ticksToPass);
        for (size_t index = 0; index < canvas.planes().size(); ++index) {
            const Canvas::Plane& from = painting_.planes()[index];
            for (int y = rowAt(band.top) / from.step; y < rowAt(band.bottom) / from.step; ++y) {
                const uint8_t* row = from.row(y);
                std::rotate_copy(row, row + shift / from.step, row + from.width, canvas.planes()[index].row(y));
            }
        }
    }

    void drawCaption(uint32_t number, Canvas& canvas) const {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%07u", number);
        canvas.write(name_, rowAt(0.06), height_ / 60, kTextColour);
        canvas.write(digits, rowAt(0.22), height_ / 90, kTextColour);
    }

    void drawStamp(uint32_t number, Canvas& canvas) const {
        const Colour light{framestamp::kLightLuma, palette_.horizon[1], palette_.horizon[2]};
        const Colour dark{framestamp::kDarkLuma, kFooterColour[1], kFooterColour[2]};
        const int gap = height_ / 360 * 2;
        const uint32_t bits = framestamp::encode(number);

        canvas.fill(0, rowAt(kBands.back().bottom), width_, height_, kFooterColour);
        for (int cell = 0; cell < framestamp::kCells; ++cell) {
            const framestamp::Area area = framestamp::cellArea(cell);
            const int left = columnAt(area.left);
            const int top = rowAt(area.top);
            const bool lit = ((bits >> (framestamp::kCells - 1 - cell)) & 1) != 0;
            canvas.fill(left, top, columnAt(area.left + area.width) - left - gap,
                        rowAt(area.top + area.height) - top - gap, lit ? light : dark);
        }
    }

    const std::string name_;
    const int width_;
    const int height_;
    const Palette& palette_;
    std::vector<uint8_t> pixels_;
    const Canvas painting_;
};

/// Painting a landscape costs as much as a few hundred of its frames, and more than the deadline of an open on a busy
/// machine. So each name and size is painted once, and every input of that camera shares it: a camera that is plugged
/// back in opens as fast as a real one.
std::shared_ptr<const Landscape> landscapeOf(const std::string& name, const CameraMode& mode) {
    // Never destroyed, so that a camera that is opened while the process exits finds it.
    static auto* const mutex = new std::mutex;
    static auto* const painted = new std::map<std::tuple<std::string, int, int>, std::shared_ptr<const Landscape>>;
    std::lock_guard lock(*mutex);
    auto& landscape = (*painted)[{name, mode.width, mode.height}];
    if (!landscape) landscape = std::make_shared<const Landscape>(name, mode);
    return landscape;
}

class SharedLandscape : public PictureSource {
public:
    explicit SharedLandscape(std::shared_ptr<const Landscape> landscape) : landscape_(std::move(landscape)) {}

    bool draw(int64_t tick, uint8_t* picture) override {
        landscape_->draw(tick, picture);
        return true;
    }

private:
    const std::shared_ptr<const Landscape> landscape_;
};

}  // namespace

std::vector<CameraMode> landscapeModes() {
    constexpr AVRational kRate{framestamp::kFramesPerSecond, 1};
    return {{1920, 1080, kRate}, {1280, 720, kRate}, {960, 540, kRate}, {640, 480, kRate},
            {640, 360, kRate},   {320, 240, kRate},  {320, 180, kRate}};
}

std::unique_ptr<PictureSource> makeLandscape(const std::string& name, const CameraMode& mode) {
    return std::make_unique<SharedLandscape>(landscapeOf(name, mode));
}

}  // namespace compat
