#pragma once

// Fixed-size integer names and the string type the game is written in. Strings are UTF-8 in
// std::string; helpers for case rules live in Misc/StringUtil.h.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using int8 = std::int8_t;
using int16 = std::int16_t;
using int32 = std::int32_t;
using int64 = std::int64_t;
using uint8 = std::uint8_t;
using uint16 = std::uint16_t;
using uint32 = std::uint32_t;
using uint64 = std::uint64_t;

using FString = std::string;
using FStringView = std::string_view;

// Assertions use assert(): every preset keeps them on (release builds do not define NDEBUG). A macro
// named check() is deliberately not offered, as it collides with names inside library headers.
