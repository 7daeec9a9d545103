/*
 * Keeps named integer parameters for a component; a name that was never set reads as 0.
 */
#pragma once
#include <map>
#include <string>
#include <string_view>

#include "platform/scene.h"

namespace engine {

class Animator : public Component {
public:
    void SetInteger(std::string_view name, int value) { integers[std::string(name)] = value; }
    int GetInteger(std::string_view name) const {
        auto it = integers.find(name);
        return it == integers.end() ? 0 : it->second;
    }

private:
    // std::less<> lets find take a string_view without building a string.
    std::map<std::string, int, std::less<>> integers;
};

}  // namespace engine
