/*
 * Turns label markup into stretches of text that each have one colour. A single pass from left to
 * right tries to read a tag at every '<'; whatever is not a recognised tag stays as ordinary
 * characters, and recognised tags are cut out, with only the colour, alpha, br and noparse ones
 * having an effect. Text gathers in a buffer under the colour on top of a stack and is flushed
 * into a run before that colour changes. Stripping runs the same pass and joins the runs, so drawn
 * and plain text agree on what a tag is.
 */
#include "render/ui_rich_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace render {

namespace {

constexpr std::string_view kKnownTags[] = {
    "align", "alpha", "b", "br", "color", "cspace", "font", "font-weight", "gradient", "i", "indent",
    "line-height", "line-indent", "link", "lowercase", "margin", "mark", "material", "mspace", "nobr",
    "noparse", "page", "pos", "rotate", "s", "size", "smallcaps", "space", "sprite", "style", "sub",
    "sup", "u", "uppercase", "voffset", "width"};

bool IsKnownTag(std::string_view name) {
    return std::find(std::begin(kKnownTags), std::end(kKnownTags), name) != std::end(kKnownTags);
}

struct Tag {
    std::string name;   // lower case
    std::string value;  // after '=', quotes removed
    bool closing = false;
    std::size_t length = 0;  // from '<' to '>' inclusive
};

// Expects a '<' at the given position. The first '>' after it ends the tag, even inside quotes;
// without one, or with a name that is not in the table, there is no tag and the caller keeps the
// '<' as text.
std::optional<Tag> ReadTag(std::string_view text, std::size_t at) {
    std::size_t end = text.find('>', at);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view inside = text.substr(at + 1, end - at - 1);
    Tag tag;
    tag.length = end - at + 1;
    if (!inside.empty() && inside.front() == '/') {
        tag.closing = true;
        inside.remove_prefix(1);
    }
    std::size_t nameEnd = 0;
    while (nameEnd < inside.size() && (std::isalpha(static_cast<unsigned char>(inside[nameEnd])) || inside[nameEnd] == '-')) {
        ++nameEnd;
    }
    for (char c : inside.substr(0, nameEnd)) tag.name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!IsKnownTag(tag.name)) return std::nullopt;
    std::string_view rest = inside.substr(nameEnd);
    // The whole name must match, so "b2" is not taken for "b". After a space the rest is skipped
    // and the value stays empty.
    if (!rest.empty() && rest.front() != '=' && rest.front() != ' ') return std::nullopt;
    if (!rest.empty() && rest.front() == '=') {
        rest.remove_prefix(1);
        // Quotes come off only as a matching pair; the size check keeps a lone quote from counting
        // as both ends.
        if (rest.size() >= 2 && (rest.front() == '"' || rest.front() == '\'') && rest.back() == rest.front()) {
            rest = rest.substr(1, rest.size() - 2);
        }
        tag.value = std::string(rest);
    }
    return tag;
}

std::optional<int> HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

// "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa" as 0..1 channels; alpha 1 when not given.
std::optional<std::array<float, 4>> ReadHex(std::string_view value) {
    if (value.empty() || value.front() != '#') return std::nullopt;
    value.remove_prefix(1);
    const bool shortForm = value.size() == 3 || value.size() == 4;
    if (!shortForm && value.size() != 6 && value.size() != 8) return std::nullopt;
    std::array<float, 4> channels{1, 1, 1, 1};
    const std::size_t width = shortForm ? 1 : 2;
    for (std::size_t i = 0; i * width < value.size(); ++i) {
        int v = 0;
        for (std::size_t k = 0; k < width; ++k) {
            std::optional<int> d = HexDigit(value[i * width + k]);
            if (!d) return std::nullopt;
            v = v * 16 + *d;
        }
        // A short digit stands for itself doubled: 8 becomes 8 * 17 = 136, the same as 88 in hex,
        // and f becomes 255.
        channels[i] = static_cast<float>(shortForm ? v * 17 : v) / 255.0f;
    }
    return channels;
}

std::optional<engine::Color> NamedColor(std::string_view name) {
    struct Named {
        std::string_view name;
        engine::Color color;
    };
    static constexpr Named kNamed[] = {
        {"black", {0, 0, 0, 1}},       {"blue", {0, 0, 1, 1}},          {"green", {0, 1, 0, 1}},
        {"orange", {1, 0.5f, 0, 1}},   {"purple", {0.63f, 0.13f, 0.94f, 1}}, {"red", {1, 0, 0, 1}},
        {"white", {1, 1, 1, 1}},       {"yellow", {1, 1, 0, 1}},        {"grey", {0.5f, 0.5f, 0.5f, 1}},
        {"gray", {0.5f, 0.5f, 0.5f, 1}}, {"cyan", {0, 1, 1, 1}},        {"magenta", {1, 0, 1, 1}},
    };
    // The comparison is case-sensitive, and ReadTag lowers only the tag's name, so "Red" finds
    // nothing here.
    for (const Named& n : kNamed) {
        if (n.name == name) return n.color;
    }
    return std::nullopt;
}

std::optional<engine::Color> ReadColor(std::string_view value) {
    if (auto hex = ReadHex(value)) return engine::Color{(*hex)[0], (*hex)[1], (*hex)[2], (*hex)[3]};
    return NamedColor(value);
}

}  // namespace

std::vector<TextRun> ParseRichText(std::string_view text, engine::Color base) {
    std::vector<TextRun> runs;
    // The bottom entry is the base colour and is never popped, so back() is valid throughout.
    std::vector<engine::Color> colors{base};
    std::string pending;
    auto flush = [&] {
        if (pending.empty()) return;
        // Text in an unchanged colour joins the previous run, so dropped tags and colour tags that
        // change nothing do not split it.
        if (!runs.empty() && runs.back().color == colors.back()) {
            runs.back().text += pending;
        } else {
            runs.push_back({pending, colors.back()});
        }
        pending.clear();
    };
    bool noparse = false;
    for (std::size_t i = 0; i < text.size();) {
        std::optional<Tag> tag = text[i] == '<' ? ReadTag(text, i) : std::nullopt;
        // Inside noparse only its own closing tag still counts; others fall through as text.
        if (tag && noparse && !(tag->closing && tag->name == "noparse")) tag.reset();
        if (!tag) {
            pending += text[i++];
            continue;
        }
        i += tag->length;
        if (tag->name == "noparse") {
            noparse = !tag->closing;
        } else if (tag->name == "br") {
            pending += '\n';
        } else if (tag->name == "color") {
            // The pending text belongs to the old colour, so it must go out before the stack
            // changes.
            flush();
            if (tag->closing) {
                if (colors.size() > 1) colors.pop_back();
            } else {
                // an unreadable colour keeps the current one, so its closing tag still pairs up
                colors.push_back(ReadColor(tag->value).value_or(colors.back()));
            }
        } else if (tag->name == "alpha" && !tag->closing) {
            const std::string& v = tag->value;
            std::optional<int> high = v.size() == 3 && v[0] == '#' ? HexDigit(v[1]) : std::nullopt;
            std::optional<int> low = high ? HexDigit(v[2]) : std::nullopt;
            if (low) {
                flush();
                // This alters the top of the stack, so it lasts until the enclosing colour closes
                // and the outer alpha returns. For example, #80 gives 128 / 255, about 0.5.
                colors.back().a = static_cast<float>(*high * 16 + *low) / 255.0f;
            }
        }
    }
    flush();
    return runs;
}

std::string StripRichText(std::string_view text) {
    std::string plain;
    for (const TextRun& run : ParseRichText(text, engine::kColorWhite)) plain += run.text;
    return plain;
}

}  // namespace render
