/*
 * Turns the slider and toggle into the answers that SetData stores, then destroys the panel's
 * object.
 */
#include "services/privacy_panel.h"

#include <string>

#include "platform/numbers.h"
#include "services/policy_agreement.h"

void PrivacyPanel::Start() { UpdateAgeSlider(); }

void PrivacyPanel::UpdateAgeSlider() {
    if (!ageSlider || !ageText) return;
    const int age = num::TruncToInt(ageSlider->value());
    const int maximum = num::TruncToInt(ageSlider->maxValue);
    // With a maximum of 60, a value of 60 shows as "60+" and 59.7 as "59".
    ageText->SetText(age == maximum ? std::to_string(maximum) + "+" : std::to_string(age));
}

void PrivacyPanel::OnClick_Accept() {
    const int age = ageSlider ? num::TruncToInt(ageSlider->value()) : 0;
    const bool personalized = personalizedTgl && personalizedTgl->isOn();
    PolicyAgreement::SetData(age, personalized);
    engine::Destroy(&gameObject());
}
