/*
 * Builds the labels, setup instructions and input checks for macro control from the mapping passed
 * in. Control numbers go through ccText(), so tiles, buttons and guide steps write them alike, and
 * the instructions quote the configured numbers instead of fixed ones. scaleLabel() resolves the
 * plugin preset through presetNamed(), and guideScaleDetail() builds on it. stepperEntry() goes
 * the other way and turns typed text into a checked number. No state is kept between calls.
 */
#include "ui/texts/MacroTexts.h"

#include <charconv>

#include "ui/texts/ViewTexts.h"

namespace kadenzo::ui::texts {

namespace {

std::string number(long long value) { return std::to_string(value); }

}  // namespace

std::string ccText(int value) { return "CC#" + number(value); }

// Every status other than midiError shows green. The returned view refers to a string literal, so
// it stays valid.
std::string_view macroStatusDotColor(SyncStatus status) { return status == SyncStatus::midiError ? "red" : "green"; }

std::string channelText(const MacroControlConfig& macro, bool broadcastAllChannels) {
  // While broadcasting, the configured channel is not shown at all.
  return broadcastAllChannels ? std::string("1–16 广播") : number(macro.channel);
}

std::string_view scaleModeWord(KeyMode mode) { return mode == KeyMode::major ? "大调" : "小调"; }

std::string rootTileDetail(const MacroControlConfig& macro, const KeySignature& key) {
  return ccText(macro.rootCC) + " · " + std::string(key.root.symbol());
}

std::string scaleTileDetail(const MacroControlConfig& macro, const KeySignature& key) {
  return ccText(macro.scaleCC) + " · " + std::string(scaleModeWord(key.mode));
}

std::string sweepButtonTitle(int value) { return "扫动 " + ccText(value); }

std::string intensitySweepTitle(int value) { return "扫动强度 " + ccText(value) + "（用于 Learn）"; }

std::string intensityColumnTitle(int value) { return "强度 " + ccText(value); }

// Rebuilt from the mapping at each call, so the source name and both control numbers match the
// current settings. The order follows the work in the host: each step relies on the ones before
// it.
std::vector<std::string> macroSetupSteps(const MIDIMapping& mapping) {
  const MacroControlConfig& macro = mapping.macro;
  return {
      "插件挂好后，打开插件顶部的「宏控制」（Macro Control）面板。",
      "选中 Knob 1 → 上面板「添加目标」→ 参数树里选插件的 Key；Knob 2 → 添加目标 → Scale。",
      "选项 → 外部设备 → 添加「新建键盘」，接收自 = " + mapping.virtualSourceName + "，MIDI 通道只勾 1。",
      "右键 Knob 1 → Control Link / MIDI 学习，然后点下面「扫动 " + ccText(macro.rootCC) +
          "」，让宿主学到这条 CC；Knob 2 同理学 " + ccText(macro.scaleCC) + "。",
      "换一首歌，或点「重申当前基调」，插件里的 Key / Scale 应自动跟着变。",
  };
}

std::optional<TuningPluginPreset> presetNamed(std::string_view id) {
  // An empty id means no preset and skips the search.
  if (id.empty()) return std::nullopt;
  for (const auto& preset : TuningPluginPreset::all) {
    // The result is a copy, so callers may keep it independently of the preset list.
    if (preset.id == id) return preset;
  }
  return std::nullopt;
}

bool isOverridden(const MacroControlConfig& macro, PitchClass pitchClass) {
  // Overrides are keyed by the decimal text of the pitch class's raw value, for example "7" for 7.
  // Whatever writes the map has to use the same form, or the override is not found.
  return macro.rootOverrides.contains(number(pitchClass.rawValue()));
}

std::string_view cellHelp(bool overridden) { return overridden ? "已手动校准；右键可恢复公式换算" : "公式换算值"; }

std::string intensityPreview(double intensity, const IntensityMapping& mapping) {
  // The percentage is a whole number for display, but the control value is computed from the
  // intensity as passed, so rounding in the text does not affect it.
  return "当前 " + number(wholeNumber(intensity)) + "% → " + ccText(mapping.ccNumber) + " = " +
         number(mapping.ccValue(intensity)) +
         "。同理，把它 Learn 到宏面板的一个旋钮上，再把该旋钮「添加目标」到 Retune Speed 之类的参数。";
}

std::string guideSourceChip(const MIDIMapping& mapping) { return "虚拟 MIDI 源\n" + mapping.virtualSourceName; }

// Covers the intensity control too, which macroSetupSteps() leaves out. The asterisks are part of
// the returned text.
std::vector<std::string> guideSteps(const MIDIMapping& mapping) {
  const std::string& source = mapping.virtualSourceName;
  const MacroControlConfig& macro = mapping.macro;
  return {
      "确认 Kadenzo 已在「设置 → 虚拟 MIDI 源」创建端点（默认 " + source + "）。",
      "Studio One → 选项 → 外部设备 → 添加… → 新建键盘：名称填 Kadenzo，接收自选 " + source +
          "，**MIDI 通道只勾 1**（Kadenzo 默认单通道发送）。",
      "打开宏控制面板（宏控制视图）。右键 Knob → 分配 / Control Link → MIDI 学习，然后在本工具「宏控制」页点「扫动 " +
          ccText(macro.rootCC) + "」，让 Knob 学到 Root。",
      "新建一个空 Knob，添加目标 = 修音插件的 Scale 参数，同样学习 " + ccText(macro.scaleCC) + "。",
      "对插件的 Key / Scale 参数上的映射确认一次：宏旋钮 → 添加目标 → 选择插件与参数。之后旋钮数值变化会直接改插件。",
      "强度：再建一个 Knob，添加目标 = Speed / Retune，学习 " + ccText(mapping.intensity.ccNumber) +
          "（本工具「宏控制」页有「扫动强度 CC」按钮）。",
      "在「宏控制」页逐一核对 12 个音级与 Major / Minor 的 CC 值；对不上时用 ± 微调（会写进映射表，重启不丢）。",
  };
}

std::string scaleLabel(const MacroControlConfig& macro) {
  // A known preset decides both name and count, and macro.scaleSteps is then ignored. An empty or
  // unknown plugin id falls back to that step count.
  if (const auto preset = presetNamed(macro.plugin)) {
    return std::string(preset->name) + " " + number(preset->scaleCount) + " 项";
  }
  return number(macro.scaleSteps) + " 项等分";
}

std::string guideRootDetail(const KeySignature& key, int rootCCValue) {
  return "12 档，现在 " + key.description() + " → " + number(rootCCValue);
}

std::string guideScaleDetail(const MacroControlConfig& macro) {
  return scaleLabel(macro) + "，Major=" + number(macro.majorValue) + " / Minor=" + number(macro.minorValue);
}

std::string guideIntensityDetail(double intensity, const IntensityMapping& mapping) {
  return number(wholeNumber(intensity)) + "% → " + number(mapping.ccValue(intensity));
}

// Returns either a value or a problem text. With limits 0 and 127, " +64 " gives 64, while "128",
// "12.5" and an empty text give the problem.
StepperEntry stepperEntry(std::string_view text, int min, int max) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // from_chars does not accept a plus sign, so one is dropped after the blanks are gone.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);

  StepperEntry entry;
  // Wider than int, so that a number too large for int still parses and is caught by the range
  // check before the cast. One too large even for this type comes back as an error.
  long long parsed = 0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, parsed);
  // Comparing the stop position with the end rejects a number followed by other characters: "12.5"
  // stops at the dot.
  if (!text.empty() && result.ec == std::errc() && result.ptr == end && parsed >= min && parsed <= max) {
    entry.value = static_cast<int>(parsed);
  } else {
    entry.problem = "请输入 " + number(min) + "–" + number(max) + " 的整数";
  }
  return entry;
}

std::string outOfRangeHint(int min, int max) { return "超出 " + number(min) + "–" + number(max); }

}  // namespace kadenzo::ui::texts
