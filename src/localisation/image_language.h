#pragma once
#include <memory>

#include "platform/scene.h"
#include "platform/ui.h"

namespace VoskelTranslation {

// Shows the image of the stored language on the object's Image each time the object becomes
// active; a language change made while it is active shows only at its next activation.
class ImageLanguage : public engine::Component {
public:
    std::shared_ptr<engine::Sprite> _RU_Sprite;
    std::shared_ptr<engine::Sprite> _ENG_Sprite;

    void OnEnable() override;

    void RefreshImage();
    void ChangeTextTo(const std::shared_ptr<engine::Sprite>& _sprite);
};

}  // namespace VoskelTranslation
