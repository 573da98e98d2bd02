#pragma once

#include "CoreTypes.h"

#include <memory>
#include <vector>

class FJsonValue;
class FJsonObject;

// The kind of a JSON value. None is a value that holds nothing (default-constructed), Null is JSON null.
enum class EJson : uint8
{
    None,
    Null,
    String,
    Number,
    Boolean,
    Array,
    Object
};

using FJsonValueArray = std::vector<std::shared_ptr<FJsonValue>>;

// Nesting deeper than this is refused by the reader and the writer: it keeps destruction and
// serialization recursion bounded and turns a self-containing object into a failure, not a crash.
inline constexpr int32 JsonMaxDepth = 512;
