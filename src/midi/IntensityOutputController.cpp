/*
 * Forwards an intensity value to sendCC; clamping the channel to at least 1 keeps a configured 0
 * from broadcasting.
 */
#include "midi/IntensityOutputController.h"

#include <algorithm>

#include "midi/MIDIController.h"

namespace kadenzo {

void IntensityOutputController::send(int value, const IntensityMapping& mapping, bool broadcast) {
  midi_.sendCC(mapping.ccNumber, std::clamp(value, 0, 127), broadcast ? 0 : std::clamp(mapping.channel, 1, 16));
}

}  // namespace kadenzo
