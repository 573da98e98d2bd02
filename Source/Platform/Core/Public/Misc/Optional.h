#pragma once

// A value that may be absent: the engine's optional is the standard one.

#include <optional>

template <typename T> using TOptional = std::optional<T>;
