#pragma once
#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>

// Sets (or, with null, removes) an environment variable until the end of the scope.
struct ScopedEnv {
    std::string name;
    std::optional<std::string> old;

    ScopedEnv(std::string variable, const char* value) : name(std::move(variable)) {
        if (const char* current = ::getenv(name.c_str())) old = current;
        Apply(value);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() { Apply(old ? old->c_str() : nullptr); }

private:
    void Apply(const char* value) {
        if (value) {
            ::setenv(name.c_str(), value, 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
};
