// Cost of the song key and of the edit distance on realistic titles: both run for every row of a
// cloud sync and, for the distance, for every mirror row of a fuzzy match.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "models/SongIdentityNormalizer.h"

namespace {

using kadenzo::SongIdentityNormalizer;

const std::vector<std::pair<std::string, std::string>>& songs() {
  static const std::vector<std::pair<std::string, std::string>> list = {
      {"远方的灯（伴奏）", "米拉"},
      {"《夜空中最亮的星》电影原声 - QQ音乐", "北岸乐队 / 凯"},
      {"Blue Harbor (Live at the Old Town Hall)", "Mira Lane & Kai"},
      {"Walking Through The Silver Rain - Acoustic Version", "The Lantern Keepers"},
      {"春风十里不如你【高音质】", "南山、小北"},
      {"Ｌｏｎｇ Ｒｏａｄ Ｈｏｍｅ - 网易云音乐", "Ｓｋｙ Ｂｌｕｅ"},
      {"她来听我的演唱会 (现场版)", "张三，李四"},
      {"Midnight Train to Nowhere [Remastered 2019]", "Silver Coast"},
  };
  return list;
}

void BM_SongKey(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& [title, artist] = songs()[i++ % songs().size()];
    benchmark::DoNotOptimize(SongIdentityNormalizer::key(title, artist));
  }
}
BENCHMARK(BM_SongKey);

void BM_Levenshtein(benchmark::State& state) {
  std::vector<std::string> keys;
  for (const auto& [title, artist] : songs()) keys.push_back(SongIdentityNormalizer::key(title, artist));
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& a = keys[i % keys.size()];
    const auto& b = keys[(i + 3) % keys.size()];
    ++i;
    benchmark::DoNotOptimize(SongIdentityNormalizer::levenshtein(a, b));
  }
}
BENCHMARK(BM_Levenshtein);

}  // namespace

BENCHMARK_MAIN();
