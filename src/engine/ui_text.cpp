/*
 * Builds display strings for labels and fonts from their name and type; a null font gives an empty
 * string.
 */
#include "platform/ui.h"

namespace engine {

std::string Describe(const RichTextLabel& label) { return label.gameObject().name + " (RichTextLabel)"; }

std::string Describe(const UIText& label) { return label.gameObject().name + " (UIText)"; }

std::string Describe(const std::shared_ptr<Font>& font) { return font ? font->name + " (Font)" : std::string(); }

}  // namespace engine
