#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The machine-translation service's answer layout, for the stand-ins of tests: the nested
// arrays open with four characters, the translated text is the first quoted field and the
// source the second.
namespace translation_stand_in {

inline std::string Answer(const std::string& translated, const std::string& source) {
    return "[[[\"" + translated + "\",\"" + source + "\",null,null,10]],null,\"en\",null,null,null,1,[],"
           "[[\"en\"],null,[1],[\"en\"]]]";
}

inline std::vector<std::string> Pieces(const std::string& joined) {
    std::vector<std::string> pieces(1);
    for (char c : joined) {
        if (c == '\'') {
            pieces.emplace_back();
        } else {
            pieces.back() += c;
        }
    }
    return pieces;
}

// Russian for the words it knows, a marked copy of any other text.
inline std::string Russian(const std::string& english) {
    static const std::map<std::string, std::string, std::less<>> kKnown = {
        {"Garage", "Гараж"},         {"Choose your car", "Выберите машину"}, {"Drift score", "Очки дрифта"},
        {"Chaos score", "Очки хаоса"}, {"Time left", "Осталось времени"},   {"Reward", "Награда"},
        {"Best", "Рекорд"},          {"Deliveries", "Доставки"},              {"Online", "Онлайн"},
    };
    const auto known = kKnown.find(english);
    return known != kKnown.end() ? known->second : "ру " + english;
}

// The service's answer to a batch: each apostrophe-separated text translated, joined again.
inline std::string TranslateBatch(const std::string& source) {
    std::string translated;
    const std::vector<std::string> pieces = Pieces(source);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) translated += '\'';
        translated += Russian(pieces[i]);
    }
    return Answer(translated, source);
}

}  // namespace translation_stand_in
