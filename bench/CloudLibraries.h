#pragma once

// Cloud mirrors like real libraries, for the benchmarks of the cloud match: song names and artists
// drawn from word lists, in two kinds.
//  - Latin and Chinese titles (30 % Chinese) of 1 to 4 words with a number.
//  - Titles whose letters carry combining marks that stay marks in the song key: decomposed
//    Vietnamese and Yoruba words (ẹ́, ọ̀ have no precomposed form; ế does, and is composed by the
//    key), Thai and Devanagari words; a third of the words plain Latin. Every key of such a library
//    goes through the grapheme segmentation instead of the direct decoding.
// Songs that are in no row and near none ("misses") come from other word lists.

#include <random>
#include <string>
#include <vector>

#include "models/Records.h"
#include "models/SongIdentityNormalizer.h"

namespace kadenzo::bench {

enum class Titles { latinChinese, combiningMarks };

inline const std::vector<std::string>& latinWords() {
  static const std::vector<std::string> words = {"blue", "harbor", "night", "rain", "silver", "coast", "lantern",
                                                 "walking", "through", "the", "long", "road", "home", "midnight",
                                                 "train", "sky", "river", "golden", "hour", "echo"};
  return words;
}

inline const std::vector<std::string>& hanziWords() {
  static const std::vector<std::string> words = {"夜", "空", "中", "最", "亮", "的", "星", "远", "方", "灯",
                                                 "春", "风", "十", "里", "南", "山", "北", "海", "月", "光"};
  return words;
}

// Written decomposed, as some players and tag editors hand them over.
inline const std::vector<std::string>& markedWords() {
  static const std::vector<std::string> words = {
      "o\u0323\u0300run",                          // ọ̀run
      "e\u0323\u0301ko\u0323\u0301",               // ẹ́kọ́
      "i\u0300fe\u0323\u0301",                     // ìfẹ́
      "ayo\u0323\u0300",                           // ayọ̀
      "ile\u0323\u0300",                           // ilẹ̀
      "o\u0323\u0300re\u0323\u0301",               // ọ̀rẹ́
      "i\u0300mo\u0323\u0301le\u0323\u0300",       // ìmọ́lẹ̀
      "tie\u0302\u0301ng",                         // tiếng
      "mu\u031Bo\u031B\u0300i",                    // mười
      "\u0E19\u0E49\u0E33",                        // น้ำ
      "\u0E23\u0E31\u0E01",                        // รัก
      "\u0E17\u0E35\u0E48",                        // ที่
      "\u092A\u094D\u092F\u093E\u0930",            // प्यार
      "\u0926\u093F\u0932",                        // दिल
      "river", "golden", "night", "echo", "sky", "home"};
  return words;
}

// The same song name, artist and song key rules as the cloud table client uses.
inline CloudSong cloudSong(int i, const std::string& title, const std::string& artist) {
  return CloudSong{.id = "rec" + std::to_string(i),
                   .songName = title,
                   .artist = artist,
                   .key = KeySignature{PitchClass::fromRawValue(i % 12).value_or(PitchClass::C),
                                       i % 2 == 0 ? KeyMode::major : KeyMode::minor},
                   .updatedAt = std::to_string(1700000000000LL + i),
                   .songKey = SongIdentityNormalizer::key(title, artist)};
}

inline std::vector<CloudSong> libraryRows(Titles titles, int count) {
  std::mt19937 random(2026);
  std::uniform_int_distribution<int> words(1, 4);
  std::uniform_int_distribution<int> chineseChance(0, 9);
  std::vector<CloudSong> rows;
  rows.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const bool chinese = titles == Titles::latinChinese && chineseChance(random) < 3;
    const auto& list = titles == Titles::combiningMarks ? markedWords() : chinese ? hanziWords() : latinWords();
    std::uniform_int_distribution<std::size_t> word(0, list.size() - 1);
    const std::string gap = chinese ? "" : " ";
    std::string title;
    std::string artist;
    for (int w = words(random); w > 0; --w) title += list[word(random)] + gap;
    for (int w = words(random) % 2 + 1; w > 0; --w) artist += list[word(random)] + gap;
    title += std::to_string(i % 97);
    rows.push_back(cloudSong(i, title, artist));
  }
  return rows;
}

struct Song {
  std::string title;
  std::string artist;
};

// The n-th song that no row holds and that is far from every row (its words are in no list above).
inline Song missSong(Titles titles, int n) {
  if (titles == Titles::combiningMarks) {
    return {"o\u0323\u0301s\u0323u\u0300pa\u0301 kpe\u0323\u0300lu\u0301 " + std::to_string(n),
            "a\u0300wo\u0323n o\u0323\u0300do\u0301"};
  }
  return {"paper moon over a quiet town " + std::to_string(n), "nobody known"};
}

}  // namespace kadenzo::bench
