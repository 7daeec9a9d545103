/*
 * Keeps English to Russian text pairs and applies them to the labels of a scene. Parse and
 * Serialise convert between rows and escaped text, and the File variants add or strip the C++ raw
 * string around it, so one file serves both as source and as data. ApplyTextTable walks every
 * object from the roots down and works through TextLanguage markers, adding one where a label's
 * text is listed. The table in use belongs to the current world and falls back to the built-in
 * one.
 */
#include "content/text_table.h"

#include <vector>

#include "localisation/do_not_translate.h"
#include "localisation/text_language.h"
#include "platform/text.h"

namespace content {

namespace {

// The line feed belongs to the opening mark, so a table cut out by ParseFile starts at its first
// row.
constexpr std::string_view kOpening = "R\"texts(\n";
constexpr std::string_view kClosing = ")texts\"";
constexpr std::string_view kFileHead = "// The scenes' texts: English, a tab, Russian; one a line. Written by drivetown-translate.\n";

engine::WorldLocal<std::shared_ptr<const TextTable>> sceneTexts;

// The include expands to a raw string literal. Its text begins with the line feed after the
// opening parenthesis, which Parse passes over as an empty line.
constexpr std::string_view kBuiltIn =
#include "content/texts.inc"
    ;

void AppendEscaped(std::string& out, std::string_view value) {
    for (char c : value) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default:
                // Other control bytes as hex: a NUL would cut the built-in table short.
                if (static_cast<unsigned char>(c) < 0x20) {
                    // The high four bits pick the first digit and the low four the second: byte 27
                    // is 1 and 11, written as \x1b.
                    static constexpr char kDigits[] = "0123456789abcdef";
                    out += "\\x";
                    out += kDigits[static_cast<unsigned char>(c) >> 4];
                    out += kDigits[c & 0x0F];
                } else {
                    out += c;
                }
        }
    }
}

// Takes lowercase digits only, the form AppendEscaped writes; an uppercase A to F makes Unescape
// fail.
std::optional<int> HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return std::nullopt;
}

// Undoes AppendEscaped. A backslash at the end, an unknown escape or a bad hex digit refuses the
// whole value rather than passing part of it on.
std::optional<std::string> Unescape(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        if (++i == value.size()) return std::nullopt;
        switch (value[i]) {
            case '\\': out += '\\'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 'x': {
                // Here i stands on the x, so both digits must lie inside the value: in \x1b, i is
                // 1 and i + 2 is 3, the last index of 4.
                if (i + 2 >= value.size()) return std::nullopt;
                const std::optional<int> high = HexDigit(value[i + 1]);
                const std::optional<int> low = HexDigit(value[i + 2]);
                if (!high || !low) return std::nullopt;
                out += static_cast<char>(*high * 16 + *low);
                i += 2;
                break;
            }
            default: return std::nullopt;
        }
    }
    return out;
}

// Strips line feeds at both ends but keeps spaces and inner line feeds. For two line feeds, "Play"
// and one more, first is 2 and the last match is 5, so 4 characters are kept. Text of line feeds
// alone gives an empty string.
std::string TrimLineFeeds(const std::string& value) {
    const std::size_t first = value.find_first_not_of('\n');
    if (first == std::string::npos) return {};
    return value.substr(first, value.find_last_not_of('\n') - first + 1);
}

// The text a label shows now; nullopt for an object without one.
std::optional<std::string> LabelText(const engine::GameObject& object) {
    if (const auto* rich = object.GetComponent<engine::RichTextLabel>()) return rich->GetText();
    if (const auto* plain = object.GetComponent<engine::UIText>()) return plain->text;
    return std::nullopt;
}

void CollectTree(engine::GameObject& object, std::vector<engine::GameObject*>& out) {
    out.push_back(&object);
    for (int i = 0; i < object.transform().childCount(); ++i) CollectTree(object.transform().GetChild(i)->gameObject(), out);
}

}  // namespace

std::optional<TextTable> TextTable::Parse(std::string_view table, std::string* problem) {
    TextTable parsed;
    int lineNumber = 0;
    for (const std::string& line : text::Split(table, '\n')) {
        ++lineNumber;
        if (line.empty()) continue;
        const std::size_t tab = line.find('\t');
        // The first tab splits the row, since tabs inside a text are written as escapes. Without a
        // tab both halves are nullopt, and the check below refuses the table.
        std::optional<std::string> english = tab == std::string::npos ? std::nullopt : Unescape(line.substr(0, tab));
        std::optional<std::string> russian = tab == std::string::npos ? std::nullopt : Unescape(line.substr(tab + 1));
        // An empty English text is refused because it is the key; an empty Russian text is
        // accepted.
        if (!english || !russian || english->empty()) {
            if (problem) *problem = "line " + std::to_string(lineNumber) + " is not an English text, a tab and a Russian text";
            return std::nullopt;
        }
        // When an English text occurs twice, the later row replaces the earlier one.
        parsed.rows[*std::move(english)] = *std::move(russian);
    }
    return parsed;
}

// The map keeps its rows sorted by English text, so equal tables give identical output whatever
// order they were filled in.
std::string TextTable::Serialise() const {
    std::string out;
    for (const auto& [english, russian] : rows) {
        AppendEscaped(out, english);
        out += '\t';
        AppendEscaped(out, russian);
        out += '\n';
    }
    return out;
}

std::optional<TextTable> TextTable::ParseFile(std::string_view file, std::string* problem) {
    const std::size_t opening = file.find(kOpening);
    const std::size_t closing = file.rfind(kClosing);
    // The last test refuses a closing mark that stands before the end of the opening one, where
    // the length passed to substr would wrap round.
    if (opening == std::string_view::npos || closing == std::string_view::npos || closing < opening + kOpening.size()) {
        if (problem) *problem = "no R\"texts( ... )texts\" table in the file";
        return std::nullopt;
    }
    const std::size_t from = opening + kOpening.size();
    return Parse(file.substr(from, closing - from), problem);
}

std::optional<std::string> TextTable::SerialiseFile(std::string* problem) const {
    const std::string table = Serialise();
    // A raw string has no escapes of its own and ends at the first closing mark, so a text holding
    // that mark cannot be stored and no file is produced.
    if (table.find(kClosing) != std::string::npos) {
        if (problem) *problem = "a text holds " + std::string(kClosing) + ", which would end the table";
        return std::nullopt;
    }
    return std::string(kFileHead) + std::string(kOpening) + table + std::string(kClosing) + "\n";
}

// The map's std::less<> allows a lookup by string_view without building a string. The pointer
// belongs to the table and is null when the text is not listed.
const std::string* TextTable::RussianFor(std::string_view english) const {
    const auto found = rows.find(english);
    return found == rows.end() ? nullptr : &found->second;
}

const TextTable& GameTexts() {
    // A table that does not read is a build-time fault: the game shows English then.
    static const TextTable table = TextTable::Parse(kBuiltIn).value_or(TextTable{});
    return table;
}

void SetSceneTexts(std::shared_ptr<const TextTable> table) { sceneTexts.get() = std::move(table); }

// The reference points into the shared table, so it holds only while something keeps that table
// alive; SetSceneTexts drops this world's share.
const TextTable& SceneTexts() {
    const std::shared_ptr<const TextTable>& table = sceneTexts.get();
    return table ? *table : GameTexts();
}

std::vector<engine::GameObject*> SceneObjects() {
    std::vector<engine::GameObject*> objects;
    for (engine::GameObject* object : engine::detail::AllObjects()) {
        // Starting from roots alone visits each object once, as CollectTree reaches the children.
        // The object list can hold null entries, hence the test.
        if (object && !object->transform().parent()) CollectTree(*object, objects);
    }
    return objects;
}

void ApplyTextTable(const TextTable& table) {
    // SceneObjects returns its own list, so adding markers in the loop does not disturb the walk.
    for (engine::GameObject* object : SceneObjects()) {
        auto* marker = object->GetComponent<VoskelTranslation::TextLanguage>();
        if (!marker) {
            // DoNotTranslate is looked at only where there is no marker; an object that already
            // carries one is still given its Russian text.
            if (object->GetComponent<VoskelTranslation::DoNotTranslate>()) continue;
            const std::optional<std::string> shown = LabelText(*object);
            if (!shown) continue;
            const std::string english = TrimLineFeeds(*shown);
            // Labels with unlisted text, such as numbers, get no marker.
            if (!table.RussianFor(english)) continue;
            marker = object->AddComponent<VoskelTranslation::TextLanguage>();
            marker->_textENG = english;
        }
        // A marker whose English text is not in the table keeps whatever Russian text it had.
        if (const std::string* russian = table.RussianFor(marker->_textENG)) marker->SetTralsationRU(*russian);
    }
}

// Only the English text is set here; the Russian one comes when ApplyTextTable next finds the
// marker. The label takes its text first because the string is then moved into the marker.
engine::RichTextLabel* HudCaption(std::string name, engine::Transform& parent, std::string english, float fontSizeMax) {
    engine::GameObject* object = engine::CreateObject(std::move(name), &parent);
    auto* label = object->AddComponent<engine::RichTextLabel>();
    label->enableAutoSizing = true;
    label->fontSizeMax = fontSizeMax;
    label->SetText(english);
    object->AddComponent<VoskelTranslation::TextLanguage>()->_textENG = std::move(english);
    return label;
}

}  // namespace content
