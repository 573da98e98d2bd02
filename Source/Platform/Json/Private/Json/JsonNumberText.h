#pragma once

// Number <-> text rules shared by the value conversions and the writer.

#include "CoreTypes.h"

namespace JsonNumberText
{
// Appends a finite number: integers up to 2^53 in plain digits, anything else in the shortest text
// that reads back to the same double.
void Append(FString& Out, double Value);

// True when the whole text is a decimal number: optional sign, digits with an optional fraction (or
// a fraction alone), optional exponent. The value must be representable as a finite double.
bool Parse(FStringView Text, double& Out);
} // namespace JsonNumberText
