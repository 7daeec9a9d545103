#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/math.h"
#include "platform/scene.h"

namespace engine {

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    bool operator==(const Color&) const = default;
};

inline constexpr Color kColorWhite{1, 1, 1, 1};
inline constexpr Color kColorRed{1, 0, 0, 1};
inline constexpr Color kColorGreen{0, 1, 0, 1};
inline constexpr Color kColorClear{0, 0, 0, 0};

class Material {
public:
    explicit Material(std::string name = "Material") : name(std::move(name)) {}
    std::string name;
    std::string shader = "Standard";
    Color color;
    std::map<std::string, float, std::less<>> floats;

    float GetFloat(std::string_view property) const;
    void SetFloat(std::string_view property, float value) { floats[std::string(property)] = value; }
};

// An axis-aligned box in the mesh's own space.
struct Bounds {
    Vector3 center{0};
    Vector3 extents{0};  // half the size
};

class Mesh {
public:
    std::string name;
    std::vector<Vector3> vertices;
    std::vector<Vector3> normals;
    std::vector<int> triangles;
    Bounds bounds;

    // Area-weighted vertex normals from the triangles (vertices in no triangle point up).
    void RecalculateNormals();
    // The smallest box around the vertices.
    void RecalculateBounds();
};

class MeshFilter : public Component {
public:
    std::shared_ptr<Mesh> sharedMesh;
    // This filter's own copy, made from the shared mesh on first use.
    std::shared_ptr<Mesh> mesh();

private:
    bool ownMesh = false;
};

// Draws its object with one or more materials. The shared materials may be used by many
// renderers; asking for the renderer's own materials copies them for this renderer once.
class Renderer : public Component {
public:
    std::vector<std::shared_ptr<Material>> sharedMaterials;

    std::shared_ptr<Material> sharedMaterial() const;
    void SetSharedMaterial(std::shared_ptr<Material> material);
    std::shared_ptr<Material> material();
    const std::vector<std::shared_ptr<Material>>& materials();
    void SetMaterial(std::shared_ptr<Material> material);
    void SetMaterials(std::vector<std::shared_ptr<Material>> materials);

private:
    bool ownMaterials = false;
};

class MeshRenderer : public Renderer {};
class SkinnedMeshRenderer : public Renderer {};

class Camera : public Component {
public:
    float fieldOfView = 60;
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000;
    // The first enabled camera on an active object tagged "MainCamera".
    static Camera* main();
};

enum class FogMode { Linear, Exponential, ExponentialSquared };

struct RenderState {
    bool fog = false;
    FogMode fogMode = FogMode::ExponentialSquared;
    float fogStartDistance = 0;
    float fogEndDistance = 300;
    float fogDensity = 0.01f;
    Color fogColor{0.5f, 0.5f, 0.5f, 1};
    int qualityLevel = 2;
    int qualityLevelCount = 3;
};

class RenderSettings {
public:
    static RenderState& state();
    static bool fog() { return state().fog; }
    static void SetFog(bool on) { state().fog = on; }
    static FogMode fogMode() { return state().fogMode; }
    static void SetFogMode(FogMode mode) { state().fogMode = mode; }
    static float fogStartDistance() { return state().fogStartDistance; }
    static void SetFogStartDistance(float d) { state().fogStartDistance = d; }
    static float fogEndDistance() { return state().fogEndDistance; }
    static void SetFogEndDistance(float d) { state().fogEndDistance = d; }
};

class QualitySettings {
public:
    static int GetQualityLevel();
    // Clamped to the available levels.
    static void SetQualityLevel(int level);
};

enum class ReflectionProbeRefreshMode { OnAwake, EveryFrame, ViaScripting };

class ReflectionProbe : public Component {
public:
    ReflectionProbeRefreshMode refreshMode = ReflectionProbeRefreshMode::OnAwake;
    int RenderProbe() { return ++renders; }
    int renderCount() const { return renders; }

private:
    int renders = 0;
};

}  // namespace engine
