// The sound card as programs reach it: the AdLib-compatible card, its OPL2 at ports 388h and
// 389h and where its sound goes. The declarations live beside their code: hw/sound_card.h.
#pragma once

#include "platform/hw/sound_card.h"
