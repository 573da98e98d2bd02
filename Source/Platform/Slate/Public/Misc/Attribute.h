#pragma once

// A value a widget reads when it needs it: unset, a fixed value, or a getter called each time. Owners
// bind getters to their own state, so a widget built once shows what changes without being rebuilt.

#include <concepts>
#include <functional>
#include <type_traits>
#include <utility>

template <typename T> class TAttribute
{
public:
    using FGetter = std::function<T()>;

    TAttribute() = default;
    TAttribute(const T& InValue) : Value(InValue), bSet(true) {}
    TAttribute(T&& InValue) : Value(std::move(InValue)), bSet(true) {}
    // Any callable returning something convertible to T becomes the getter.
    template <typename F>
    requires(std::is_invocable_v<F&> && !std::is_convertible_v<F, T> &&
             !std::is_same_v<std::decay_t<F>, TAttribute>) TAttribute(F&& InGetter)
        : Getter(std::forward<F>(InGetter)), bSet(true)
    {
    }

    static TAttribute Create(FGetter InGetter)
    {
        TAttribute Result;
        Result.Getter = std::move(InGetter);
        Result.bSet = static_cast<bool>(Result.Getter);
        return Result;
    }

    bool IsSet() const { return bSet; }
    bool IsBound() const { return static_cast<bool>(Getter); }
    // The getter's result, the value, or a default-made T when unset.
    T Get() const { return Getter ? Getter() : Value; }
    T Get(const T& DefaultValue) const { return bSet ? Get() : DefaultValue; }

    void Set(const T& InValue)
    {
        Getter = nullptr;
        Value = InValue;
        bSet = true;
    }
    void Bind(FGetter InGetter)
    {
        Getter = std::move(InGetter);
        bSet = static_cast<bool>(Getter);
    }

private:
    T Value{};
    FGetter Getter;
    bool bSet = false;
};
