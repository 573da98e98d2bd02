#pragma once

// The engine's shared pointers are the standard ones: Slate widgets, font faces and definitions are
// held by std::shared_ptr, so code that speaks of TSharedPtr and code that speaks of
// std::shared_ptr hold the same objects. A TSharedRef is a shared pointer that is never null by
// convention (it is always made from an object); nothing enforces that beyond MakeShared.

#include <memory>
#include <utility>

template <typename T> using TSharedPtr = std::shared_ptr<T>;
template <typename T> using TSharedRef = std::shared_ptr<T>;
template <typename T> using TWeakPtr = std::weak_ptr<T>;
template <typename T> using TSharedFromThis = std::enable_shared_from_this<T>;

template <typename T, typename... ArgTypes> TSharedRef<T> MakeShared(ArgTypes&&... Args)
{
    return std::make_shared<T>(std::forward<ArgTypes>(Args)...);
}

template <typename To, typename From> TSharedPtr<To> StaticCastSharedPtr(const TSharedPtr<From>& Pointer)
{
    return std::static_pointer_cast<To>(Pointer);
}

template <typename To, typename From> TSharedRef<To> StaticCastSharedRef(const TSharedRef<From>& Pointer)
{
    return std::static_pointer_cast<To>(Pointer);
}
