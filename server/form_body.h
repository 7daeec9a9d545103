#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http.h"

namespace gameserver {

// Form fields in the order they were sent.
using Form = std::vector<engine::FormField>;

// Strict application/x-www-form-urlencoded decoding. A body the client could not have made
// (a malformed escape, a pair without "=", an empty or repeated field name, too many fields)
// is refused whole rather than guessed at. Empty pairs ("a=1&&b=2") are skipped.
std::optional<Form> DecodeFormBody(std::string_view body, std::size_t maxFields);

// The value of the first field with that name, or nullptr.
const std::string* FindField(const Form& form, std::string_view name);

}  // namespace gameserver
