#pragma once

#include <array>
#include <string_view>

namespace kadenzo {

// The layout of one pitch-correction plug-in's Scale parameter.
struct TuningPluginPreset {
  std::string_view id;
  std::string_view name;
  int scaleCount;
  int majorIndex;
  int minorIndex;

  friend constexpr bool operator==(const TuningPluginPreset&, const TuningPluginPreset&) = default;

  // The known plug-ins, in the order the views offer them.
  static const std::array<TuningPluginPreset, 5> all;
};

inline constexpr std::array<TuningPluginPreset, 5> TuningPluginPreset::all = {{
    {"autotunepro", "Auto-Tune Pro", 29, 1, 2},
    {"autotuneadvanced", "Auto-Tune Advanced", 15, 2, 3},
    {"autotune2026", "Auto-Tune (2026)", 15, 2, 3},
    {"wavestune", "Waves Tune Realtime", 44, 3, 4},
    {"topline", "Topline Vocal Tune", 10, 2, 3},
}};

}  // namespace kadenzo
