#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// Splits at every occurrence of the separator, keeping empty pieces ("a||b" gives 3 pieces,
// "" gives one empty piece).
std::vector<std::string> Split(std::string_view textValue, char separator);

// Split's pieces as views into the text, one at a time and without allocating, for texts too
// long or too frequent to copy; the text must outlive the views.
class PieceReader {
public:
    PieceReader(std::string_view textValue, char separator) : rest(textValue), separator(separator) {}
    // False once every piece has been read; "" gives one empty piece, as Split does.
    bool Next(std::string_view& piece) {
        if (done) return false;
        const std::size_t at = rest.find(separator);
        if (at == std::string_view::npos) {
            piece = rest;
            done = true;
        } else {
            piece = rest.substr(0, at);
            rest.remove_prefix(at + 1);
        }
        return true;
    }
    // What has not been read yet.
    std::string_view Rest() const { return done ? std::string_view() : rest; }

private:
    std::string_view rest;
    char separator;
    bool done = false;
};
std::string Join(const std::vector<std::string>& pieces, std::string_view separator);

// Decimal integer with an optional sign; nothing else allowed. Empty when it is not one or
// does not fit.
std::optional<std::int32_t> ParseInt(std::string_view textValue);
std::optional<std::int16_t> ParseInt16(std::string_view textValue);
std::optional<float> ParseFloat(std::string_view textValue);

// The shortest decimal text that reads back as the same float.
std::string FloatToString(float value);

// Length in UTF-16 code units.
std::size_t Length16(std::string_view utf8);
// Substring by UTF-16 positions; clipped to the text.
std::string Substring16(std::string_view utf8, std::size_t start, std::size_t length = std::string::npos);
std::u16string ToUtf16(std::string_view utf8);
std::string ToUtf8(std::u16string_view utf16);

// A letter in the Unicode sense (any script: Latin, Cyrillic, ...); digits, spaces, punctuation
// and symbols are not.
bool IsLetter(char32_t codePoint);
// Whether the text holds at least one letter ("Ёж 2" does, "12 - 3" does not).
bool ContainsLetter(std::string_view utf8);

bool StartsWith(std::string_view textValue, std::string_view prefix);
std::string ReplaceAll(std::string textValue, std::string_view from, std::string_view to);
// Removes every occurrence of the character.
std::string RemoveAll(std::string textValue, char removed);

}  // namespace text
