/*
 * Draws one frame of 3D items with a single shader program. The constructor builds the program and
 * uploads three fixed shapes; Draw then walks the item list twice, opaque items first and
 * see-through ones second. Mesh items take their buffers from a cache keyed by the mesh's address,
 * which uploads again when the mesh has changed and gives back what the latest frame did not use.
 * Fixed shapes and meshes share one vertex layout of six floats, position then normal, so the same
 * program and the same Upload serve them both.
 */
#include "render/scene_renderer.h"

#include <cmath>
#include <utility>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <glm/gtc/type_ptr.hpp>

#include "render/gl.h"

namespace render {
namespace {

// The attribute locations 0 and 1 must match the pointers set in Upload. The normal leaves here
// without unit length; the fragment shader normalises it after interpolation.
constexpr const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
uniform mat4 model;
uniform mat3 normalMatrix;
uniform mat4 viewProjection;
out vec3 worldPosition;
out vec3 worldNormal;
void main() {
    vec4 world = model * vec4(position, 1.0);
    worldPosition = world.xyz;
    worldNormal = normalMatrix * normal;
    gl_Position = viewProjection * world;
}
)";

// Fog as the engine defines it: 0 linear, 1 exponential, 2 exponential squared, -1 off.
constexpr const char* kFragmentShader = R"(#version 330 core
in vec3 worldPosition;
in vec3 worldNormal;
uniform vec4 color;
uniform vec3 eye;
uniform vec3 towardLight;
uniform int fogMode;
uniform float fogStart;
uniform float fogEnd;
uniform float fogDensity;
uniform vec3 fogColor;
out vec4 fragment;
void main() {
    vec3 n = normalize(worldNormal);
    float diffuse = max(dot(n, towardLight), 0.0);
    float sky = 0.5 + 0.5 * n.y;
    vec3 lit = color.rgb * (0.4 + 0.15 * sky + 0.55 * diffuse);
    float d = distance(worldPosition, eye);
    float clear = 1.0;
    if (fogMode == 0) clear = fogEnd > fogStart ? (fogEnd - d) / (fogEnd - fogStart) : (d >= fogEnd ? 0.0 : 1.0);
    else if (fogMode == 1) clear = exp(-fogDensity * d);
    else if (fogMode == 2) clear = exp(-(fogDensity * d) * (fogDensity * d));
    clear = clamp(clear, 0.0, 1.0);
    fragment = vec4(mix(fogColor, lit, clear), color.a);
}
)";

// Returns a shader the caller must delete. On failure it throws with the driver's log, cut to what
// fits in the buffer.
unsigned Compile(GLenum kind, const char* source) {
    const unsigned shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    int ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        throw std::runtime_error(std::string("shader does not compile: ") + log);
    }
    return shader;
}

// Appends one vertex as six floats. The shape builders rely on this size: they divide the vector's
// size by 6 to find the index of the next vertex.
void Push(std::vector<float>& out, glm::vec3 p, glm::vec3 n) {
    out.insert(out.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
}

// A cube of side 1 about the origin. Each face has four vertices of its own, 24 in all, because a
// corner shared between faces would need three different normals.
void BoxShape(std::vector<float>& vertices, std::vector<unsigned>& indices) {
    for (int axis = 0; axis < 3; ++axis) {
        for (float side : {-0.5f, 0.5f}) {
            // Going round the axes cyclically makes u cross v point along +axis: for axis 0, y
            // cross z is +x. The swap below turns that round for the negative side, so both faces
            // are wound alike as seen from outside.
            int u = (axis + 1) % 3, v = (axis + 2) % 3;
            if (side < 0) std::swap(u, v);  // wound like the engine's box meshes: clockwise from outside
            const unsigned first = static_cast<unsigned>(vertices.size() / 6);
            glm::vec3 normal(0);
            // Turns the offset of -0.5 or 0.5 into a unit normal of -1 or 1.
            normal[axis] = side * 2;
            for (int corner = 0; corner < 4; ++corner) {
                glm::vec3 p(0);
                p[axis] = side;
                // Bit 0 of the corner picks the side along u and bit 1 the side along v: corner 2
                // lies at u = -0.5, v = 0.5.
                p[u] = (corner & 1) ? 0.5f : -0.5f;
                p[v] = (corner & 2) ? 0.5f : -0.5f;
                Push(vertices, p, normal);
            }
            // Two triangles that share the diagonal between corners 1 and 2, both wound the same
            // way.
            indices.insert(indices.end(), {first, first + 1, first + 2, first + 1, first + 3, first + 2});
        }
    }
}

// A sphere of diameter 1 with its poles on the y axis: 13 rows of 19 vertices. The last vertex of
// a row repeats the place of the first, so the index loop needs no wrap-around.
void SphereShape(std::vector<float>& vertices, std::vector<unsigned>& indices) {
    constexpr int rings = 12, segments = 18;
    for (int r = 0; r <= rings; ++r) {
        const float polar = static_cast<float>(M_PI) * static_cast<float>(r) / rings;
        for (int s = 0; s <= segments; ++s) {
            const float around = 2 * static_cast<float>(M_PI) * static_cast<float>(s) / segments;
            const glm::vec3 n{std::sin(polar) * std::cos(around), std::cos(polar), std::sin(polar) * std::sin(around)};
            Push(vertices, n * 0.5f, n);
        }
    }
    // Joins each row to the next with two triangles per cell. In the rows at the poles one of the
    // two has no area and draws nothing.
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            // a is the vertex in row r and b the one below it: r = 1, s = 2 gives a = 21 and b =
            // 40.
            const unsigned a = static_cast<unsigned>(r * (segments + 1) + s), b = a + segments + 1;
            indices.insert(indices.end(), {a, b, a + 1, a + 1, b, b + 1});
        }
    }
}

// A cylinder of length 1 and diameter 1 lying along the x axis. The side takes the first 42
// vertices; the caps follow with vertices of their own, since their normals point along x.
void CylinderShape(std::vector<float>& vertices, std::vector<unsigned>& indices) {
    constexpr int segments = 20;
    for (int s = 0; s <= segments; ++s) {
        const float around = 2 * static_cast<float>(M_PI) * static_cast<float>(s) / segments;
        const glm::vec3 n{0, std::cos(around), std::sin(around)};
        Push(vertices, glm::vec3{-0.5f, 0, 0} + n * 0.5f, n);
        Push(vertices, glm::vec3{0.5f, 0, 0} + n * 0.5f, n);
    }
    for (unsigned s = 0; s < segments; ++s) {
        // Side vertices come in pairs, the -x end at even indices and the +x end at odd ones; s =
        // 3 joins 6 and 7 to 8 and 9.
        const unsigned a = 2 * s;
        indices.insert(indices.end(), {a, a + 1, a + 2, a + 1, a + 3, a + 2});
    }
    for (float end : {-0.5f, 0.5f}) {
        const unsigned centre = static_cast<unsigned>(vertices.size() / 6);
        const glm::vec3 normal{end * 2, 0, 0};
        Push(vertices, {end, 0, 0}, normal);
        for (int s = 0; s <= segments; ++s) {
            const float around = 2 * static_cast<float>(M_PI) * static_cast<float>(s) / segments;
            Push(vertices, {end, 0.5f * std::cos(around), 0.5f * std::sin(around)}, normal);
        }
        // A fan round the centre vertex. Both caps use the same order, so they are wound
        // oppositely as seen from outside; that works because Draw switches culling off for
        // cylinders.
        for (unsigned s = 0; s < segments; ++s) indices.insert(indices.end(), {centre, centre + 1 + s, centre + 2 + s});
    }
}

}  // namespace

SceneRenderer::SceneRenderer() {
    const unsigned vertex = Compile(GL_VERTEX_SHADER, kVertexShader);
    const unsigned fragment = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
    program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // This only marks the shaders for deletion; GL keeps them for as long as they are attached to
    // the program.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    int linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) throw std::runtime_error("shader program does not link");
    // Locations stay fixed once the program is linked, so they are looked up once here. GL ignores
    // a set on location -1.
    modelAt = glGetUniformLocation(program, "model");
    normalAt = glGetUniformLocation(program, "normalMatrix");
    viewProjectionAt = glGetUniformLocation(program, "viewProjection");
    colorAt = glGetUniformLocation(program, "color");
    eyeAt = glGetUniformLocation(program, "eye");
    lightAt = glGetUniformLocation(program, "towardLight");
    fogModeAt = glGetUniformLocation(program, "fogMode");
    fogStartAt = glGetUniformLocation(program, "fogStart");
    fogEndAt = glGetUniformLocation(program, "fogEnd");
    fogDensityAt = glGetUniformLocation(program, "fogDensity");
    fogColorAt = glGetUniformLocation(program, "fogColor");

    std::vector<float> vertices;
    std::vector<unsigned> indices;
    BoxShape(vertices, indices);
    box = Upload(vertices, indices);
    // The builders append and number their vertices from the vector's current size, so both
    // vectors must be empty before the next shape.
    vertices.clear();
    indices.clear();
    SphereShape(vertices, indices);
    sphere = Upload(vertices, indices);
    vertices.clear();
    indices.clear();
    CylinderShape(vertices, indices);
    cylinder = Upload(vertices, indices);
}

// Buffers holds plain GL names that free nothing by themselves, so each set must be released by
// hand before the members go.
SceneRenderer::~SceneRenderer() {
    for (auto& [mesh, cached] : meshes) Release(cached.buffers);
    Release(box);
    Release(sphere);
    Release(cylinder);
    glDeleteProgram(program);
}

// Makes a new vertex array with its two buffers and hands their ownership to the caller, who must
// pass them to Release.
SceneRenderer::Buffers SceneRenderer::Upload(const std::vector<float>& interleaved, const std::vector<unsigned>& indices) {
    Buffers buffers;
    glGenVertexArrays(1, &buffers.vao);
    glGenBuffers(1, &buffers.vbo);
    glGenBuffers(1, &buffers.ebo);
    glBindVertexArray(buffers.vao);
    glBindBuffer(GL_ARRAY_BUFFER, buffers.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(interleaved.size() * sizeof(float)), interleaved.data(),
                 GL_STATIC_DRAW);
    // The vertex array remembers this binding, so it must be made while the array is bound; Draw
    // then binds the array alone.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers.ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(unsigned)), indices.data(),
                 GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    // A vertex takes 24 bytes, and its normal starts at byte 12.
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
    glBindVertexArray(0);
    buffers.indexCount = static_cast<int>(indices.size());
    return buffers;
}

// Resetting the names to zero makes a second Release of the same buffers do nothing.
void SceneRenderer::Release(Buffers& buffers) {
    if (buffers.vao) glDeleteVertexArrays(1, &buffers.vao);
    if (buffers.vbo) glDeleteBuffers(1, &buffers.vbo);
    if (buffers.ebo) glDeleteBuffers(1, &buffers.ebo);
    buffers = {};
}

// The returned reference points into the map. It survives the adding of other meshes but not the
// clean-up at the end of Draw.
const SceneRenderer::Buffers& SceneRenderer::MeshBuffers(const engine::Mesh& mesh) {
    // A mesh met for the first time gets an empty entry here; its vao of 0 fails the test below
    // and leads to the upload.
    CachedMesh& cached = meshes[&mesh];
    // Must be set before the early return, or Draw would drop the buffers of a mesh that has not
    // changed.
    cached.seen = true;
    // triangleCount holds the number of indices, three to a triangle, not the number of triangles.
    if (cached.buffers.vao && cached.vertices == mesh.vertices && cached.triangleCount == mesh.triangles.size()) {
        return cached.buffers;
    }
    Release(cached.buffers);
    // The mesh is const, so missing normals are worked out on a copy. Normals that match the
    // vertices in number are used as they are.
    engine::Mesh shaded = mesh;
    if (shaded.normals.size() != shaded.vertices.size()) shaded.RecalculateNormals();
    std::vector<float> interleaved;
    interleaved.reserve(shaded.vertices.size() * 6);
    for (std::size_t i = 0; i < shaded.vertices.size(); ++i) Push(interleaved, shaded.vertices[i], shaded.normals[i]);
    std::vector<unsigned> indices;
    indices.reserve(mesh.triangles.size());
    for (int index : mesh.triangles) {
        // A broken index would read past the buffer; such a triangle is dropped with its corner.
        if (index >= 0 && static_cast<std::size_t>(index) < mesh.vertices.size()) indices.push_back(static_cast<unsigned>(index));
    }
    indices.resize(indices.size() - indices.size() % 3);
    cached.buffers = Upload(interleaved, indices);
    cached.vertices = mesh.vertices;
    cached.triangleCount = mesh.triangles.size();
    return cached.buffers;
}

void SceneRenderer::Draw(const std::vector<DrawItem>& items, const Frame& frame) {
    const engine::RenderState& air = frame.atmosphere;
    // With fog on, the clear colour is the fog colour, so distant items fade into the background
    // instead of standing out against it.
    const engine::Color background = air.fog ? air.fogColor : kSkyColor;
    glViewport(0, 0, frame.width, frame.height);
    glClearColor(background.r, background.g, background.b, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    // The engine's meshes face the viewer clockwise; their backs are not drawn.
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    glDisable(GL_SCISSOR_TEST);

    glUseProgram(program);
    const glm::mat4 viewProjection = frame.projection * frame.view;
    glUniformMatrix4fv(viewProjectionAt, 1, GL_FALSE, glm::value_ptr(viewProjection));
    glUniform3fv(eyeAt, 1, glm::value_ptr(frame.eye));
    // Points from the surface to the light in world space. The shader takes its dot product with
    // the normal directly, so it must have unit length.
    const glm::vec3 towardLight = glm::normalize(glm::vec3{-0.35f, 0.8f, -0.45f});
    glUniform3fv(lightAt, 1, glm::value_ptr(towardLight));
    int fogMode = -1;
    // These numbers must agree with the branches in the fragment shader; a mode that is neither
    // linear nor exponential becomes 2.
    if (air.fog) fogMode = air.fogMode == engine::FogMode::Linear ? 0 : air.fogMode == engine::FogMode::Exponential ? 1 : 2;
    glUniform1i(fogModeAt, fogMode);
    glUniform1f(fogStartAt, air.fogStartDistance);
    glUniform1f(fogEndAt, air.fogEndDistance);
    glUniform1f(fogDensityAt, air.fogDensity);
    glUniform3f(fogColorAt, air.fogColor.r, air.fogColor.g, air.fogColor.b);

    // MeshBuffers sets the mark again for each mesh it serves; what is still unmarked after both
    // passes is released below.
    for (auto& [mesh, cached] : meshes) cached.seen = false;
    // Mirrors the GL state so that culling is switched only on a change. It must start out equal
    // to the call below.
    bool culling = true;
    glEnable(GL_CULL_FACE);
    // Opaque first, then what shows through, over them without hiding one another.
    for (int pass = 0; pass < 2; ++pass) {
        const bool seeThrough = pass == 1;
        if (seeThrough) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            // Depth testing stays on, so opaque items still cover see-through ones; only the
            // writing stops. See-through items blend in list order.
            glDepthMask(GL_FALSE);
        }
        for (const DrawItem& item : items) {
            // An alpha of 1 is drawn in pass 0, 0.5 in pass 1, and 0 or less in neither. A mesh
            // skipped in both passes is not marked as seen, so it loses its buffers.
            if ((item.color.a < 1) != seeThrough || item.color.a <= 0) continue;
            const Buffers* buffers = &box;
            if (item.shape == Shape::Sphere) buffers = &sphere;
            if (item.shape == Shape::Cylinder) buffers = &cylinder;
            if (item.shape == Shape::Mesh) {
                if (!item.mesh) continue;
                buffers = &MeshBuffers(*item.mesh);
            }
            if (buffers->indexCount == 0) continue;
            // Spheres and wheels are drawn from both sides.
            const bool cull = item.shape == Shape::Mesh || item.shape == Shape::Box;
            if (cull != culling) {
                culling = cull;
                if (cull) {
                    glEnable(GL_CULL_FACE);
                } else {
                    glDisable(GL_CULL_FACE);
                }
            }
            // The inverse transpose keeps normals at right angles to surfaces under uneven
            // scaling: a scale of (2, 1, 1) multiplies normals by (0.5, 1, 1).
            const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(item.model)));
            glUniformMatrix4fv(modelAt, 1, GL_FALSE, glm::value_ptr(item.model));
            glUniformMatrix3fv(normalAt, 1, GL_FALSE, glm::value_ptr(normalMatrix));
            glUniform4f(colorAt, item.color.r, item.color.g, item.color.b, item.color.a);
            glBindVertexArray(buffers->vao);
            glDrawElements(GL_TRIANGLES, buffers->indexCount, GL_UNSIGNED_INT, nullptr);
        }
    }
    glDisable(GL_BLEND);
    // glClear obeys the depth mask, so leaving it off would keep the next frame's depth clear from
    // working.
    glDepthMask(GL_TRUE);
    glBindVertexArray(0);
    // Meshes no longer drawn (their objects gone) give their buffers back.
    for (auto it = meshes.begin(); it != meshes.end();) {
        if (it->second.seen) {
            ++it;
        } else {
            // The entry holds the only copy of these GL names, so they must be released before it
            // is erased.
            Release(it->second.buffers);
            it = meshes.erase(it);
        }
    }
}

}  // namespace render
