#pragma once

// The password proof of the handshake: HMAC-SHA256 keyed with the password's UTF-8 bytes over the
// server's 16 challenge bytes, as 64 lower-case hexadecimal digits. The password itself never goes
// on the wire.

#include "CoreTypes.h"

#include <span>

// Empty for an empty password, and when the computation fails.
FString MakePasswordProof(FStringView Password, std::span<const uint8> Challenge);
