#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scene.h"
#include "platform/ui.h"

namespace content {

// The scenes' Russian texts by their English ones, kept in src/content/texts.inc (built into the
// game) and written by drivetown-translate. One row a line: the English text, a tab, the
// Russian text; a backslash escapes a backslash, a tab, a line feed or a carriage return, and
// "\x" with two lowercase hex digits any other control byte.
class TextTable {
public:
    std::map<std::string, std::string, std::less<>> rows;

    // The rows of a table's text; nullopt with `problem` set for a line without its tab or
    // with an unknown escape.
    static std::optional<TextTable> Parse(std::string_view table, std::string* problem = nullptr);
    std::string Serialise() const;

    // The table inside a texts.inc file, and the file for a table.
    static std::optional<TextTable> ParseFile(std::string_view file, std::string* problem = nullptr);
    // Nullopt with `problem` set when a text holds the file's closing mark.
    std::optional<std::string> SerialiseFile(std::string* problem = nullptr) const;

    const std::string* RussianFor(std::string_view english) const;
};

// The table the game was built with.
const TextTable& GameTexts();
// The table this world's scenes apply: GameTexts() unless a tool gives another (null: back to
// GameTexts()).
void SetSceneTexts(std::shared_ptr<const TextTable> table);
const TextTable& SceneTexts();

// Every object of the world, active or not, each root followed by its children depth first.
std::vector<engine::GameObject*> SceneObjects();

// Gives the markers under the scene's objects their Russian texts from the table, and puts a
// marker on every label whose text the table lists (objects marked DoNotTranslate aside), as a
// scene saved by the authoring tool would carry it.
void ApplyTextTable(const TextTable& table = SceneTexts());

// A HUD label showing an English text, with its language marker.
engine::RichTextLabel* HudCaption(std::string name, engine::Transform& parent, std::string english,
                                  float fontSizeMax = 36);

}  // namespace content
