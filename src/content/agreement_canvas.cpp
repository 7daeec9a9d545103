/*
 * Builds the agreement screen as a template and arranges for it to be shown. AddAgreementCheck
 * registers the template with the current world and creates an object whose Start spawns the
 * screen while PolicyAgreement does not report completion. The controls all lead to the
 * PrivacyPanel on the root: it holds the slider, age label and toggle, and handles slider changes
 * and the accept button.
 */
#include "content/agreement_canvas.h"

#include <string>

#include "engine/world.h"
#include "localisation/text_language.h"
#include "platform/ui.h"
#include "services/policy_agreement.h"
#include "services/privacy_panel.h"

namespace content {

namespace {

// Asks for the agreement on the scene's first frame unless it has been given.
class AgreementCheck : public engine::Component {
public:
    void Start() override {
        if (!PolicyAgreement::IsCompleted()) PolicyAgreement::SpawnScreen();
    }
};

// Creates a child object carrying both a label and its two translations, and returns the label.
// The English text goes to the label first, because the string is then moved into the translation
// component and can no longer be relied on.
engine::RichTextLabel* AddText(engine::GameObject& parent, std::string name, std::string english, std::string russian) {
    engine::GameObject* object = engine::CreateObject(std::move(name), &parent.transform());
    auto* label = object->AddComponent<engine::RichTextLabel>();
    label->SetText(english);
    auto* texts = object->AddComponent<VoskelTranslation::TextLanguage>();
    texts->_textENG = std::move(english);
    texts->_textRU = std::move(russian);
    texts->translated = true;
    return label;
}

}  // namespace

engine::Template AgreementCanvasTemplate() {
    // The layout function captures nothing and works only on the root it is given, so the template
    // does not depend on this call's locals.
    return engine::Template(PolicyAgreement::RESOURCE, [](engine::GameObject& root) {
        root.AddComponent<engine::Canvas>()->anchor = engine::ScreenAnchor::Center;
        // The panel sits on the screen's root, so that accepting removes the whole screen.
        auto* panel = root.AddComponent<PrivacyPanel>();

        AddText(root, "Title", "Privacy and age", "Конфиденциальность и возраст");
        AddText(root, "Policy",
                "Please read our privacy policy. The game uses an ads and an analytics service. "
                "Tell us your age and whether ads may be chosen for you personally, then accept.",
                "Пожалуйста, прочитайте нашу политику конфиденциальности. Игра использует сервисы "
                "рекламы и аналитики. Укажите свой возраст и можно ли подбирать рекламу лично для вас, "
                "затем примите условия.");

        AddText(root, "Age Caption", "Your age", "Ваш возраст");
        engine::GameObject* age = engine::CreateObject("Age Slider", &root.transform());
        panel->ageSlider = age->AddComponent<engine::Slider>();
        // The lowest age that can be chosen is 1, not 0, and it matches the starting value set
        // below.
        panel->ageSlider->minValue = 1;
        panel->ageSlider->maxValue = 18;
        // Nobody is taken for an adult until they say so.
        panel->ageSlider->SetValueWithoutNotify(1);
        panel->ageText = engine::CreateObject("Age", &age->transform())->AddComponent<engine::RichTextLabel>();
        // Subscribed last, after the starting value is set and the age label exists, so the
        // handler does not run on a half-built panel.
        panel->ageSlider->onValueChanged.Subscribe(*panel, [panel](float) { panel->UpdateAgeSlider(); });

        engine::GameObject* personalized = engine::CreateObject("Personalized Ads", &root.transform());
        panel->personalizedTgl = personalized->AddComponent<engine::Toggle>();
        // Personalised ads only when the player switches them on.
        panel->personalizedTgl->SetIsOnWithoutNotify(false);
        // A child of the toggle's own object rather than of the root, so the caption belongs to
        // its control; the accept button's caption is attached the same way.
        AddText(*personalized, "Caption", "Personalised ads", "Персонализированная реклама");

        engine::GameObject* accept = engine::CreateObject("Accept", &root.transform());
        accept->AddComponent<engine::Button>()->onClick.Subscribe(*panel, [panel] { panel->OnClick_Accept(); });
        AddText(*accept, "Caption", "Accept", "Принять");
    });
}

void RegisterAgreementCanvas(engine::World& world) {
    // The name is looked up first, so a screen already registered under it stays in place and
    // repeated calls change nothing.
    if (!world.FindResource(PolicyAgreement::RESOURCE)) world.RegisterResource(PolicyAgreement::RESOURCE, AgreementCanvasTemplate());
}

engine::GameObject* AddAgreementCheck() {
    // Registered before the check is created, so the resource is in place when its Start runs.
    // Without a current world this step is skipped, but the check object is still requested.
    if (engine::World* world = engine::World::Current()) RegisterAgreementCanvas(*world);
    engine::GameObject* check = engine::CreateObject("Agreement Check");
    check->AddComponent<AgreementCheck>();
    return check;
}

}  // namespace content
