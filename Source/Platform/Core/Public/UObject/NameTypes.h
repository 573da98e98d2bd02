#pragma once

// FName: an interned name that compares without regard to case, by id. The empty text is the empty
// name (None). The first spelling seen of a name is the one ToString returns.

#include "CoreTypes.h"

#include <functional>

class FName
{
public:
    FName() = default;
    FName(FStringView Text);
    FName(const char* Text) : FName(FStringView(Text ? Text : "")) {}
    FName(const FString& Text) : FName(FStringView(Text)) {}

    bool IsNone() const { return Index == 0; }
    // "None" for the empty name, as the engine writes it.
    const FString& ToString() const;
    uint32 GetComparisonIndex() const { return Index; }

    bool operator==(const FName& Other) const { return Index == Other.Index; }
    bool operator!=(const FName& Other) const { return Index != Other.Index; }
    // Orders by id (creation order), cheap but not alphabetical; use LexicalLess for sorted output.
    bool operator<(const FName& Other) const { return Index < Other.Index; }
    static bool LexicalLess(const FName& A, const FName& B);

private:
    uint32 Index = 0;
};

inline const FName NAME_None;

template <>
struct std::hash<FName>
{
    size_t operator()(const FName& Name) const noexcept { return std::hash<uint32>{}(Name.GetComparisonIndex()); }
};
