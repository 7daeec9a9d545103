#pragma once
#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "platform/event.h"
#include "platform/rendering.h"
#include "platform/scene.h"

namespace engine {

struct Font {
    std::string name;
};

struct Sprite {
    std::string name;
};

// Where a renderer puts a screen canvas; canvases with the same anchor stack in scene order.
enum class ScreenAnchor { TopLeft, Top, TopRight, Left, Center, Right, BottomLeft, Bottom, BottomRight };

class Canvas : public Component {
public:
    // A layout hint for the window only; the game never reads it.
    ScreenAnchor anchor = ScreenAnchor::TopLeft;
};

// A label with rich text, a font and automatic sizing up to a maximum size. Its text is absent
// until something sets one; an empty text is present.
class RichTextLabel : public Component {
public:
    std::optional<std::string> text;
    std::shared_ptr<Font> font;  // may be unset
    float fontSize = 36;
    float fontSizeMax = 72;
    bool enableAutoSizing = false;
    Color color;

    void SetText(std::string value) { text = std::move(value); }
    // The text, an absent one read as empty.
    std::string GetText() const { return text.value_or(std::string()); }
};

// A plain UI text.
class UIText : public Component {
public:
    std::string text;
    std::shared_ptr<Font> font;  // may be unset
    Color color;

    void SetText(std::string value) { text = std::move(value); }
};

// Short descriptions for debug lines: "Title (RichTextLabel)", "Hint (UIText)",
// "Arial SDF (Font)"; an unset font is described by an empty text.
std::string Describe(const RichTextLabel& label);
std::string Describe(const UIText& label);
std::string Describe(const std::shared_ptr<Font>& font);

class Image : public Component {
public:
    std::shared_ptr<Sprite> sprite;
    Color color;

    float fillAmount() const { return fill; }
    void SetFillAmount(float value) { fill = std::clamp(value, 0.0f, 1.0f); }

private:
    float fill = 1;
};

class Slider : public Component {
public:
    float minValue = 0;
    float maxValue = 1;
    Event<float> onValueChanged;

    float value() const { return current; }
    // Clamped into [minValue, maxValue]; raises onValueChanged when the value changes.
    void SetValue(float value);
    void SetValueWithoutNotify(float value);

private:
    float current = 0;
};

class Toggle : public Component {
public:
    Event<bool> onValueChanged;

    bool isOn() const { return on; }
    void SetIsOn(bool value);
    void SetIsOnWithoutNotify(bool value) { on = value; }

private:
    bool on = true;
};

class Button : public Component {
public:
    bool interactable = true;
    Event<> onClick;

    // A player's click: raises onClick when the button is active, enabled and interactable.
    void Click();
};

}  // namespace engine
