/*
 * Casts between UObject types with a run-time class check: a null object or one of another class
 * gives null, and constness is kept.
 */
#pragma once

#include "UObject/Object.h"

#include <type_traits>

template <typename To, typename From> To* Cast(From* Object)
{
    static_assert(std::is_base_of_v<UObject, std::remove_cv_t<From>>, "Cast works on UObjects");
    if (Object && Object->template IsA<std::remove_cv_t<To>>())
    {
        return static_cast<To*>(Object);
    }
    return nullptr;
}

template <typename To, typename From> const To* Cast(const From* Object)
{
    return Cast<const To>(const_cast<From*>(Object));
}
