/*
 * Draws a world's UI components through ImGui, anew each frame. A collector walks the object tree
 * and gathers elements into panels; every panel that will show is then measured and given its
 * place, either above its object's projected point or in a stack at a screen anchor, before the
 * first window opens. Drawing turns each placed panel into one ImGui window. Clicks and changed
 * values are queued as actions while drawing and run after the last window has ended, so no
 * handler changes the UI halfway through. The calls belong between ImGui's NewFrame and Render.
 */
#include "render/ui_drawer.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/ui.h"
#include "platform/ui_containers.h"
#include "player/custom_billbord.h"
#include "player/player_game_object.h"
#include "render/ui_rich_text.h"

namespace render {

namespace {

// Canvas units are pixels of a 1080-line screen, so the HUD keeps its share of the window.
constexpr float kReferenceHeight = 1080;
// The size of plain UIText labels, which are given no size of their own here, and of a control's
// caption until a rich label sets another.
constexpr float kUITextUnits = 30;
constexpr float kMinAutoSizeUnits = 12;
// In window pixels, not canvas units: it is not scaled. It serves both as the distance from the
// window's edge and as the gap between stacked panels.
constexpr float kScreenMargin = 12;
constexpr float kPanelPadding = 10;
constexpr float kElementSpacing = 6;
constexpr float kBarWidth = 240;
constexpr float kBarHeight = 18;
constexpr float kSpriteSide = 72;
constexpr float kSliderWidth = 260;
// Tags over objects are drawn full size up to this distance and shrink beyond it, to half size.
constexpr float kFullSizeDistance = 14;
// With full size up to 14, a tag at distance 20 is drawn at 0.7 of its size, and from 28 on at
// 0.5.
constexpr float kMinDistanceScale = 0.5f;

// One thing to draw. The collector fills the upper fields in canvas units; layout fills the lower
// ones in pixels, and drawing reads both.
struct Element {
    DrawnElement::Kind kind = DrawnElement::Kind::Text;
    engine::Ref<engine::Component> source;
    std::vector<TextRun> caption;
    float captionUnits = kUITextUnits;
    bool autoSize = false;
    float autoSizeMaxUnits = 0;
    engine::Color color;  // images
    bool sprite = false;  // an image with a picture, drawn as a tile; else a bar
    std::string spriteName;
    float fill = 1;
    std::vector<engine::Color> indicators;  // images inside a button
    float opacity = 1;
    bool clickable = true;

    // laid out
    float fontPixels = 0;
    float width = 0, height = 0;
    float captionWidth = 0, captionHeight = 0;
    float wrapWidth = FLT_MAX;
    float x = 0, y = 0;
};

// A column of elements that shares one window. The anchor places panels on the screen; the point
// places those over an object.
struct Panel {
    bool overObject = false;
    bool pointKnown = false;
    engine::Vector3 point{0};
    engine::ScreenAnchor anchor = engine::ScreenAnchor::TopLeft;
    std::vector<Element> elements;

    // laid out
    float scale = 1;
    float width = 0, height = 0;
    float x = 0, y = 0;
};

// Accepts null, so the result of a component lookup can be passed straight in.
bool Shown(const engine::Component* component) { return component && component->isActiveAndEnabled(); }

// The panels of a world: every outermost canvas, and for UI that lies under no canvas, its
// scene root (or the player car it belongs to). In scene order.
class Collector {
public:
    // Passed around by index, because adding a panel may move the others in memory.
    std::vector<Panel> panels;

    // Walks the tree depth first. panel is the index of the panel that elements go into, or -1 at
    // a scene root; inCanvas says an outer canvas already owns it. Both are passed by value, so a
    // panel opened in one branch does not leak into its siblings.
    void Visit(engine::GameObject& object, int panel, bool inCanvas) {
        // Returning here leaves out the whole subtree, not just this object.
        if (!object.IsAlive() || !object.activeInHierarchy()) return;
        // One look at the object's components: most objects of a scene carry no UI at all.
        engine::Canvas* canvas = nullptr;
        bool player = false, billboard = false, ui = false, faded = false;
        for (const auto& c : object.components()) {
            engine::Component* component = c.get();
            if (!component->IsAlive()) continue;
            if (auto* found = dynamic_cast<engine::Canvas*>(component)) {
                if (!canvas) canvas = found;
            } else if (auto* container = dynamic_cast<engine::UIContainer*>(component)) {
                faded = faded || container->visibility() <= 0;
            } else if (dynamic_cast<PlayerGameObject*>(component)) {
                player = true;
            } else if (dynamic_cast<CustomBillbord*>(component)) {
                billboard = true;
            } else if (dynamic_cast<engine::RichTextLabel*>(component) || dynamic_cast<engine::UIText*>(component) ||
                       dynamic_cast<engine::Image*>(component) || dynamic_cast<engine::Button*>(component) ||
                       dynamic_cast<engine::Toggle*>(component) || dynamic_cast<engine::Slider*>(component)) {
                ui = true;
            }
        }
        // a hidden container's content is not drawn; nothing under it can be seen either
        if (faded) return;
        // A disabled canvas hides everything beneath it, including canvases nested further down.
        if (canvas && !canvas->enabled()) return;
        if (canvas && !inCanvas) {
            // A canvas floats when its object carries a billboard, or when it lies within a panel
            // that already floats, such as one opened by a player object above it.
            const bool floats = billboard || (panel >= 0 && panels[panel].overObject);
            panel = NewPanel(floats, canvas->anchor);
            if (floats) Place(panel, object);
            // Canvases further down now find an owner and add to this panel instead of opening
            // their own.
            inCanvas = true;
        } else if ((player && !inCanvas) || panel < 0) {
            // Reached by a player object outside any canvas, and by a root that has no panel yet.
            // From here on panel is a valid index; if nothing is added to it, DrawInterface skips
            // it.
            panel = NewPanel(player || (panel >= 0 && panels[panel].overObject), engine::ScreenAnchor::TopLeft);
        }
        // Must come before the children are visited: a control claims the labels and images in its
        // subtree here, and the visits below would otherwise draw them again as separate elements.
        if (ui) AddElements(object, panels[panel], engine::UIContainer::ContentOpacity(object));
        engine::Transform& t = object.transform();
        for (int i = 0; i < t.childCount(); ++i) Visit(t.GetChild(i)->gameObject(), panel, inCanvas);
    }

private:
    int NewPanel(bool overObject, engine::ScreenAnchor anchor) {
        Panel& p = panels.emplace_back();
        p.overObject = overObject;
        p.anchor = anchor;
        return static_cast<int>(panels.size()) - 1;
    }

    void Place(int panel, const engine::GameObject& object) {
        panels[panel].point = object.transform().position();
        panels[panel].pointKnown = true;
    }

    static std::vector<TextRun> Runs(const engine::RichTextLabel& label) {
        // Dereferences the text, so callers check that it is present first.
        return ParseRichText(*label.text, label.color);
    }
    static std::vector<TextRun> Runs(const engine::UIText& label) { return {{label.text, label.color}}; }

    // The first label in the control's subtree names it; the subtree's labels and images are
    // the control's own parts.
    void Caption(engine::GameObject& object, Element& e) {
        // Rich labels are searched before plain ones, so a plain text becomes the caption only if
        // no rich label supplied one. Labels that lose out are still marked as used, which keeps
        // them from being drawn separately.
        for (auto* label : object.GetComponentsInChildren<engine::RichTextLabel>()) {
            if (!Shown(label) || used.contains(label)) continue;
            used.insert(label);
            if (e.caption.empty() && label->text) {
                e.caption = Runs(*label);
                // Controls do not fit their captions to a width; an auto-sizing label just has its
                // size capped: 36 with a maximum of 24 gives 24.
                e.captionUnits = label->enableAutoSizing ? std::min(label->fontSize, label->fontSizeMax) : label->fontSize;
            }
        }
        for (auto* label : object.GetComponentsInChildren<engine::UIText>()) {
            if (!Shown(label) || used.contains(label)) continue;
            used.insert(label);
            if (e.caption.empty()) e.caption = Runs(*label);
        }
        for (auto* image : object.GetComponentsInChildren<engine::Image>()) {
            if (!Shown(image) || used.contains(image)) continue;
            used.insert(image);
            // An image on the control's own object tints the control; those on other objects in
            // its subtree become small indicator squares on a button.
            if (&image->gameObject() == &object) {
                e.color = image->color;
            } else {
                e.indicators.push_back(image->color);
            }
        }
    }

    // Turns one object into elements: either a single control, or at most one image together with
    // its labels.
    void AddElements(engine::GameObject& object, Panel& panel, float opacity) {
        // A control for which this is false is still drawn at its opacity, but disabled.
        const bool clickable = !engine::UIContainer::InHiddenContainer(object);
        const std::size_t before = panel.elements.size();
        // The returned reference is good only until the next add, which may move the elements in
        // memory.
        auto add = [&](DrawnElement::Kind kind, engine::Component* source) -> Element& {
            Element& e = panel.elements.emplace_back();
            e.kind = kind;
            e.source = source;
            e.opacity = opacity;
            e.clickable = clickable;
            return e;
        };

        engine::Component* control = nullptr;
        DrawnElement::Kind kind = DrawnElement::Kind::Button;
        // One control per object, with a button winning over a toggle and a toggle over a slider.
        // A control that is not shown lets the next kind be tried.
        if (auto* b = object.GetComponent<engine::Button>(); Shown(b)) {
            control = b;
        } else if (auto* t = object.GetComponent<engine::Toggle>(); Shown(t)) {
            control = t;
            kind = DrawnElement::Kind::Toggle;
        } else if (auto* s = object.GetComponent<engine::Slider>(); Shown(s)) {
            control = s;
            kind = DrawnElement::Kind::Slider;
        }
        if (control) {
            Element& e = add(kind, control);
            // The default tint; Caption replaces it if the control's own object has a shown image.
            e.color = {0.26f, 0.45f, 0.75f, 1};
            Caption(object, e);
        } else {
            engine::Image* image = nullptr;
            for (auto* candidate : object.GetComponents<engine::Image>()) {
                // Images already claimed by a control higher up are passed over. The first one
                // left is drawn; further images on the same object are not.
                if (Shown(candidate) && !used.contains(candidate)) {
                    image = candidate;
                    break;
                }
            }
            Element* over = nullptr;  // the image a label on the same object is written over
            if (image) {
                used.insert(image);
                Element& e = add(DrawnElement::Kind::Image, image);
                e.color = image->color;
                e.fill = image->fillAmount();
                e.sprite = image->sprite != nullptr;
                if (image->sprite) e.spriteName = image->sprite->name;
                over = &e;
            }
            for (auto* label : object.GetComponents<engine::RichTextLabel>()) {
                // an absent text draws nothing; an empty one has nothing to draw
                if (!Shown(label) || used.contains(label) || !label->text || label->text->empty()) continue;
                // Written over an image, the label adds its caption to that element, which keeps
                // the image's kind and source. Otherwise it becomes a text element of its own.
                Element& e = over ? *over : add(DrawnElement::Kind::Text, label);
                e.caption = Runs(*label);
                e.captionUnits = label->fontSize;
                e.autoSize = label->enableAutoSizing;
                e.autoSizeMaxUnits = label->fontSizeMax;
                // Only the first label goes onto the image. Clearing the pointer also matters
                // because the next add may move the elements and leave it dangling.
                over = nullptr;
            }
            for (auto* label : object.GetComponents<engine::UIText>()) {
                if (!Shown(label) || used.contains(label) || label->text.empty()) continue;
                Element& e = over ? *over : add(DrawnElement::Kind::Text, label);
                e.caption = Runs(*label);
                e.captionUnits = kUITextUnits;
                over = nullptr;
            }
        }
        // A floating panel that no canvas has placed, such as a player's, takes the position of
        // the first object that puts something in it.
        if (panel.elements.size() > before && panel.overObject && !panel.pointKnown) {
            panel.point = object.transform().position();
            panel.pointKnown = true;
        }
    }

    // Labels and images that already belong to an element. It lasts for the whole walk, so parts
    // claimed by a control are recognised when the walk reaches their objects.
    std::unordered_set<const engine::Component*> used;
};

// One line of a caption after wrapping; neighbouring pieces of the same colour are joined into one
// run.
struct Line {
    std::vector<TextRun> runs;
    float width = 0;
};

// Measured without wrapping. Passing the end of the text lets a view into the middle of a string
// be measured, with no terminator needed.
float TextWidth(ImFont* font, float pixels, std::string_view text) {
    return font->CalcTextSizeA(pixels, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

// Breaks the runs into lines at their line breaks and, where a line would pass `wrapWidth`,
// before a word; a word wider than that stands alone on its line.
std::vector<Line> SplitLines(const std::vector<TextRun>& runs, ImFont* font, float pixels, float wrapWidth) {
    // Starts with one line, so the text "\n" makes two lines, both empty.
    std::vector<Line> lines(1);
    auto append = [&](std::string_view word, const engine::Color& color) {
        Line* line = &lines.back();
        float width = TextWidth(font, pixels, word);
        // The test for a width above 0 keeps an overlong word at the start of a line from leaving
        // an empty line before it.
        if (line->width > 0 && line->width + width > wrapWidth) {
            line = &lines.emplace_back();
            // Spaces ahead of a word are dropped when it moves to a new line. For a piece made of
            // spaces alone the search finds nothing, and the min turns that into removing the
            // whole piece.
            word.remove_prefix(std::min(word.find_first_not_of(' '), word.size()));
            width = TextWidth(font, pixels, word);
        }
        if (word.empty()) return;
        if (!line->runs.empty() && line->runs.back().color == color) {
            line->runs.back().text += word;
        } else {
            line->runs.push_back({std::string(word), color});
        }
        line->width += width;
    };
    // Runs are split one by one, so a line may also break inside a word where its colour changes.
    for (const TextRun& run : runs) {
        std::string_view rest = run.text;
        while (!rest.empty()) {
            if (rest.front() == '\n') {
                lines.emplace_back();
                rest.remove_prefix(1);
                continue;
            }
            // a word with the spaces before it
            std::size_t end = rest.find_first_not_of(' ');
            // Skips the leading spaces, then runs to the next space or line break: "Go  on" gives
            // "Go" and then "  on". At least one character is taken each time, so the loop comes
            // to an end.
            end = end == std::string_view::npos ? rest.size() : rest.find_first_of(" \n", end);
            if (end == std::string_view::npos) end = rest.size();
            append(rest.substr(0, end), run.color);
            rest.remove_prefix(end);
        }
    }
    return lines;
}

// Uses the element's wrapWidth, so that must be set beforehand. The font size is stored because
// DrawCaption splits the text again with the same size and width, and must get the same lines. A
// line is as high as the font.
void MeasureCaption(Element& e, ImFont* font, float pixels) {
    e.fontPixels = pixels;
    e.captionWidth = 0;
    e.captionHeight = 0;
    if (e.caption.empty()) return;
    const std::vector<Line> lines = SplitLines(e.caption, font, pixels, e.wrapWidth);
    for (const Line& line : lines) e.captionWidth = std::max(e.captionWidth, line.width);
    e.captionHeight = pixels * static_cast<float>(lines.size());
}

// Sets the element's size in pixels; its position comes later. The scale turns canvas units into
// pixels, while maxWidth is already in pixels.
void LayOutElement(Element& e, ImFont* font, float scale, float maxWidth) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float units = e.captionUnits;
    if (e.autoSize) {
        // as large as the column allows, up to the label's maximum
        units = e.autoSizeMaxUnits;
        // wrapWidth still has its unlimited default here, so this gives the width of the unwrapped
        // text. Setting the wrap before this would hide how far the text must shrink.
        MeasureCaption(e, font, units * scale);
        if (e.captionWidth > maxWidth && e.captionWidth > 0) {
            // With a maximum of 40 units and 400 pixels of room, a text 800 wide shrinks to 20
            // units; one 2000 wide would need 8 but stops at 12 and wraps. The inner min keeps a
            // label whose own maximum is below 12 from growing.
            units = std::max(std::min(kMinAutoSizeUnits, units), units * maxWidth / e.captionWidth);
        }
    }
    // texts and the labels on images wrap at the column; a control's caption stays on its line
    if (e.kind == DrawnElement::Kind::Text || e.kind == DrawnElement::Kind::Image) e.wrapWidth = maxWidth;
    // Measures again, now with the final size and wrapping, replacing the trial values.
    MeasureCaption(e, font, units * scale);
    // ImGui's frames: the font's height and an unscaled padding
    const float padX = style.FramePadding.x;
    const float frame = e.fontPixels + 2 * style.FramePadding.y;
    switch (e.kind) {
        case DrawnElement::Kind::Text:
            e.width = e.captionWidth;
            e.height = e.captionHeight;
            break;
        case DrawnElement::Kind::Image:
            // A picture without a caption is a square tile. With a caption it is sized like a bar,
            // which grows to hold the text.
            if (e.sprite && e.caption.empty()) {
                e.width = e.height = kSpriteSide * scale;
            } else {
                e.width = std::max(kBarWidth * scale, e.captionWidth + 2 * padX);
                e.height = std::max(kBarHeight * scale, e.captionHeight);
            }
            break;
        case DrawnElement::Kind::Button:
            // At least four frame heights wide, with 0.6 of one added to the caption's room for
            // each indicator: a 20 pixel font with 3 pixels of padding gives a frame of 26, so at
            // least 104 wide and 15.6 more per indicator.
            e.width = std::max(frame * 4, e.captionWidth + 2 * padX + static_cast<float>(e.indicators.size()) * frame * 0.6f);
            e.height = std::max(frame, e.captionHeight + 2 * style.FramePadding.y);
            break;
        case DrawnElement::Kind::Slider:
        case DrawnElement::Kind::Toggle: {
            // A toggle's box is a square as high as ImGui's frame; a slider has a fixed length in
            // canvas units.
            const float control = e.kind == DrawnElement::Kind::Slider ? kSliderWidth * scale : frame;
            e.width = control + (e.caption.empty() ? 0 : style.ItemInnerSpacing.x + e.captionWidth);
            e.height = std::max(frame, e.captionHeight);
            break;
        }
    }
}

// The panel must have at least one element, since size() - 1 is unsigned and would wrap round at
// zero; DrawInterface skips empty panels.
void LayOutPanel(Panel& p, ImFont* font, float maxWidth) {
    const float pad = kPanelPadding * p.scale;
    float width = 0, height = 0;
    for (Element& e : p.elements) {
        LayOutElement(e, font, p.scale, maxWidth);
        width = std::max(width, e.width);
        height += e.height;
    }
    // Three elements 20 high at scale 1 give 60, plus two gaps of 6 and padding of 10 above and
    // below: 92.
    height += kElementSpacing * p.scale * static_cast<float>(p.elements.size() - 1);
    p.width = width + 2 * pad;
    p.height = height + 2 * pad;
}

// Needs the panel's position and every size to be final. It steps by the same spacing LayOutPanel
// counted, so the column fills the panel exactly.
void PlaceElements(Panel& p) {
    const float pad = kPanelPadding * p.scale;
    float y = p.y + pad;
    for (Element& e : p.elements) {
        // tags over objects are centred on their point; HUD panels read from the left
        e.x = p.overObject ? p.x + (p.width - e.width) / 2 : p.x + pad;
        e.y = y;
        y += e.height + kElementSpacing * p.scale;
    }
}

// Stacks the screen panels of each anchor: down from the top, up from the bottom, about the middle.
void PlaceScreenPanels(std::vector<Panel*>& panels, const ScreenView& view) {
    // The anchor's number is read as row times 3 plus column, with rows from top to bottom and
    // columns from left to right: 5 is the middle row at the right. Reordering the enum would move
    // panels.
    constexpr int kAnchors = 9;
    float stackHeight[kAnchors] = {};
    // Each panel brings one margin, so a stack's height includes one more than the gaps between
    // its panels.
    for (Panel* p : panels) stackHeight[static_cast<int>(p->anchor)] += p->height + kScreenMargin;
    float cursor[kAnchors];
    for (int a = 0; a < kAnchors; ++a) {
        const int row = a / 3;
        // The middle row adds that extra margin back, to centre the panels themselves: two of 100
        // in a view of 1000 stack to 224, start at 394 and end at 606. The bottom row leaves it
        // in, so the same two start at 776 and end at 988, one margin above the edge.
        cursor[a] = row == 0 ? kScreenMargin : row == 1 ? (view.height - stackHeight[a] + kScreenMargin) / 2
                                                        : view.height - stackHeight[a];
    }
    for (Panel* p : panels) {
        const int a = static_cast<int>(p->anchor);
        const int column = a % 3;
        p->x = column == 0 ? kScreenMargin : column == 1 ? (view.width - p->width) / 2 : view.width - kScreenMargin - p->width;
        p->y = cursor[a];
        cursor[a] += p->height + kScreenMargin;
        PlaceElements(*p);
    }
}

// Puts a floating panel's bottom centre on its object's point; false when the point is behind
// the camera or beyond its far plane.
bool PlaceOverObject(Panel& p, const ScreenView& view, float screenScale) {
    const glm::vec4 clip = view.viewProjection * glm::vec4(p.point, 1.0f);
    // Points behind the camera have a negative w and would come out mirrored by the division; the
    // small limit also rules out dividing by zero.
    if (clip.w <= 1e-4f) return false;
    const glm::vec3 ndc = glm::vec3(clip) / clip.w;
    // The visible range is -1 to 1. The slack up to 1.5 keeps a tag whose point is just outside
    // the view but whose panel may still reach into it.
    if (ndc.z > 1 || std::abs(ndc.x) > 1.5f || std::abs(ndc.y) > 1.5f) return false;
    p.scale = screenScale * std::clamp(kFullSizeDistance / clip.w, kMinDistanceScale, 1.0f);
    // Maps -1..1 to pixels. The y axis is turned over, because it points up in the projection but
    // down on the screen: y = 1 lands at 0.
    const float sx = (ndc.x + 1) / 2 * view.width;
    const float sy = (1 - ndc.y) / 2 * view.height;
    p.x = sx - p.width / 2;
    p.y = sy - p.height;
    return true;
}

// Shapes and text put straight into a draw list do not follow ImGui's style alpha, so the opacity
// is worked into their colour here.
ImU32 Rgba(const engine::Color& c, float opacity) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, std::clamp(c.a * opacity, 0.0f, 1.0f)));
}

void DrawCaption(ImDrawList* list, ImFont* font, const Element& e, ImVec2 at, float opacity, bool shadow) {
    float y = at.y;
    // Breaks the text up just as MeasureCaption did; the element's fontPixels and wrapWidth must
    // not change between the two.
    for (const Line& line : SplitLines(e.caption, font, e.fontPixels, e.wrapWidth)) {
        float x = at.x;
        for (const TextRun& run : line.runs) {
            const char* begin = run.text.data();
            const char* end = begin + run.text.size();
            if (shadow) {
                // an outline, so the text reads over a bar of its own colour and over the street
                for (ImVec2 d : {ImVec2(1, 1), ImVec2(-1, 1), ImVec2(1, -1), ImVec2(-1, -1)}) {
                    list->AddText(font, e.fontPixels, ImVec2(x + d.x, y + d.y), Rgba({0, 0, 0, 0.7f}, opacity), begin, end);
                }
            }
            list->AddText(font, e.fontPixels, ImVec2(x, y), Rgba(run.color, opacity), begin, end);
            x += TextWidth(font, e.fontPixels, run.text);
        }
        y += e.fontPixels;
    }
}

// The caption centred in a box.
void DrawCaptionIn(ImDrawList* list, ImFont* font, const Element& e, ImVec2 min, ImVec2 max, float opacity,
                   bool outline = true) {
    const ImVec2 at((min.x + max.x - e.captionWidth) / 2, (min.y + max.y - e.captionHeight) / 2);
    DrawCaption(list, font, e, at, opacity, outline);
}

// A slider's or toggle's caption, right of the control and centred on its height.
void DrawCaptionAfterControl(ImDrawList* list, ImFont* font, const Element& e, bool outline) {
    // The element's width ends with the caption, so counting back from the right edge finds where
    // it starts.
    const ImVec2 at(e.x + e.width - e.captionWidth, e.y + (e.height - e.captionHeight) / 2);
    DrawCaption(list, font, e, at, e.opacity, outline);
}

using Actions = std::vector<std::function<void()>>;

// Must be called inside the panel's own window. The result of a control goes into actions and is
// not applied here. drawn may be null; otherwise it receives a record of what was drawn.
void DrawElement(const Element& e, const Panel& p, ImFont* font, Actions& actions, std::vector<DrawnElement>* drawn) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 min(e.x, e.y);
    const ImVec2 max(e.x + e.width, e.y + e.height);
    // ImGui multiplies the font's size by its global scale and the window's scale, so dividing by
    // the first two gives the window scale that ends at fontPixels: 26 pixels from a 13 pixel font
    // needs 2.
    const float fontScale = e.fontPixels / (font->FontSize * ImGui::GetIO().FontGlobalScale);
    DrawnElement record;
    record.kind = e.kind;
    record.source = e.source.get();
    for (const TextRun& run : e.caption) record.text += run.text;
    record.x = e.x;
    record.y = e.y;
    record.width = e.width;
    record.height = e.height;
    record.fontPixels = e.fontPixels;
    record.opacity = e.opacity;
    record.overObject = p.overObject;

    // Controls of one kind share a label such as "##button", so the component's address is what
    // keeps their ImGui ids apart.
    ImGui::PushID(e.source.get());
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, e.opacity);
    // Gives ImGui's own widgets the frame height that LayOutElement reckoned with.
    ImGui::SetWindowFontScale(fontScale);
    switch (e.kind) {
        case DrawnElement::Kind::Text:
            DrawCaption(list, font, e, min, e.opacity, p.overObject);
            break;
        case DrawnElement::Kind::Image: {
            // A bar 240 wide with a fill of 0.25 is coloured over its first 60 pixels; the dark
            // backing shows through the rest.
            const float filled = e.width * e.fill;
            record.filledWidth = filled;
            if (!e.sprite) list->AddRectFilled(min, max, Rgba({0, 0, 0, 0.5f}, e.opacity));
            if (filled > 0) list->AddRectFilled(min, ImVec2(e.x + filled, max.y), Rgba(e.color, e.opacity));
            if (!e.caption.empty()) {
                DrawCaptionIn(list, font, e, min, max, e.opacity);
            } else if (e.sprite) {
                // A sprite without a caption shows its name instead. That needs a caption and a
                // measurement of its own, and the element is const, so both go on a copy.
                Element name = e;
                name.caption = {{e.spriteName, {0.1f, 0.1f, 0.1f, 1}}};
                MeasureCaption(name, font, std::min(e.height / 3, 24 * p.scale));
                DrawCaptionIn(list, font, name, min, max, e.opacity, false);
            }
            break;
        }
        case DrawnElement::Kind::Button: {
            auto* button = static_cast<engine::Button*>(e.source.get());
            record.interactive = e.clickable && button->interactable;
            ImGui::BeginDisabled(!record.interactive);
            ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(e.color.r, e.color.g, e.color.b, e.color.a * 0.85f));
            ImGui::SetCursorScreenPos(min);
            if (ImGui::Button("##button", ImVec2(e.width, e.height))) {
                // Holds a reference and tests it when the action runs, because an earlier handler
                // in the same frame may have destroyed the button.
                actions.push_back([target = engine::Ref<engine::Button>(button)] {
                    if (target) target->Click();
                });
            }
            ImGui::PopStyleColor();
            ImGui::EndDisabled();
            const float frame = e.height * 0.6f;
            ImVec2 captionMax = max;
            for (std::size_t i = 0; i < e.indicators.size(); ++i) {
                // Indicators are set from the right edge leftwards. In a button 50 high the first
                // ends 9 pixels from the edge, and 12 pixel squares follow every 18, leaving gaps
                // of 6.
                const float right = max.x - frame * 0.3f - static_cast<float>(i) * frame * 0.6f;
                const float side = frame * 0.4f;
                const float mid = (min.y + max.y) / 2;
                list->AddRectFilled(ImVec2(right - side, mid - side / 2), ImVec2(right, mid + side / 2), Rgba(e.indicators[i], e.opacity));
                // Ends up at the left side of the last indicator, so the caption is centred in the
                // room that remains.
                captionMax.x = right - side;
            }
            // The caption goes into the draw list, which BeginDisabled does not fade, so a
            // disabled button's text is dimmed by hand.
            DrawCaptionIn(list, font, e, min, captionMax, e.opacity * (record.interactive ? 1.0f : 0.6f));
            break;
        }
        case DrawnElement::Kind::Slider: {
            auto* slider = static_cast<engine::Slider*>(e.source.get());
            record.interactive = e.clickable;
            // Takes back off what LayOutElement added for the caption, leaving the length of the
            // slider itself.
            const float control = e.caption.empty() ? e.width : e.width - e.captionWidth - ImGui::GetStyle().ItemInnerSpacing.x;
            ImGui::BeginDisabled(!record.interactive);
            ImGui::SetCursorScreenPos(min);
            ImGui::SetNextItemWidth(control);
            float value = slider->value();
            // The limits may be given in either order; ImGui gets the smaller one first.
            const float low = std::min(slider->minValue, slider->maxValue);
            const float high = std::max(slider->minValue, slider->maxValue);
            if (ImGui::SliderFloat("##slider", &value, low, high, "%.2f")) {
                // The new value is copied in, since the local one is gone by the time the action
                // runs.
                actions.push_back([target = engine::Ref<engine::Slider>(slider), value] {
                    if (target) target->SetValue(value);
                });
            }
            ImGui::EndDisabled();
            DrawCaptionAfterControl(list, font, e, p.overObject);
            break;
        }
        case DrawnElement::Kind::Toggle: {
            auto* toggle = static_cast<engine::Toggle*>(e.source.get());
            record.interactive = e.clickable;
            ImGui::BeginDisabled(!record.interactive);
            ImGui::SetCursorScreenPos(min);
            bool on = toggle->isOn();
            if (ImGui::Checkbox("##toggle", &on)) {
                actions.push_back([target = engine::Ref<engine::Toggle>(toggle), on] {
                    if (target) target->SetIsOn(on);
                });
            }
            ImGui::EndDisabled();
            DrawCaptionAfterControl(list, font, e, p.overObject);
            break;
        }
    }
    // The font scale belongs to the window, so it is put back for the elements that follow; the
    // two pops match the pushes above in reverse order.
    ImGui::SetWindowFontScale(1);
    ImGui::PopStyleVar();
    ImGui::PopID();
    if (drawn) drawn->push_back(std::move(record));
}

}  // namespace

void DrawInterface(engine::World& world, const ScreenView& view) { DrawInterface(world, view, nullptr); }

// Works in three steps: collect, lay out, draw. If drawn is given, it receives one record per
// element in drawing order, so tags over objects come before the HUD.
void DrawInterface(engine::World& world, const ScreenView& view, std::vector<DrawnElement>* drawn) {
    // Stays in force until the function returns, so the handlers run at the end are covered too.
    engine::detail::CurrentWorldScope scope(world);
    Collector collector;
    // a copy: clicks run after drawing, but a handler may still create objects
    const std::vector<engine::GameObject*> objects = world.Objects();
    for (engine::GameObject* object : objects) {
        // Starts from the roots alone, since Visit reaches the children itself; -1 says no panel
        // is open yet.
        if (object && object->IsAlive() && !object->transform().parent()) collector.Visit(*object, -1, false);
    }

    ImFont* font = ImGui::GetFont();
    // A window 720 high gives 2/3, so text of 30 units is 20 pixels high.
    const float screenScale = view.height / kReferenceHeight;
    // These pointers go into the collector's vector and stay valid because no panel is added after
    // the walk.
    std::vector<Panel*> onScreen;
    std::vector<Panel*> overObjects;
    for (Panel& p : collector.panels) {
        if (p.elements.empty()) continue;
        if (p.overObject) {
            // the size depends on the distance, so project once to learn it, then lay out
            if (!p.pointKnown || !PlaceOverObject(p, view, screenScale)) continue;
            LayOutPanel(p, font, 320 * p.scale);
            // The first call placed the panel with a size of zero. The point has not moved, so
            // this one finds the same scale and now centres the real width.
            PlaceOverObject(p, view, screenScale);
            PlaceElements(p);
            overObjects.push_back(&p);
        } else {
            p.scale = screenScale;
            // A screen panel's texts wrap at 40 percent of the window's width.
            LayOutPanel(p, font, view.width * 0.4f);
            onScreen.push_back(&p);
        }
    }
    PlaceScreenPanels(onScreen, view);

    // A window per panel, so the mouse is the game's wherever no panel with controls lies.
    // Windows are named by their place in the drawing order and reused from frame to frame.
    Actions actions;
    int index = 0;
    auto drawPanel = [&](const Panel& p, bool background) {
        bool controls = false;
        float opacity = 0;
        for (const Element& e : p.elements) {
            controls = controls || (e.kind != DrawnElement::Kind::Text && e.kind != DrawnElement::Kind::Image);
            // The background follows the most opaque element, so it fades away together with the
            // panel's content.
            opacity = std::max(opacity, e.opacity);
        }
        ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing |
                                 ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoScrollWithMouse;
        // Without controls the window lets the mouse through to whatever lies behind it.
        if (!controls) flags |= ImGuiWindowFlags_NoInputs;
        const std::string name = "##drivetown-ui-" + std::to_string(index++);
        ImGui::SetNextWindowPos(ImVec2(p.x, p.y));
        ImGui::SetNextWindowSize(ImVec2(p.width, p.height));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
        // ImGui's default minimum window size would make small tags larger than they were laid
        // out.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
        ImGui::Begin(name.c_str(), nullptr, flags);
        // Begin has already read the three values, so they are dropped before the elements are
        // drawn with the usual style.
        ImGui::PopStyleVar(3);
        if (background) {
            ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(p.x, p.y), ImVec2(p.x + p.width, p.y + p.height),
                                                      Rgba({0.05f, 0.07f, 0.1f, 0.45f}, opacity), 6 * p.scale);
        }
        for (const Element& e : p.elements) DrawElement(e, p, font, actions, drawn);
        // ImGui wants an End for each Begin, whatever Begin returned.
        ImGui::End();
    };
    // tags under the HUD
    for (Panel* p : overObjects) drawPanel(*p, false);
    for (Panel* p : onScreen) drawPanel(*p, true);
    // Runs in the order the elements were drawn. By now the panels are no longer read, so a
    // handler may change or destroy the objects they came from.
    for (auto& act : actions) act();
}

}  // namespace render
