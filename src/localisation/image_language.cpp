/*
 * Picks the Russian or English sprite by the stored language and puts it on the object's Image; an
 * object without an Image is left alone.
 */
#include "localisation/image_language.h"

#include "localisation/language_manager.h"

namespace VoskelTranslation {

void ImageLanguage::OnEnable() { RefreshImage(); }

void ImageLanguage::RefreshImage() { ChangeTextTo(LanguageManager::IsRussian() ? _RU_Sprite : _ENG_Sprite); }

void ImageLanguage::ChangeTextTo(const std::shared_ptr<engine::Sprite>& _sprite) {
    if (engine::Image* image = GetComponent<engine::Image>()) image->sprite = _sprite;
}

}  // namespace VoskelTranslation
