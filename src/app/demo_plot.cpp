/*
 * Draws a top-down picture of the city and the clients' drives into an in-memory RGB buffer, then
 * encodes it as a PNG. WriteDemoPlot first colours each pixel by testing the ground point under
 * it, then paints dots and lines, which map ground metres back to pixels. Later paint overwrites
 * earlier paint with no blending, so the order of the passes decides what stays visible.
 */
#include "demo_plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include "content/city_scene.h"

namespace app {

namespace {

using Rgb = std::array<std::uint8_t, 3>;

constexpr int kSize = 800;
constexpr float kMargin = 20;  // metres of ground around the outer streets
constexpr Rgb kBlock{196, 196, 188};
constexpr Rgb kStreet{70, 72, 78};
constexpr Rgb kOutside{120, 150, 110};

struct Palette {
    const char* name;
    Rgb line;
    Rgb copy;
};
constexpr Palette kPalette[] = {
    {"red", {230, 40, 40}, {255, 170, 160}},      {"blue", {40, 90, 240}, {160, 190, 255}},
    {"yellow", {240, 200, 20}, {255, 240, 150}},  {"green", {30, 170, 60}, {160, 235, 170}},
    {"magenta", {210, 40, 210}, {245, 170, 245}}, {"cyan", {20, 190, 210}, {170, 240, 250}},
    {"orange", {245, 130, 20}, {255, 205, 150}},  {"white", {250, 250, 250}, {210, 210, 210}},
};

// The palette has eight entries and wraps around, so client 8 gets red again like client 0.
const Palette& ColourOf(std::size_t client) { return kPalette[client % std::size(kPalette)]; }

class Canvas {
public:
    Canvas() : pixels(static_cast<std::size_t>(kSize) * kSize * 3) {}

    // Ground x to the right, ground z up the picture.
    float Scale() const { return kSize / (2 * (content::CityGrid::kHalfSpan + content::CityGrid::kStreetWidth / 2 + kMargin)); }
    // Ground x = 0 lands on column 400; at a scale of 2 pixels per metre, x = 50 lands on column
    // 500.
    int Column(float x) const { return static_cast<int>(std::lround(kSize / 2.0f + x * Scale())); }
    int Row(float z) const { return static_cast<int>(std::lround(kSize / 2.0f - z * Scale())); }
    engine::Vector3 Ground(int column, int row) const {
        // Adding half a pixel samples the middle of the pixel rather than its corner.
        return {(column + 0.5f - kSize / 2.0f) / Scale(), 0, (kSize / 2.0f - row - 0.5f) / Scale()};
    }

    void Set(int column, int row, Rgb colour) {
        // Clips here, so Dot and Line may run past the picture's edge without writing outside the
        // buffer.
        if (column < 0 || row < 0 || column >= kSize || row >= kSize) return;
        std::copy(colour.begin(), colour.end(), pixels.begin() + (static_cast<std::ptrdiff_t>(row) * kSize + column) * 3);
    }
    void Dot(engine::Vector3 at, int radius, Rgb colour) {
        const int c = Column(at.x), r = Row(at.z);
        for (int dr = -radius; dr <= radius; ++dr) {
            for (int dc = -radius; dc <= radius; ++dc) {
                if (dr * dr + dc * dc <= radius * radius) Set(c + dc, r + dr, colour);
            }
        }
    }
    void Line(engine::Vector3 from, engine::Vector3 to, Rgb colour) {
        const float length = glm::length(to - from) * Scale();
        // The length is in pixels, so neighbouring dots are at most about one pixel apart: 2.4
        // pixels gives 3 steps and 4 dots. At least one step keeps equal end points from dividing
        // by zero.
        const int steps = std::max(1, static_cast<int>(std::ceil(length)));
        for (int i = 0; i <= steps; ++i) Dot(from + (to - from) * (static_cast<float>(i) / steps), 1, colour);
    }
    bool Write(const std::string& file) const {
        return stbi_write_png(file.c_str(), kSize, kSize, 3, pixels.data(), kSize * 3) != 0;
    }

private:
    std::vector<std::uint8_t> pixels;
};

}  // namespace

const char* PlotColourName(std::size_t client) { return ColourOf(client).name; }

bool WriteDemoPlot(const std::string& file, const std::vector<PlottedClient>& clients) {
    Canvas canvas;
    const float edge = content::CityGrid::kHalfSpan + content::CityGrid::kStreetWidth / 2;
    for (int row = 0; row < kSize; ++row) {
        for (int column = 0; column < kSize; ++column) {
            const engine::Vector3 ground = canvas.Ground(column, row);
            const bool inside = std::abs(ground.x) <= edge && std::abs(ground.z) <= edge;
            canvas.Set(column, row, !inside ? kOutside : content::CityGrid::OnStreet(ground) ? kStreet : kBlock);
        }
    }
    // Copies first, so each real path stays visible on top of the copies that trail it.
    for (std::size_t i = 0; i < clients.size(); ++i) {
        for (const auto& copy : clients[i].copiesSeenByOthers) {
            // Draws every sixth sample, so 13 samples give dots at 0, 6 and 12.
            for (std::size_t k = 0; k < copy.size(); k += 6) canvas.Dot(copy[k], 2, ColourOf(i).copy);
        }
    }
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const auto& path = clients[i].path;
        // A path with fewer than two points draws no line.
        for (std::size_t k = 1; k < path.size(); ++k) canvas.Line(path[k - 1], path[k], ColourOf(i).line);
    }
    return canvas.Write(file);
}

}  // namespace app
