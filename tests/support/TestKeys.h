#pragma once

// Keys the tests name, defined once so that every test source of a program can use them.

#include "models/KeySignature.h"

namespace kadenzo {

inline constexpr KeySignature kAMinor{PitchClass::A, KeyMode::minor};
inline constexpr KeySignature kAMajor{PitchClass::A, KeyMode::major};
inline constexpr KeySignature kAbMajor{PitchClass::GSharp, KeyMode::major};
inline constexpr KeySignature kCMajor{PitchClass::C, KeyMode::major};
inline constexpr KeySignature kCMinor{PitchClass::C, KeyMode::minor};
inline constexpr KeySignature kCSharpMajor{PitchClass::CSharp, KeyMode::major};
inline constexpr KeySignature kDMinor{PitchClass::D, KeyMode::minor};
inline constexpr KeySignature kEbMajor{PitchClass::DSharp, KeyMode::major};
inline constexpr KeySignature kEMajor{PitchClass::E, KeyMode::major};
inline constexpr KeySignature kGMajor{PitchClass::G, KeyMode::major};

}  // namespace kadenzo
