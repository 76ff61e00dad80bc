#pragma once
// Conversions between UTF-8 (how the client stores text) and UTF-16 code units (what the text rules
// count, cut and match), plus case mapping of single units. Malformed UTF-8 decodes to U+FFFD, and an
// unpaired surrogate encodes to U+FFFD, so a conversion never fails and never produces broken UTF-8.

#include "engine/text/utf.h"

#include <string>
#include <string_view>

namespace Framework::TextUnits {

// The conversions are the engine's (engine/text/utf.h), so that the core and the UI text count the
// same units for the same bytes.
using engine::text::IsSurrogate;
using engine::text::ToUtf16;
using engine::text::ToUtf8;
using engine::text::Utf16Length;

// Unicode case mapping of one code unit (units without a single-unit mapping stay as they are).
bool IsUpper(char16_t c);
char16_t ToLower(char16_t c);
char16_t ToUpper(char16_t c);

// The platform's default number texts: a float in the shortest general form of up to 7 significant
// digits ("1.5", "2", "1.677722E+07"); a double in the shortest form that reads back exactly. Both
// switch to exponent form from 1E+15 (floats: 1E+07) and below 0.0001 ("1E-05"), and write "NaN",
// "Infinity" and "-Infinity".
std::string FloatText(float f);
std::string DoubleText(double d);

} // namespace Framework::TextUnits
