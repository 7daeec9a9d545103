/*
 * Checks the interface drawer by running real ImGui frames without a window or a GPU. ImGuiFrames
 * owns the ImGui context; its Frame() lets render::DrawInterface turn a world's canvases, labels,
 * bars and controls into draw data and collects a DrawnElement record for what was drawn. Tests
 * then compare those records with the vertices ImGui produced, picked out by colour. Input goes
 * the other way: a test writes the mouse state, and the next Frame() makes ImGui see it and lets
 * the drawer raise the components' events. Records last until the following Frame(), so tests that
 * run more frames mostly copy the ones they still need.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <string>
#include <vector>

#include "content/city_world.h"
#include "engine/world.h"
#include "platform/ui.h"
#include "platform/ui_containers.h"
#include "player/custom_billbord.h"
#include "player/player_game_object.h"
#include "remote/mp_player.h"
#include "render/ui_drawer.h"

namespace {

using engine::GameObject;
using render::DrawnElement;

constexpr engine::Color kInk{1, 0.5f, 0, 1};  // a colour nothing else in these frames uses

// A world and an ImGui context with the default font and no GL: frames end in draw data only.
class ImGuiFrames {
public:
    // Its width and height are handed to ImGui once, in the constructor. Tests with objects in
    // space set viewProjection before they draw.
    render::ScreenView view;
    // Refilled by each Frame(); a pointer from Drawn() points into this vector.
    std::vector<DrawnElement> drawn;

    // Sets up what ImGui needs before its first NewFrame(): a context, a display size and a built
    // font atlas.
    explicit ImGuiFrames(engine::World& world) : drawnWorld(world) {
        world.MakeCurrent();
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(view.width, view.height);
        // Without a file name ImGui neither reads nor writes its settings file, so no window state
        // passes from one run to the next.
        io.IniFilename = nullptr;
        io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Asking for the pixels is what builds the atlas. The pixels belong to ImGui and are not
        // needed here, as no texture is uploaded.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~ImGuiFrames() { ImGui::DestroyContext(context); }
    ImGuiFrames(const ImGuiFrames&) = delete;
    ImGuiFrames& operator=(const ImGuiFrames&) = delete;

    // Input written before this call takes effect in NewFrame(). Render() closes the frame and
    // leaves the draw data that VerticesIn() and VertexCount() read, which stays valid until the
    // next NewFrame().
    void Frame() {
        ImGui::GetIO().DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        drawn.clear();
        render::DrawInterface(drawnWorld, view, &drawn);
        ImGui::Render();
    }

    // Changes ImGui's input state and nothing more; a Frame() has to follow before anything
    // reacts.
    void MouseAt(float x, float y) { ImGui::GetIO().MousePos = ImVec2(x, y); }
    void MouseButton(bool down) { ImGui::GetIO().MouseDown[0] = down; }
    // Press and release over the centre of a box, a frame each, as a player clicks.
    void ClickAt(float x, float y) {
        // ImGui finds clicks by comparing the button between frames, so each state needs a frame
        // of its own. The first one, with the button up, lets the control under the pointer become
        // hovered before the press.
        MouseAt(x, y);
        MouseButton(false);
        Frame();
        MouseButton(true);
        Frame();
        MouseButton(false);
        Frame();
    }
    // The centre is worked out before the first of the click's frames, so the element may come
    // straight from drawn.
    void ClickCentreOf(const DrawnElement& e) { ClickAt(e.x + e.width / 2, e.y + e.height / 2); }

    // Null means that the last frame drew nothing for this component as an element of its own; a
    // text written into a bar or a button is found under that component instead.
    const DrawnElement* Drawn(const engine::Component* source) const {
        auto it = std::find_if(drawn.begin(), drawn.end(), [&](const DrawnElement& e) { return e.source == source; });
        return it == drawn.end() ? nullptr : &*it;
    }

    // Vertices carry 8 bits per channel, so colours are compared after ImGui's own rounding:
    // kInk's green of 0.5 becomes 128.
    static ImU32 Packed(engine::Color c) { return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a)); }

    // The vertices of the last frame in this colour.
    std::vector<ImVec2> VerticesIn(engine::Color color) const {
        std::vector<ImVec2> found;
        // Null until a first frame has been rendered, which then counts as no vertices.
        const ImDrawData* data = ImGui::GetDrawData();
        for (int i = 0; data && i < data->CmdListsCount; ++i) {
            for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) {
                // An exact match, opacity included: the same colour drawn fainter is not found.
                if (v.col == Packed(color)) found.push_back(v.pos);
            }
        }
        return found;
    }
    int VertexCount() const {
        const ImDrawData* data = ImGui::GetDrawData();
        return data ? data->TotalVtxCount : 0;
    }

private:
    // Not owned: the world has to outlive this object.
    engine::World& drawnWorld;
    ImGuiContext* context;
};

// Made before the frames, which make its world current.
struct OwnWorld {
    engine::World world;
};

// The order of the bases matters. C++ builds them from left to right and destroys them in reverse,
// so the world exists before ImGuiFrames takes a reference to it and is still there when the ImGui
// context goes.
class InterfaceFixture : public ::testing::Test, protected OwnWorld, public ImGuiFrames {
protected:
    InterfaceFixture() : ImGuiFrames(world) {}

    // A camera at the origin looking down -z, seeing 500 m far.
    void LookFromTheOriginDownMinusZ() {
        view.viewProjection = glm::perspective(glm::radians(60.0f), view.width / view.height, 0.3f, 500.0f) *
                              glm::lookAt(glm::vec3(0), glm::vec3(0, 0, -1), glm::vec3(0, 1, 0));
    }

    // Made without a parent, so the canvas is the root of whatever a test hangs below it.
    GameObject* Canvas(const std::string& name = "HUD") {
        GameObject* object = world.CreateObject(name);
        object->AddComponent<engine::Canvas>();
        return object;
    }
    // The label gets a child object of its own. Its ink colour is what lets a test count its
    // glyphs by their vertices, apart from the panel behind them.
    engine::RichTextLabel* Label(GameObject& parent, const std::string& text) {
        auto* label = world.CreateObject("Label", &parent.transform())->AddComponent<engine::RichTextLabel>();
        label->SetText(text);
        label->color = kInk;
        return label;
    }
};

// ImGui emits no vertices for a space, so spaces are left out. One char is taken as one glyph,
// which holds for the plain ASCII used here.
int Glyphs(const std::string& text) {
    return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) { return c != ' '; }));
}

TEST_F(InterfaceFixture, ALabelsTextIsDrawnWithoutItsTags) {
    GameObject* hud = Canvas();
    engine::RichTextLabel* label = Label(*hud, "<b>Score</b> 42");
    Frame();
    const DrawnElement* e = Drawn(label);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->text, "Score 42");
    // Font sizes are in units of a screen 1080 high: 36 units on a view 720 pixels high would be
    // 24 pixels.
    EXPECT_FLOAT_EQ(e->fontPixels, label->fontSize * view.height / 1080);
    // four corners for every visible glyph, in the label's colour, inside its box
    const std::vector<ImVec2> ink = VerticesIn(kInk);
    // Seven glyphs, so 28 vertices. A tag printed as text would add to them.
    EXPECT_EQ(static_cast<int>(ink.size()), 4 * Glyphs("Score42"));
    for (const ImVec2& v : ink) {
        // A pixel of slack on each side, as a glyph's quad may reach slightly past the measured
        // text.
        EXPECT_GE(v.x, e->x - 1);
        EXPECT_LE(v.x, e->x + e->width + 1);
        EXPECT_GE(v.y, e->y - 1);
        EXPECT_LE(v.y, e->y + e->height + 1);
    }
    // a new text shows in the next frame
    label->SetText("Score 7");
    Frame();
    EXPECT_EQ(static_cast<int>(VerticesIn(kInk).size()), 4 * Glyphs("Score7"));
}

TEST_F(InterfaceFixture, AColourTagColoursItsPartOfTheText) {
    GameObject* hud = Canvas();
    Label(*hud, "x<color=#00FF00>2</color>");
    Frame();
    // One glyph in each colour: the x keeps the label's own, the 2 takes the tag's, and neither
    // colour leaks into the other.
    EXPECT_EQ(VerticesIn(kInk).size(), 4u);
    EXPECT_EQ(VerticesIn({0, 1, 0, 1}).size(), 4u);
}

// One way to make a label disappear; hide is applied to a label that has just been drawn.
struct HiddenCase {
    const char* name;
    std::function<void(engine::RichTextLabel&)> hide;
};

TEST_F(InterfaceFixture, WhatCannotBeSeenDrawsNothing) {
    const HiddenCase cases[] = {
        {"absent text", [](engine::RichTextLabel& l) { l.text.reset(); }},
        {"empty text", [](engine::RichTextLabel& l) { l.SetText(""); }},
        {"label disabled", [](engine::RichTextLabel& l) { l.SetEnabled(false); }},
        {"object inactive", [](engine::RichTextLabel& l) { l.gameObject().SetActive(false); }},
        {"parent inactive", [](engine::RichTextLabel& l) { l.transform().parent()->gameObject().SetActive(false); }},
        {"canvas disabled",
         [](engine::RichTextLabel& l) { l.transform().root().gameObject().GetComponent<engine::Canvas>()->SetEnabled(false); }},
    };
    for (const HiddenCase& c : cases) {
        SCOPED_TRACE(c.name);
        GameObject* hud = Canvas(c.name);
        GameObject* group = world.CreateObject("Group", &hud->transform());
        engine::RichTextLabel* label = Label(*group, "Visible");
        // Drawn once while visible, so that its absence afterwards is the work of hide and not of
        // a faulty setup.
        Frame();
        ASSERT_NE(Drawn(label), nullptr);
        c.hide(*label);
        Frame();
        EXPECT_EQ(Drawn(label), nullptr);
        EXPECT_EQ(VertexCount(), 0) << "not even the panel behind it";
        // Cleared away at once, so the vertex count of the next case covers its own canvas alone.
        engine::DestroyImmediate(hud);
    }
}

TEST_F(InterfaceFixture, LabelsOutsideAnyCanvasStillShowOnScreen) {
    // the sample scenes put a plain text straight on a scene object
    auto* text = world.CreateObject("Countdown")->AddComponent<engine::UIText>();
    text->SetText("3");
    text->color = kInk;
    Frame();
    ASSERT_NE(Drawn(text), nullptr);
    // Placed on the screen like a HUD text, not at the projected point of its scene object.
    EXPECT_FALSE(Drawn(text)->overObject);
    EXPECT_EQ(VerticesIn(kInk).size(), 4u);
}

// A text with its font settings and the size it should end up with, in units of a screen 1080
// high.
struct SizeCase {
    const char* text;
    bool autoSize;
    float fontSize, fontSizeMax;
    float expectedUnits;  // 0: shrunk to fit the column
};

TEST_F(InterfaceFixture, AutoSizingGrowsToTheMaximumAndShrinksLongTextsToTheColumn) {
    // A single word without spaces: there is no gap to wrap at, so it can fit the column just by
    // shrinking.
    const std::string longText(60, 'W');
    const std::string veryLongText(200, 'W');
    const SizeCase cases[] = {
        {"12", false, 36, 72, 36},
        {"12", true, 36, 72, 72},
        {"12", true, 36, 30, 30},
        {longText.c_str(), true, 36, 72, 0},
        {veryLongText.c_str(), true, 36, 8, 8},  // already below the smallest size: kept
    };
    // Without auto sizing the size stays 36. With it, the short text takes the maximum, whether
    // that lies above the set size (72) or below it (30). The 60 letters have to shrink, while the
    // 200 letters keep their maximum of 8 even though they are longer still.
    for (const SizeCase& c : cases) {
        // Ten characters are enough to tell the cases apart without filling the message with Ws.
        SCOPED_TRACE(std::string(c.text).substr(0, 10) + (c.autoSize ? " auto" : " fixed"));
        GameObject* hud = Canvas();
        engine::RichTextLabel* label = Label(*hud, c.text);
        label->enableAutoSizing = c.autoSize;
        label->fontSize = c.fontSize;
        label->fontSizeMax = c.fontSizeMax;
        Frame();
        const DrawnElement* e = Drawn(label);
        ASSERT_NE(e, nullptr);
        if (c.expectedUnits > 0) {
            EXPECT_FLOAT_EQ(e->fontPixels, c.expectedUnits * view.height / 1080);
        } else {
            // The exact size depends on the font's widths, so the test asks for the two effects:
            // smaller than the maximum, and no wider than the column, which is 40% of the view.
            EXPECT_LT(e->fontPixels, c.fontSizeMax * view.height / 1080);
            EXPECT_LE(e->width, view.width * 0.4f + 1);
        }
        engine::DestroyImmediate(hud);
    }
}

TEST_F(InterfaceFixture, ALongTextWrapsAtTheColumnBetweenWords) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "word" + std::to_string(i) + " ";
    // The words are white and the closing "end" is in the label's colour, so the counts below show
    // that a colour lasts across line breaks and stops at its closing tag.
    engine::RichTextLabel* label = Label(*Canvas(), "<color=#FFFFFF>" + text + "</color>end");
    Frame();
    const DrawnElement* e = Drawn(label);
    ASSERT_NE(e, nullptr);
    EXPECT_LE(e->width, view.width * 0.4f);
    EXPECT_GT(e->height, 3 * e->fontPixels) << "on several lines";
    EXPECT_EQ(static_cast<int>(VerticesIn(kInk).size()), 4 * Glyphs("end"));
    // Ten words of 5 glyphs and thirty of 6 make 230 glyphs, or 920 vertices: wrapping loses none
    // and draws none twice.
    EXPECT_EQ(static_cast<int>(VerticesIn(engine::kColorWhite).size()), 4 * Glyphs(text));
    for (const ImVec2& v : VerticesIn(engine::kColorWhite)) EXPECT_LE(v.x, e->x + e->width + 1);
}

TEST_F(InterfaceFixture, AnImagesFillAmountFillsThatShareOfItsBarFromTheLeft) {
    GameObject* hud = Canvas();
    auto* bar = world.CreateObject("Health", &hud->transform())->AddComponent<engine::Image>();
    bar->color = {0, 1, 0, 1};
    bar->SetFillAmount(0.3f);
    Frame();
    const DrawnElement* e = Drawn(bar);
    ASSERT_NE(e, nullptr);
    // The record and the vertices are checked separately: first the width the drawer reports, then
    // the one it drew. On a bar 200 pixels wide both would be 60.
    EXPECT_NEAR(e->filledWidth, 0.3f * e->width, 1e-3);
    const std::vector<ImVec2> fill = VerticesIn({0, 1, 0, 1});
    ASSERT_FALSE(fill.empty());
    // The outermost x values of the filled part: it starts at the bar's left edge and is as wide
    // as the share.
    auto [left, right] = std::minmax_element(fill.begin(), fill.end(), [](ImVec2 a, ImVec2 b) { return a.x < b.x; });
    EXPECT_NEAR(left->x, e->x, 0.01);
    EXPECT_NEAR(right->x - left->x, 0.3f * e->width, 0.01);

    bar->SetFillAmount(0);
    Frame();
    EXPECT_TRUE(VerticesIn({0, 1, 0, 1}).empty()) << "an empty bar shows only its track";
    // The bar still has its record at a fill of 0, so an empty bar differs from a hidden one.
    ASSERT_NE(Drawn(bar), nullptr);
}

TEST_F(InterfaceFixture, AHealthTextOnTheBarsObjectIsWrittenOverTheBar) {
    GameObject* hud = Canvas();
    GameObject* container = world.CreateObject("Container", &hud->transform());
    auto* bar = container->AddComponent<engine::Image>();
    // On the same object as the image, unlike the labels made by Label(), which get a child
    // object.
    engine::RichTextLabel* text = container->AddComponent<engine::RichTextLabel>();
    text->SetText("80");
    text->color = kInk;
    Frame();
    ASSERT_NE(Drawn(bar), nullptr);
    // The text is reported under the image's record; the label gets none of its own.
    EXPECT_EQ(Drawn(bar)->text, "80");
    EXPECT_EQ(drawn.size(), 1u) << "one element, not a bar and a line under it";
    EXPECT_EQ(VerticesIn(kInk).size(), 8u);
}

// A panel with a button in it: shown, fading out, hidden.
class ContainerFixture : public InterfaceFixture {
protected:
    engine::UIContainer* panel = nullptr;
    engine::Button* button = nullptr;
    // Raised by the button's onClick handler, so it counts events and not mouse presses.
    int clicks = 0;

    ContainerFixture() {
        world.Build([&] {
            GameObject* hud = Canvas();
            panel = world.CreateObject("Panel", &hud->transform())->AddComponent<engine::UIContainer>();
            GameObject* object = world.CreateObject("Button", &panel->transform());
            button = object->AddComponent<engine::Button>();
            // The caption is a label on a child of the button, and the drawer reports it as the
            // button's own text.
            Label(*object, "Go");
        });
        button->onClick.Subscribe(*button, [this] { ++clicks; });
        world.Step(0.02);
    }
};

TEST_F(ContainerFixture, AShownButtonsClickRaisesOnClickOnce) {
    Frame();
    const DrawnElement* e = Drawn(button);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->text, "Go");
    EXPECT_TRUE(e->interactive);
    ClickCentreOf(*e);
    EXPECT_EQ(clicks, 1);
    // The pointer still rests on the button with the mouse up, so a click raised again in a later
    // frame would show here.
    Frame();
    Frame();
    EXPECT_EQ(clicks, 1) << "a held or released mouse clicks no more";
}

TEST_F(ContainerFixture, AHiddenContainersButtonIsNotDrawnAndTakesNoClick) {
    Frame();
    // A copy, because the frames below refill drawn and the click has to aim at the place where
    // the button was.
    const DrawnElement shown = *Drawn(button);
    panel->Hide();
    // Long enough for the fade to end; the next test stops after 0.1 s, in the middle of it.
    world.RunFor(0.5);
    Frame();
    EXPECT_EQ(Drawn(button), nullptr);
    EXPECT_EQ(VertexCount(), 0);
    ClickCentreOf(shown);
    EXPECT_EQ(clicks, 0);
}

TEST_F(ContainerFixture, AFadingOutButtonIsDrawnFaintButTakesNoClick) {
    Frame();
    panel->Hide();
    world.Step(0.1);
    Frame();
    const DrawnElement* e = Drawn(button);
    ASSERT_NE(e, nullptr);
    EXPECT_GT(e->opacity, 0);
    EXPECT_LT(e->opacity, 1);
    // The drawer has to take its opacity from the container and not run a fade of its own.
    EXPECT_FLOAT_EQ(e->opacity, engine::UIContainer::ContentOpacity(button->gameObject()));
    // A button stops taking clicks as soon as its container starts to hide, while it can still be
    // seen.
    EXPECT_FALSE(e->interactive);
    ClickCentreOf(*e);
    EXPECT_EQ(clicks, 0);
}

TEST_F(ContainerFixture, ANonInteractableButtonIsDrawnDisabledAndTakesNoClick) {
    // Unlike a hidden button, a disabled one keeps its record and its place on the screen; what it
    // loses is the interactive flag and the click.
    button->interactable = false;
    Frame();
    const DrawnElement* e = Drawn(button);
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->interactive);
    ClickCentreOf(*e);
    EXPECT_EQ(clicks, 0);
    button->interactable = true;
    ClickCentreOf(*e);
    EXPECT_EQ(clicks, 1);
}

TEST_F(InterfaceFixture, DraggingASliderSetsItsValueAndRaisesOnValueChanged) {
    GameObject* hud = Canvas();
    auto* slider = world.CreateObject("Volume", &hud->transform())->AddComponent<engine::Slider>();
    slider->maxValue = 10;
    std::vector<float> heard;
    slider->onValueChanged.Subscribe(*slider, [&](float v) { heard.push_back(v); });
    Frame();
    const DrawnElement* e = Drawn(slider);
    ASSERT_NE(e, nullptr);
    // Copied, since each step of the drag runs a frame that refills drawn.
    const DrawnElement box = *e;
    const float y = box.y + box.height / 2;
    // The pointer rests at 20% of the width for a frame before the press, so the slider is hovered
    // when the button goes down.
    MouseAt(box.x + 0.2f * box.width, y);
    Frame();
    MouseButton(true);
    Frame();
    for (float share : {0.4f, 0.6f, 0.75f}) {
        MouseAt(box.x + share * box.width, y);
        Frame();
    }
    MouseButton(false);
    Frame();
    // 75% of the width on a range up to 10 is 7.5. The slack is for the slider's grab handle,
    // which keeps the usable track a little shorter than the box.
    EXPECT_NEAR(slider->value(), 7.5f, 0.5f);
    ASSERT_FALSE(heard.empty());
    EXPECT_FLOAT_EQ(heard.back(), slider->value());
    // The pointer moves just to the right, so a value that falls on the way would mean a jump.
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
    EXPECT_NEAR(heard.front(), 2.0f, 0.5f) << "the press itself moves the value to the pointer";
}

TEST_F(InterfaceFixture, ClickingAToggleFlipsIt) {
    GameObject* hud = Canvas();
    GameObject* object = world.CreateObject("Fog", &hud->transform());
    auto* toggle = object->AddComponent<engine::Toggle>();
    Label(*object, "Fog");
    std::vector<bool> heard;
    toggle->onValueChanged.Subscribe(*toggle, [&](bool on) { heard.push_back(on); });
    Frame();
    const DrawnElement* e = Drawn(toggle);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->text, "Fog");
    const DrawnElement box = *e;
    // the box is at the left, the caption after it
    ClickAt(box.x + box.height / 2, box.y + box.height / 2);
    // A new toggle starts switched on, so the first click turns it off.
    EXPECT_FALSE(toggle->isOn());
    ClickAt(box.x + box.height / 2, box.y + box.height / 2);
    EXPECT_TRUE(toggle->isOn());
    // One event per click, carrying the new state.
    EXPECT_EQ(heard, (std::vector<bool>{false, true}));
}

TEST_F(InterfaceFixture, CanvasesAtTheSameAnchorStackAndOthersGoToTheirCorner) {
    engine::RichTextLabel* first = Label(*Canvas("A"), "first");
    engine::RichTextLabel* second = Label(*Canvas("B"), "second");
    GameObject* right = Canvas("C");
    right->GetComponent<engine::Canvas>()->anchor = engine::ScreenAnchor::BottomRight;
    engine::RichTextLabel* corner = Label(*right, "corner");
    Frame();
    // The first two canvases keep the default anchor, at the top left; the third was moved to the
    // opposite corner.
    const DrawnElement *a = Drawn(first), *b = Drawn(second), *c = Drawn(corner);
    ASSERT_TRUE(a && b && c);
    EXPECT_LT(a->x, view.width / 4);
    EXPECT_LT(a->y, view.height / 4);
    EXPECT_FLOAT_EQ(b->x, a->x);
    EXPECT_GT(b->y, a->y + a->height) << "below the first, not over it";
    EXPECT_GT(c->x, view.width * 3 / 4);
    EXPECT_GT(c->y, view.height * 3 / 4);
    // Anchored at the far corner, a panel has to grow back into the view instead of past its edge.
    EXPECT_LE(c->x + c->width, view.width);
    EXPECT_LE(c->y + c->height, view.height);
}

// A tag's place in the world and whether the camera of LookFromTheOriginDownMinusZ() should show
// it.
struct BillboardCase {
    const char* name;
    engine::Vector3 position;
    bool drawn;
};

TEST_F(InterfaceFixture, ATagOverAnObjectIsDrawnAtItsProjectedPointOnlyInFrontOfTheCamera) {
    LookFromTheOriginDownMinusZ();
    const BillboardCase cases[] = {
        {"in front", {3, 1, -10}, true},
        {"far in front", {-20, 2, -200}, true},
        {"behind", {3, 1, 10}, false},
        {"beside, behind the eye plane", {30, 0, 0.1f}, false},
        {"beyond the far plane", {0, 0, -600}, false},
    };
    // That camera looks down -z and sees 500 m far, so a positive z is behind it, even at 0.1, and
    // z = -600 is too far. Points behind the eye need their own check: dividing by their negative
    // w would mirror them back onto the screen.
    for (const BillboardCase& c : cases) {
        SCOPED_TRACE(c.name);
        GameObject* tag = Canvas("Canvas - Billboard");
        tag->AddComponent<CustomBillbord>();
        tag->transform().SetPosition(c.position);
        engine::RichTextLabel* nick = Label(*tag, "Nick");
        Frame();
        const DrawnElement* e = Drawn(nick);
        if (!c.drawn) {
            EXPECT_EQ(e, nullptr);
            // Not even an empty panel may be left where the tag would have been.
            EXPECT_EQ(VertexCount(), 0);
        } else {
            ASSERT_NE(e, nullptr);
            EXPECT_TRUE(e->overObject);
            // The test projects the point itself. Dividing by w gives -1 to 1 on both axes, which
            // is then mapped to pixels, with y turned over because ImGui counts it downwards. For
            // the point (3, 1, -10) y comes to 0.173, which is 41% of the way down the view.
            const glm::vec4 clip = view.viewProjection * glm::vec4(c.position, 1);
            const float sx = (clip.x / clip.w + 1) / 2 * view.width;
            const float sy = (1 - clip.y / clip.w) / 2 * view.height;
            EXPECT_NEAR(e->x + e->width / 2, sx, 0.5f) << "centred on the point";
            const float bottom = e->y + e->height;
            EXPECT_LE(bottom, sy) << "standing on the point";
            // The tag may hover a little above its point, but by less than 12 pixels.
            EXPECT_GT(bottom, sy - 12);
        }
        engine::DestroyImmediate(tag);
    }
}

TEST_F(InterfaceFixture, ACanvasUnderAPlayerCarFloatsOverItsOwnPlace) {
    LookFromTheOriginDownMinusZ();
    GameObject* car = world.CreateObject("Car");
    // Another player's car. The emote's canvas below has no CustomBillbord; being under a car is
    // what makes it float.
    car->AddComponent<PlayerGameObject>()->IsPlayerSelf = false;
    car->transform().SetPosition({-4, 0, -12});
    // a shown emote: a canvas with a picture, a little above the car
    GameObject* emote = world.CreateObject("Emote Smile", &car->transform());
    emote->AddComponent<engine::Canvas>();
    auto* picture = emote->AddComponent<engine::Image>();
    picture->sprite = std::make_shared<engine::Sprite>(engine::Sprite{"Smile"});
    // Relative to the car at (-4, 0, -12), which is neither turned nor scaled, so the picture
    // stands at (-4, 3, -12), the point projected below.
    emote->transform().SetLocalPosition({0, 3, 0});
    Frame();
    const DrawnElement* e = Drawn(picture);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->overObject);
    const glm::vec4 clip = view.viewProjection * glm::vec4(-4, 3, -12, 1);
    EXPECT_NEAR(e->x + e->width / 2, (clip.x / clip.w + 1) / 2 * view.width, 0.5f);
    EXPECT_LE(e->y + e->height, (1 - clip.y / clip.w) / 2 * view.height);
}

TEST_F(InterfaceFixture, AFarTagIsDrawnSmallerThanANearOne) {
    LookFromTheOriginDownMinusZ();
    // Both tags share the same text and font settings, so distance is the one thing that can make
    // their sizes differ.
    auto nickAt = [&](engine::Vector3 at) {
        GameObject* tag = Canvas("Canvas - Billboard");
        tag->AddComponent<CustomBillbord>();
        tag->transform().SetPosition(at);
        return Label(*tag, "Nick");
    };
    engine::RichTextLabel* near = nickAt({0, 0, -5});
    engine::RichTextLabel* far = nickAt({0, 0, -80});
    Frame();
    ASSERT_TRUE(Drawn(near) && Drawn(far));
    EXPECT_LT(Drawn(far)->fontPixels, Drawn(near)->fontPixels);
}

TEST_F(InterfaceFixture, TheMouseIsTheGamesOverPanelsWithoutControls) {
    engine::RichTextLabel* label = Label(*Canvas("Score"), "1200");
    GameObject* menu = Canvas("Menu");
    menu->GetComponent<engine::Canvas>()->anchor = engine::ScreenAnchor::Center;
    auto* button = world.CreateObject("Pause", &menu->transform())->AddComponent<engine::Button>();
    Frame();
    // Copies again, because the frames below refill drawn.
    const DrawnElement text = *Drawn(label);
    const DrawnElement control = *Drawn(button);
    MouseAt(text.x + text.width / 2, text.y + text.height / 2);
    Frame();
    // ImGui decides who gets the mouse at the start of a frame, from the windows of the frame
    // before; the second frame makes sure the flag reflects the new position.
    Frame();
    EXPECT_FALSE(ImGui::GetIO().WantCaptureMouse);
    MouseAt(control.x + control.width / 2, control.y + control.height / 2);
    Frame();
    Frame();
    // Over a control ImGui claims the mouse, so a click on the button is not meant for the game as
    // well.
    EXPECT_TRUE(ImGui::GetIO().WantCaptureMouse);
}

TEST_F(InterfaceFixture, AClickHandlerThatDestroysItsPanelIsSafe) {
    GameObject* hud = Canvas();
    GameObject* object = world.CreateObject("Close", &hud->transform());
    auto* button = object->AddComponent<engine::Button>();
    // The click is raised from within Frame(), so the canvas and the button go while the drawer is
    // at work on them. After raising onClick it must not touch either again.
    button->onClick.Subscribe(*button, [hud] { engine::DestroyImmediate(hud); });
    Frame();
    const DrawnElement box = *Drawn(button);
    ClickCentreOf(box);
    Frame();
    // The frame after the click finds no canvas left and records nothing.
    EXPECT_TRUE(drawn.empty());
}

TEST(CityInterface, TheOtherPlayersNameFloatsOverHisCarAndTheOnlineOverlayIsOnScreen) {
    CityWorld city;
    // The other player's car and its name have to be in the scene before they can be looked up.
    city.RunFor(3);
    std::vector<MPPlayer*> remote = engine::FindObjectsOfType<MPPlayer>();
    ASSERT_EQ(remote.size(), 1u);
    ASSERT_TRUE(remote[0]->_nickNameT);
    // Declared after the city, so it is destroyed first and its reference to the city's world
    // stays valid.
    ImGuiFrames frames(city.world);
    // behind the other car (at the origin, facing north) and above it
    frames.view.viewProjection = glm::perspective(glm::radians(60.0f), frames.view.width / frames.view.height, 0.3f, 1000.0f) *
                                 glm::lookAt(glm::vec3(0, 6, -15), glm::vec3(0, 1, 0), glm::vec3(0, 1, 0));
    frames.Frame();
    const DrawnElement* nick = frames.Drawn(remote[0]->_nickNameT.get());
    ASSERT_NE(nick, nullptr);
    EXPECT_EQ(nick->text, "Bob");
    EXPECT_TRUE(nick->overObject);
    // Projected from where the name label really stands, so the test does not depend on how high
    // above the car it is placed.
    const glm::vec4 clip = frames.view.viewProjection * glm::vec4(remote[0]->_nickNameT->transform().position(), 1);
    EXPECT_NEAR(nick->x + nick->width / 2, (clip.x / clip.w + 1) / 2 * frames.view.width, 1);
    const bool overlay = std::any_of(frames.drawn.begin(), frames.drawn.end(), [](const DrawnElement& e) {
        // Texts floating over objects are left out, so a name over a car cannot pass for the
        // overlay.
        return !e.overObject && e.text.find("racer") != std::string::npos;
    });
    EXPECT_TRUE(overlay) << "the local nickname in the online overlay";
}

}  // namespace
