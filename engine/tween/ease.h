// Easing curves of the value-tween facility: how a tween's progress through one cycle (0 to 1) maps to
// the fraction of the way from its start value to its end value.
//
//   float f = engine::EaseValue(engine::Ease::OutQuad, 0.5f);   // 0.75
//
// Every curve gives exactly 0 at 0 and exactly 1 at 1; In curves start slowly, Out curves end slowly,
// InOut curves do both. Back overshoots slightly (below 0 for In, above 1 for Out), Elastic swings
// around the end (Out) or the start (In), Bounce bounces off the end (Out) or the start (In).
// A value tween's default is OutQuad (kDefaultEase); a sequence's timeline is Linear unless set.
#pragma once

namespace engine {

enum class Ease : int {
    Linear = 0,
    InSine,
    OutSine,
    InOutSine,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InQuart,
    OutQuart,
    InOutQuart,
    InQuint,
    OutQuint,
    InOutQuint,
    InExpo,
    OutExpo,
    InOutExpo,
    InCirc,
    OutCirc,
    InOutCirc,
    InBack,
    OutBack,
    InOutBack,
    InElastic,
    OutElastic,
    InOutElastic,
    InBounce,
    OutBounce,
    InOutBounce,
};

inline constexpr Ease kDefaultEase = Ease::OutQuad;

// The eased fraction for progress `t`; t is clamped to 0..1 first (NaN counts as 0). An unknown curve
// value is Linear.
float EaseValue(Ease ease, float t);

// The curve's name as the scripts see it in Engine.Ease ("OutQuad"); "" for an unknown value.
const char* EaseName(Ease ease);

}  // namespace engine
