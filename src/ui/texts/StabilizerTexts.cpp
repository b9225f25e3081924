/*
 * Holds one table that describes how each stabilizer setting is edited, and derives lookup,
 * snapping and display text from it. An edit goes through setValue, which finds the field's row,
 * snaps the number to that row's range and step, and stores it in the configuration. Display runs
 * the other way: value reads the setting as a double and the row's step and unit choose the
 * format. The table is constant, so the functions share no changing state.
 */
#include "ui/texts/StabilizerTexts.h"

#include <algorithm>
#include <cmath>

#include "ui/texts/ViewTexts.h"

namespace kadenzo::ui::stabilizer {

namespace {

// Rows must stand in the order of the Field enum, because spec() uses the enum's number as the
// index. The two band ranges meet at 200, so after snapping the lower edge can equal the upper one
// but not pass it.
constexpr std::array<FieldSpec, 9> kSpecs{{
    {Field::windowSeconds, "windowSeconds", 4, 30, 1, "s", "窗口长度", "维护最近 N 秒的逐帧调性，窗口越长越稳但越迟钝"},
    {Field::dominanceRatio, "dominanceRatio", 0.3, 0.95, 0.05, "", "占比阈值",
     "某调性在窗口内占比超过此值才允许输出（默认 60%）"},
    {Field::minConfidence, "minConfidence", 0.3, 0.95, 0.05, "", "置信度下限",
     "Krumhansl 相关系数低于此值的单帧直接丢弃（默认 0.70）"},
    {Field::minSamplesForLock, "minSamplesForLock", 3, 30, 1, "", "首次锁定的最少样本数",
     "样本太少时占比容易虚高（2 帧里 2 帧同调就是 100%），默认 6 帧。"},
    {Field::switchHoldSeconds, "switchHoldSeconds", 1, 10, 0.5, "s", "保持时长",
     "新调性必须连续保持这么久才允许切换（默认 3s）"},
    {Field::switchConfidenceMargin, "switchConfidenceMargin", 0, 0.5, 0.01, "", "置信度优势",
     "新调性置信度需高出当前调性这个比例（默认 0.15 = 15%）"},
    {Field::startupSilenceSeconds, "startupSilenceSeconds", 0, 15, 1, "s", "启动静默",
     "切歌后这段时间内不发送任何基调 CC（默认 6s）"},
    {Field::bandLowHz, "bandLowHz", 30, 200, 5, " Hz", "下限 ", ""},
    {Field::bandHighHz, "bandHighHz", 200, 2000, 10, " Hz", "上限 ", ""},
}};

// Decimal places kept when snapping: far finer than any step, far coarser than rounding noise.
constexpr double kQuantum = 1e9;

}  // namespace

const std::array<FieldSpec, 9>& fieldSpecs() { return kSpecs; }

// at() checks the index, so a Field value outside the table throws std::out_of_range instead of
// reading past the end.
const FieldSpec& spec(Field field) { return kSpecs.at(static_cast<std::size_t>(field)); }

std::optional<Field> fieldNamed(std::string_view name) {
  for (const auto& s : kSpecs) {
    if (s.name == name) return s.field;
  }
  return std::nullopt;
}

double snapped(double value, double min, double max, double step) {
  // NaN has to leave here, since it would pass through the clamp and the rounding unchanged.
  if (std::isnan(value)) return min;
  const double clamped = std::clamp(value, min, max);
  // Written as a negation so that a NaN step is caught together with zero and negative ones,
  // before the division.
  if (!(step > 0)) return clamped;
  // Adding 0.5 before floor picks the nearest step: with min 0.3 and step 0.05, 0.62 gives 6.4 +
  // 0.5 = 6.9, so 6 steps and 0.6. With min 0, max 10 and step 4, the value 10 gives 3 steps,
  // which is 12 and past max, so the result falls back to 8.
  const double steps = std::floor((clamped - min) / step + 0.5);
  const double onStep = std::round((min + steps * step) * kQuantum) / kQuantum;
  // The last step may lie past max when the range is not a whole number of steps.
  return onStep > max ? std::round((min + (steps - 1) * step) * kQuantum) / kQuantum : onStep;
}

double snapped(double value, const FieldSpec& s) { return snapped(value, s.min, s.max, s.step); }

double value(const StabilizerConfig& c, Field field) {
  switch (field) {
    case Field::windowSeconds: return c.windowSeconds;
    case Field::dominanceRatio: return c.dominanceRatio;
    case Field::minConfidence: return c.minConfidence;
    case Field::minSamplesForLock: return c.minSamplesForLock;
    case Field::switchHoldSeconds: return c.switchHoldSeconds;
    case Field::switchConfidenceMargin: return c.switchConfidenceMargin;
    case Field::startupSilenceSeconds: return c.startupSilenceSeconds;
    case Field::bandLowHz: return c.bandLowHz;
    case Field::bandHighHz: return c.bandHighHz;
  }
  return 0;
}

void setValue(StabilizerConfig& c, Field field, double v) {
  const double s = snapped(v, spec(field));
  switch (field) {
    case Field::windowSeconds: c.windowSeconds = s; break;
    case Field::dominanceRatio: c.dominanceRatio = s; break;
    case Field::minConfidence: c.minConfidence = s; break;
    // The cast loses nothing: this row starts at 3 and moves by 1, so the snapped value is already
    // whole.
    case Field::minSamplesForLock: c.minSamplesForLock = static_cast<int>(s); break;
    case Field::switchHoldSeconds: c.switchHoldSeconds = s; break;
    case Field::switchConfidenceMargin: c.switchConfidenceMargin = s; break;
    case Field::startupSilenceSeconds: c.startupSilenceSeconds = s; break;
    case Field::bandLowHz: c.bandLowHz = s; break;
    case Field::bandHighHz: c.bandHighHz = s; break;
  }
}

StabilizerConfig snapped(const StabilizerConfig& config) {
  StabilizerConfig out = config;
  // Each field is snapped on its own through setValue, so a loaded configuration ends up under the
  // same limits as an edited one.
  for (const auto& s : kSpecs) setValue(out, s.field, value(config, s.field));
  return out;
}

std::string sliderValueText(double v, double step, std::string_view unit) {
  // A row without a unit still shows whole numbers when its step is 1, so a sample count reads
  // "6", while a ratio with step 0.05 reads "0.60".
  if (!unit.empty() || step >= 1) return std::to_string(texts::wholeNumber(v)) + std::string(unit);
  return texts::fixed(v, 2);
}

std::string sliderValueText(const StabilizerConfig& config, Field field) {
  const FieldSpec& s = spec(field);
  return sliderValueText(value(config, field), s.step, s.unit);
}

std::string keyText(const std::optional<KeySignature>& key) { return key ? key->description() : "—"; }

// This rounds where wholeNumber would truncate: 0.656 becomes "66%".
std::string ratioText(double ratio) { return texts::fixed(ratio * 100.0, 0) + "%"; }

std::string confidenceText(double confidence) { return texts::fixed(confidence, 2); }

std::string secondsText(double seconds) { return texts::fixed(seconds, 1) + "s"; }

std::string hysteresisLine(KeySignature pendingKey, double pendingSeconds, double holdSeconds) {
  return "迟滞计时：" + pendingKey.description() + " 已保持 " + texts::fixed(pendingSeconds, 1) + "s / " +
         texts::fixed(holdSeconds, 0) + "s";
}

std::string bandLabel(const StabilizerConfig& config, Field field) {
  const FieldSpec& s = spec(field);
  // No separators are added here: the title ends with a space and the unit begins with one, and
  // both spaces belong to the table's strings.
  return std::string(s.title) + std::to_string(texts::wholeNumber(value(config, field))) + std::string(s.unit);
}

}  // namespace kadenzo::ui::stabilizer
