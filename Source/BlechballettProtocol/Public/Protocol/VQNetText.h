#pragma once

// Texts that arrive from the network (server name, message of the day, player names, chat, reasons)
// are shown as plain text only: they are cut to a length, and everything that could change how the
// text around them is drawn or read is taken out.

#include "CoreTypes.h"

// Valid UTF-8 of at most MaxCodePoints code points: invalid bytes, control characters (C0, DEL,
// C1; a tab becomes a space) and the bidirectional embedding, override, isolate and mark characters
// are removed.
FString SanitizeNetText(FStringView Text, int32 MaxCodePoints);

// The longest start of Text that is at most MaxUnits UTF-16 code units long; a character outside the
// basic plane (two units) is never split. Text is taken as UTF-8; invalid bytes end it.
FString TruncateUtf16(FStringView Text, int32 MaxUnits);

// Length limits of the network texts, in code points.
namespace VQNetTextLimits
{
inline constexpr int32 PlayerName = 32;
inline constexpr int32 ServerName = 64;
inline constexpr int32 Vehicle = 64;
inline constexpr int32 Message = 256;
// UTF-16 units of one chat line as it is sent.
inline constexpr int32 ChatUnits = 200;
} // namespace VQNetTextLimits
