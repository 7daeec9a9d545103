// Render, UI and audio state components.
#include <algorithm>

#include "engine/world.h"
#include "platform/audio.h"
#include "platform/rendering.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "platform/ui_containers.h"

namespace engine {

// A property that was not set reads as 0, the same as one set to 0.
float Material::GetFloat(std::string_view property) const {
    auto it = floats.find(property);
    return it == floats.end() ? 0 : it->second;
}

// Adds each triangle's face normal to its three corners, then normalises the sums, so vertices
// shared between faces get smooth normals.
void Mesh::RecalculateNormals() {
    std::vector<Vector3> summed(vertices.size(), Vector3(0));
    // Leaves out an incomplete last triangle: 7 indices give 6, so two triangles are read.
    const std::size_t whole = triangles.size() / 3 * 3;
    const int count = static_cast<int>(vertices.size());
    for (std::size_t i = 0; i < whole; i += 3) {
        const int a = triangles[i], b = triangles[i + 1], c = triangles[i + 2];
        // A triangle with an index outside the vertex list is skipped whole, which keeps the
        // accesses below in range.
        if (a < 0 || b < 0 || c < 0 || a >= count || b >= count || c >= count) continue;
        const Vector3& va = vertices[static_cast<std::size_t>(a)];
        // Unnormalised: the cross product's length weighs each face by its area.
        const Vector3 face = glm::cross(vertices[static_cast<std::size_t>(b)] - va, vertices[static_cast<std::size_t>(c)] - va);
        for (int v : {a, b, c}) summed[static_cast<std::size_t>(v)] += face;
    }
    for (Vector3& n : summed) {
        const float length = glm::length(n);
        // A vertex in no triangle, or one whose faces cancel out, has almost no length to divide
        // by and gets the up vector.
        n = length > 1e-12f ? n / length : kVectorUp;
    }
    normals = std::move(summed);
}

void Mesh::RecalculateBounds() {
    if (vertices.empty()) {
        bounds = {};
        return;
    }
    Vector3 low = vertices.front(), high = vertices.front();
    for (const Vector3& v : vertices) {
        low = glm::min(low, v);
        high = glm::max(high, v);
    }
    // Midpoint and half size: corners (0,0,0) and (2,4,6) give (1,2,3) for both. An empty mesh
    // gets default bounds above, since front() needs an element.
    bounds = {(low + high) * 0.5f, (high - low) * 0.5f};
}

// The first call replaces the shared mesh with a private copy, so edits do not reach others using
// the original. Later calls return that same copy.
std::shared_ptr<Mesh> MeshFilter::mesh() {
    if (!ownMesh) {
        sharedMesh = sharedMesh ? std::make_shared<Mesh>(*sharedMesh) : std::make_shared<Mesh>();
        ownMesh = true;
    }
    return sharedMesh;
}

std::shared_ptr<Material> Renderer::sharedMaterial() const {
    return sharedMaterials.empty() ? nullptr : sharedMaterials.front();
}

void Renderer::SetSharedMaterial(std::shared_ptr<Material> value) {
    if (sharedMaterials.empty()) {
        sharedMaterials.push_back(std::move(value));
    } else {
        sharedMaterials.front() = std::move(value);
    }
    // The new material belongs to others too, so the next materials() call has to copy again.
    ownMaterials = false;
}

// Copies the materials on first access, so changes through the result stay with this renderer.
// Empty entries stay null.
const std::vector<std::shared_ptr<Material>>& Renderer::materials() {
    if (!ownMaterials) {
        for (auto& m : sharedMaterials) {
            if (m) m = std::make_shared<Material>(*m);
        }
        ownMaterials = true;
    }
    return sharedMaterials;
}

std::shared_ptr<Material> Renderer::material() {
    const auto& own = materials();
    return own.empty() ? nullptr : own.front();
}

void Renderer::SetMaterial(std::shared_ptr<Material> value) {
    SetSharedMaterial(std::move(value));
    // Must follow SetSharedMaterial, which clears the flag. The given material is then used as it
    // is, not copied on the next access.
    ownMaterials = true;
}

void Renderer::SetMaterials(std::vector<std::shared_ptr<Material>> value) {
    sharedMaterials = std::move(value);
    ownMaterials = true;
}

void Slider::SetValue(float value) {
    float clamped = std::clamp(value, minValue, maxValue);
    // Compared after clamping: in a range of 0 to 1, setting 5 while at 1 raises no event.
    if (clamped == current) return;
    current = clamped;
    detail::CurrentWorldScope scope(gameObject().world());
    onValueChanged.Raise(current);
}

void Slider::SetValueWithoutNotify(float value) { current = std::clamp(value, minValue, maxValue); }

void Toggle::SetIsOn(bool value) {
    if (value == on) return;
    // Stored before the event, so handlers read the new state and a handler setting the same value
    // again ends at the check above.
    on = value;
    detail::CurrentWorldScope scope(gameObject().world());
    onValueChanged.Raise(on);
}

void Button::Click() {
    // A click is dropped without an event when the button is not interactable, is inactive or
    // disabled, or sits in a hidden container.
    if (!interactable || !isActiveAndEnabled() || UIContainer::InHiddenContainer(gameObject())) return;
    detail::CurrentWorldScope scope(gameObject().world());
    onClick.Raise();
}

// Applies the authored start state once, whichever of Awake, Show or Hide comes first.
void UIContainer::Decide() {
    if (decided) return;
    decided = true;
    hidden = startHidden;
    shown = startHidden ? 0.0f : 1.0f;
}

// A Show() that activated an authored-inactive panel has decided already, so waking does not
// hide it again.
void UIContainer::Awake() { Decide(); }

void UIContainer::Show() {
    Decide();
    // Taken before hidden changes. A panel still fading in has shown below 1, so its fade is
    // started anew from where it stands.
    const bool alreadyShown = !hidden && shown >= 1;
    hidden = false;
    gameObject().SetActive(true);
    if (alreadyShown) return;
    StopRoutine(fade);
    fade = StartRoutine(Fade(1));
}

void UIContainer::Hide() {
    Decide();
    if (hidden) return;  // hidden already, or fading out
    hidden = true;
    StopRoutine(fade);
    if (!gameObject().activeInHierarchy()) {
        shown = 0;  // nobody sees an inactive panel fade
        return;
    }
    fade = StartRoutine(Fade(0));
}

// Starts from the present value, so a reversed fade does not jump. From 0.4 to 1 over 0.2 seconds,
// 0.1 seconds in gives t = 0.5 and shown = 0.7. It uses real time, so timeScale has no effect, and
// a duration of zero or less sets the target directly.
Routine UIContainer::Fade(float target) {
    float from = shown;
    float duration = std::max(animationSeconds, 0.0f);
    double start = Time::realtimeSinceStartupAsDouble();
    while (duration > 0) {
        float t = static_cast<float>((Time::realtimeSinceStartupAsDouble() - start) / duration);
        if (t >= 1) break;
        shown = from + (target - from) * t;
        co_await NextFrame{};
    }
    shown = target;
}

namespace {
// Visits the live containers on the object itself and on each ancestor up to the root.
template <class F>
void ForEachContainerUp(const GameObject& object, F&& visit) {
    for (const Transform* t = &object.transform(); t; t = t->parent()) {
        for (const auto& c : t->gameObject().components()) {
            if (!c->IsAlive()) continue;
            if (auto* container = dynamic_cast<const UIContainer*>(c.get())) visit(*container);
        }
    }
}
}  // namespace

// Nested containers multiply: two at 0.5 give 0.25. Without a container the result is 1.
float UIContainer::ContentOpacity(const GameObject& object) {
    float opacity = 1;
    ForEachContainerUp(object, [&](const UIContainer& c) { opacity *= c.visibility(); });
    return opacity;
}

bool UIContainer::InHiddenContainer(const GameObject& object) {
    bool hidden = false;
    ForEachContainerUp(object, [&](const UIContainer& c) { hidden = hidden || c.IsHidden(); });
    return hidden;
}

void AudioSource::Awake() {
    if (playOnAwake) Play();
}

void AudioSource::Play() {
    playing = true;
    ++plays;
    startedAt = Time::realtimeSinceStartupAsDouble();
}

// Only counted; the state and start time of the main clip stay as they are.
void AudioSource::PlayOneShot(std::shared_ptr<AudioClip> oneShot, float volumeScale) {
    (void)oneShot;
    (void)volumeScale;
    ++plays;
}

// Worked out from elapsed time, as nothing clears the flag when a clip runs out. A looping source,
// or one without a clip length, counts as playing for as long as the flag is set.
bool AudioSource::isPlaying() const {
    if (!playing) return false;
    if (loop || !clip || clip->length <= 0) return true;
    // Pitch shortens the play time: 3 seconds at pitch 1.5 last 2. The lower limit of 0.01
    // prevents division by zero.
    return Time::realtimeSinceStartupAsDouble() - startedAt < clip->length / std::max(pitch, 0.01f);
}

}  // namespace engine
