#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/rendering.h"

namespace render {

// A stretch of label text in one colour; may hold line breaks.
struct TextRun {
    std::string text;
    engine::Color color;
    bool operator==(const TextRun&) const = default;
};

// Splits rich text into coloured runs: <color=...> (a name or #rgb, #rgba, #rrggbb, #rrggbbaa)
// and <alpha=#aa> change the colour, <br> breaks the line, the other layout and style tags
// (<b>, <i>, <size=...>, ...) are dropped. A '<' that opens no known tag stays as it is.
std::vector<TextRun> ParseRichText(std::string_view text, engine::Color base);

// The text without its tags.
std::string StripRichText(std::string_view text);

}  // namespace render
