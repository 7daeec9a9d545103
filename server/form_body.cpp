#include "server/form_body.h"

namespace gameserver {

std::optional<Form> DecodeFormBody(std::string_view body, std::size_t maxFields) {
    std::optional<Form> form = engine::DecodeForm(body, maxFields);
    if (!form) return std::nullopt;
    // A client never sends a field twice or one without a name; such a body is not guessed at.
    for (std::size_t i = 0; i < form->size(); ++i) {
        const std::string& name = (*form)[i].name;
        if (name.empty()) return std::nullopt;
        for (std::size_t j = 0; j < i; ++j) {
            if ((*form)[j].name == name) return std::nullopt;
        }
    }
    return form;
}

const std::string* FindField(const Form& form, std::string_view name) {
    for (const engine::FormField& field : form) {
        if (field.name == name) return &field.value;
    }
    return nullptr;
}

}  // namespace gameserver
