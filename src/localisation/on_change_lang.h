#pragma once
#include "platform/event.h"

namespace VoskelTranslation {

// A handler of a language change: no arguments, no result.
using OnChangeLang = engine::Event<>::Handler;

}  // namespace VoskelTranslation
