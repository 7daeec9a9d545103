// The server's decoding of URL-encoded request bodies. What it accepts, the client's encoder
// writes back to a body that decodes to the same fields.
#include "fuzz_target.h"
#include "platform/http.h"
#include "server/form_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body = fuzz::Text(data, size);
    constexpr std::size_t kMaxFields = 16;
    const std::optional<gameserver::Form> form = gameserver::DecodeFormBody(body, kMaxFields);
    const std::optional<std::vector<engine::FormField>> loose = engine::DecodeForm(body);
    if (!form) return 0;

    // The strict reading is the plain one with its extra refusals.
    FUZZ_CHECK(loose.has_value() && *loose == *form);
    FUZZ_CHECK(form->size() <= kMaxFields);
    for (std::size_t i = 0; i < form->size(); ++i) {
        const engine::FormField& field = (*form)[i];
        FUZZ_CHECK(!field.name.empty());
        FUZZ_CHECK(gameserver::FindField(*form, field.name) == &field.value);
    }
    const std::string written = engine::EncodeForm(*form);
    const std::optional<gameserver::Form> again = gameserver::DecodeFormBody(written, kMaxFields);
    FUZZ_CHECK(again.has_value() && *again == *form);
    return 0;
}
