#pragma once
#include <memory>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>

#include "platform/rendering.h"
#include "render/draw_list.h"
#include "render/view.h"

namespace render {

// What one frame of the 3D view is drawn with.
struct Frame {
    glm::mat4 view{1.0f};
    glm::mat4 projection{1.0f};
    engine::Vector3 eye{0};
    engine::RenderState atmosphere;
    int width = 1280, height = 720;
};

// Draws draw items with a simple directional light and the world's fog, into whatever
// framebuffer is bound. Needs a current OpenGL 3.3 core context for its whole life.
class SceneRenderer {
public:
    SceneRenderer();
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    void Draw(const std::vector<DrawItem>& items, const Frame& frame);

    // The sky behind everything when there is no fog.
    static constexpr engine::Color kSkyColor{0.52f, 0.68f, 0.86f, 1};

private:
    struct Buffers {
        unsigned vao = 0, vbo = 0, ebo = 0;
        int indexCount = 0;
    };
    struct CachedMesh {
        Buffers buffers;
        std::vector<engine::Vector3> vertices;  // what was uploaded, to notice a deformed mesh
        std::size_t triangleCount = 0;
        bool seen = false;
    };

    Buffers Upload(const std::vector<float>& interleaved, const std::vector<unsigned>& indices);
    void Release(Buffers& buffers);
    const Buffers& MeshBuffers(const engine::Mesh& mesh);

    unsigned program = 0;
    int modelAt = -1, normalAt = -1, viewProjectionAt = -1, colorAt = -1, eyeAt = -1, lightAt = -1;
    int fogModeAt = -1, fogStartAt = -1, fogEndAt = -1, fogDensityAt = -1, fogColorAt = -1;
    Buffers box, sphere, cylinder;
    std::unordered_map<const engine::Mesh*, CachedMesh> meshes;
};

}  // namespace render
