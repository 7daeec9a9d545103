#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http.h"
#include "support/loopback_server.h"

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

// The service on loopback: answers GET /translate_a/single with TranslateBatch of its "q", or
// with `failStatus` when that is set.
class Service {
public:
    explicit Service(int failStatus = 0)
        : server([failStatus](const LoopbackServer::Request& request) -> std::optional<std::string> {
              if (failStatus != 0) return LoopbackServer::Response(failStatus, "busy", "Service Unavailable");
              const std::string line = request.head.substr(0, request.head.find("\r\n"));
              constexpr std::string_view kPath = "GET /translate_a/single?";
              const std::size_t end = line.rfind(" HTTP/");
              if (!line.starts_with(kPath) || end == std::string::npos) return LoopbackServer::Response(404, "", "Not Found");
              const auto fields = engine::DecodeForm(line.substr(kPath.size(), end - kPath.size()));
              std::string q;
              for (const engine::FormField& field : fields.value_or(std::vector<engine::FormField>{})) {
                  if (field.name == "q") q = field.value;
              }
              return LoopbackServer::Response(200, TranslateBatch(q));
          }) {}

    std::string Url() const {
        const std::string root = server.Url();
        return root.substr(0, root.size() - 1);  // without the closing slash
    }
    std::vector<LoopbackServer::Request> received() { return server.received(); }

private:
    LoopbackServer server;
};

}  // namespace translation_stand_in
