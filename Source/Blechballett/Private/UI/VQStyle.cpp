#include "UI/VQStyle.h"

#include "Misc/Paths.h"

#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace
{
FSlateFontInfo MakeFamilyFont(const char* File, FName Typeface)
{
    return FSlateFontInfo(FVQStyle::GetFontDir() + File, 10.f, Typeface);
}

// The six descriptions, made once; a request copies one and sets its size.
const std::array<FSlateFontInfo, 3>& RegularFamily()
{
    static const std::array<FSlateFontInfo, 3> Fonts = {
        MakeFamilyFont("Barlow-Regular.ttf", "Regular"),
        MakeFamilyFont("Barlow-Medium.ttf", "Regular"),
        MakeFamilyFont("Barlow-SemiBold.ttf", "Bold"),
    };
    return Fonts;
}

const std::array<FSlateFontInfo, 3>& CondensedFamily()
{
    static const std::array<FSlateFontInfo, 3> Fonts = {
        MakeFamilyFont("BarlowCondensed-Medium.ttf", "BoldCondensed"),
        MakeFamilyFont("BarlowCondensed-SemiBold.ttf", "BoldCondensed"),
        MakeFamilyFont("BarlowCondensed-Bold.ttf", "BoldCondensed"),
    };
    return Fonts;
}

// Brushes are keyed by the exact bits of their colour and radius: two requests share a brush only
// when they ask for the same one.
struct FBrushKey
{
    std::array<uint32, 5> Bits{};

    FBrushKey(const FLinearColor& Color, float Radius)
    {
        const float Values[5] = {Color.R, Color.G, Color.B, Color.A, Radius};
        std::memcpy(Bits.data(), Values, sizeof(Values));
    }
    bool operator==(const FBrushKey& Other) const = default;
};

struct FBrushKeyHash
{
    size_t operator()(const FBrushKey& Key) const noexcept
    {
        size_t Hash = 1469598103934665603ull;
        for (uint32 B : Key.Bits)
        {
            Hash = (Hash ^ B) * 1099511628211ull;
        }
        return Hash;
    }
};

struct FBrushCache
{
    std::mutex Mutex;
    std::unordered_map<FBrushKey, std::unique_ptr<FSlateBrush>, FBrushKeyHash> Rounded;
    std::unordered_map<FBrushKey, std::unique_ptr<FSlateBrush>, FBrushKeyHash> Plain;
};

FBrushCache& Brushes()
{
    static FBrushCache Cache;
    return Cache;
}
} // namespace

FString FVQStyle::GetFontDir()
{
    return FPaths::Combine({FPaths::ProjectContentDir(), "Slate/Fonts/"});
}

FSlateFontInfo FVQStyle::Font(float Size, int32 Weight)
{
    FSlateFontInfo Result = RegularFamily()[FMath::Clamp(Weight, 0, 2)];
    Result.Size = Size;
    return Result;
}

FSlateFontInfo FVQStyle::CondensedFont(float Size, int32 Weight)
{
    FSlateFontInfo Result = CondensedFamily()[FMath::Clamp(Weight, 0, 2)];
    Result.Size = Size;
    return Result;
}

FSlateFontInfo FVQStyle::FontScaled(int32 Size, bool bBold)
{
    return Font(static_cast<float>(Size) * 1.08f, bBold ? 2 : 0);
}

const FSlateBrush* FVQStyle::GetRoundedBrush(const FLinearColor& Fill, float CornerRadius)
{
    FBrushCache& Cache = Brushes();
    std::lock_guard Lock(Cache.Mutex);
    std::unique_ptr<FSlateBrush>& Brush = Cache.Rounded[FBrushKey(Fill, CornerRadius)];
    if (!Brush)
    {
        Brush = std::make_unique<FSlateRoundedBoxBrush>(Fill, CornerRadius);
    }
    return Brush.get();
}

const FSlateBrush* FVQStyle::GetColorBrush(const FLinearColor& Color)
{
    FBrushCache& Cache = Brushes();
    std::lock_guard Lock(Cache.Mutex);
    std::unique_ptr<FSlateBrush>& Brush = Cache.Plain[FBrushKey(Color, 0.f)];
    if (!Brush)
    {
        Brush = std::make_unique<FSlateColorBrush>(Color);
    }
    return Brush.get();
}
