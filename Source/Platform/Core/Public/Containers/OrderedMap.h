#pragma once

// A map that keeps its entries in insertion order, as the game iterates several keyed tables in the
// order they were written (JSON objects, part tables). Lookup goes through a hash index.

#include "CoreTypes.h"
#include "Misc/StringUtil.h"

#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

template <typename K>
struct TDefaultKeyFuncs
{
    static size_t Hash(const K& Key) { return std::hash<K>{}(Key); }
    static bool Equal(const K& A, const K& B) { return A == B; }
};

template <typename K, typename V, typename KeyFuncs = TDefaultKeyFuncs<K>>
class TOrderedMap
{
public:
    using FPair = std::pair<K, V>;
    using iterator = typename std::vector<FPair>::iterator;
    using const_iterator = typename std::vector<FPair>::const_iterator;

    V* Find(const K& Key)
    {
        const auto It = Index.find(Key);
        return It == Index.end() ? nullptr : &Pairs[It->second].second;
    }
    const V* Find(const K& Key) const
    {
        const auto It = Index.find(Key);
        return It == Index.end() ? nullptr : &Pairs[It->second].second;
    }
    bool Contains(const K& Key) const { return Index.find(Key) != Index.end(); }

    // Replaces the value of an existing key in place: the entry keeps its position and its first key.
    V& Add(const K& Key, V Value)
    {
        if (V* Existing = Find(Key))
        {
            *Existing = std::move(Value);
            return *Existing;
        }
        Index.emplace(Key, Pairs.size());
        Pairs.emplace_back(Key, std::move(Value));
        return Pairs.back().second;
    }
    V& FindOrAdd(const K& Key)
    {
        if (V* Existing = Find(Key))
        {
            return *Existing;
        }
        return Add(Key, V{});
    }
    bool Remove(const K& Key)
    {
        const auto It = Index.find(Key);
        if (It == Index.end())
        {
            return false;
        }
        const size_t Removed = It->second;
        Index.erase(It);
        Pairs.erase(Pairs.begin() + static_cast<std::ptrdiff_t>(Removed));
        for (auto& Entry : Index)
        {
            if (Entry.second > Removed)
            {
                --Entry.second;
            }
        }
        return true;
    }
    void Empty()
    {
        Pairs.clear();
        Index.clear();
    }
    void Reserve(size_t Count)
    {
        Pairs.reserve(Count);
        Index.reserve(Count);
    }

    int32 Num() const { return static_cast<int32>(Pairs.size()); }
    bool IsEmpty() const { return Pairs.empty(); }

    iterator begin() { return Pairs.begin(); }
    iterator end() { return Pairs.end(); }
    const_iterator begin() const { return Pairs.begin(); }
    const_iterator end() const { return Pairs.end(); }

private:
    struct FHash
    {
        size_t operator()(const K& Key) const { return KeyFuncs::Hash(Key); }
    };
    struct FEqual
    {
        bool operator()(const K& A, const K& B) const { return KeyFuncs::Equal(A, B); }
    };

    std::vector<FPair> Pairs;
    std::unordered_map<K, size_t, FHash, FEqual> Index;
};

// String-keyed map with the engine's rule: keys compare without regard to case.
template <typename V>
using TStringMap = TOrderedMap<FString, V, FCaseInsensitiveKeyFuncs>;
