/*
 * Stores named scalar, vector and texture parameters on materials and resolves them through chains
 * of material instances. A lookup on an instance searches its own entries first, then those of
 * each Parent in turn, until a name matches or a UMaterial at the end gives the answer. Dynamic
 * instances add setters that write to their own lists, so an override hides the inherited value
 * without changing the parent. The registration blocks at the top expose these fields to the
 * object system by name.
 */
#include "Materials/Material.h"

#include "Engine/Texture.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "UObject/UObjectGlobals.h"

IMPLEMENT_ENUM(EBlendMode, "EBlendMode",
               {{"BLEND_Opaque", BLEND_Opaque},
                {"BLEND_Translucent", BLEND_Translucent},
                {"BLEND_Additive", BLEND_Additive}})

IMPLEMENT_STRUCT(FScalarParameterValue, "Engine")
{
    Struct.AddProperty("ParameterName", &FScalarParameterValue::ParameterName);
    Struct.AddProperty("ParameterValue", &FScalarParameterValue::ParameterValue);
}

IMPLEMENT_STRUCT(FVectorParameterValue, "Engine")
{
    // The channels are registered beside ParameterName, with no ParameterValue level above them.
    // Each accessor casts its argument without a check, so it must be given a pointer to an
    // FVectorParameterValue.
    Struct.AddProperty("ParameterName", &FVectorParameterValue::ParameterName);
    // A colour is written as its four channels.
    Struct.AddProperty(FProperty::MakeCustom<float>(
        "R", [](void* V) -> void* { return &static_cast<FVectorParameterValue*>(V)->ParameterValue.R; }));
    Struct.AddProperty(FProperty::MakeCustom<float>(
        "G", [](void* V) -> void* { return &static_cast<FVectorParameterValue*>(V)->ParameterValue.G; }));
    Struct.AddProperty(FProperty::MakeCustom<float>(
        "B", [](void* V) -> void* { return &static_cast<FVectorParameterValue*>(V)->ParameterValue.B; }));
    Struct.AddProperty(FProperty::MakeCustom<float>(
        "A", [](void* V) -> void* { return &static_cast<FVectorParameterValue*>(V)->ParameterValue.A; }));
}

IMPLEMENT_STRUCT(FTextureParameterValue, "Engine")
{
    Struct.AddProperty("ParameterName", &FTextureParameterValue::ParameterName);
    Struct.AddProperty("ParameterValue", &FTextureParameterValue::ParameterValue);
}

IMPLEMENT_CLASS(UMaterial, "Engine")
{
    // The registered name differs from the C++ field here: ShaderName is known to the object
    // system as "Shader".
    Class.AddProperty("Shader", &UMaterial::ShaderName);
    Class.AddProperty("BlendMode", &UMaterial::BlendMode);
    Class.AddProperty("TwoSided", &UMaterial::TwoSided);
    Class.AddProperty("ScalarParameterValues", &UMaterial::ScalarParameterValues);
    Class.AddProperty("VectorParameterValues", &UMaterial::VectorParameterValues);
    Class.AddProperty("TextureParameterValues", &UMaterial::TextureParameterValues);
}

IMPLEMENT_CLASS(UMaterialInstance, "Engine")
{
    Class.AddProperty("Parent", &UMaterialInstance::Parent);
    Class.AddProperty("ScalarParameterValues", &UMaterialInstance::ScalarParameterValues);
    Class.AddProperty("VectorParameterValues", &UMaterialInstance::VectorParameterValues);
    Class.AddProperty("TextureParameterValues", &UMaterialInstance::TextureParameterValues);
}

IMPLEMENT_CLASS(UMaterialInstanceDynamic, "Engine") {}

namespace
{
// Returns the first match, or null. The pointer leads into the vector, so it must be used before
// the list is changed.
template <typename TEntry> const TEntry* FindParameter(const std::vector<TEntry>& Entries, FName Name)
{
    for (const TEntry& Entry : Entries)
    {
        if (Entry.ParameterName == Name)
        {
            return &Entry;
        }
    }
    return nullptr;
}

// Overwrites the first entry with this name, the same one FindParameter would return, and appends
// when there is none. Repeated sets therefore do not grow the list.
template <typename TEntry, typename TValue>
void SetParameter(std::vector<TEntry>& Entries, FName Name, const TValue& Value)
{
    for (TEntry& Entry : Entries)
    {
        if (Entry.ParameterName == Name)
        {
            Entry.ParameterValue = Value;
            return;
        }
    }
    TEntry Entry;
    Entry.ParameterName = Name;
    Entry.ParameterValue = Value;
    Entries.push_back(Entry);
}

// Instance chains are short; this bound only guards against a chain that loops.
constexpr int32 MaxChainLength = 32;

// Walks in a loop instead of calling the parent instance's own getter, so a single depth count
// covers the whole chain; nested calls would each start counting again. Start is the first of the
// 32 links, which leaves room for 31 instances and a closing material. OutValue is written only on
// a match by this function, and running out of links or meeting an invalid Parent returns false.
template <typename TEntry, typename TValue, typename TOwn>
bool LookUpChain(const UMaterialInstance* Start, FName Name, TValue& OutValue, TOwn OwnEntries,
                 bool (UMaterialInterface::*ParentLookup)(FName, TValue&) const)
{
    const UMaterialInterface* Current = Start;
    for (int32 Depth = 0; Depth < MaxChainLength && Current; ++Depth)
    {
        const UMaterialInstance* Instance =
            Current->IsA<UMaterialInstance>() ? static_cast<const UMaterialInstance*>(Current) : nullptr;
        // The first link that is not an instance ends the walk, and its own lookup decides the
        // result.
        if (!Instance)
        {
            return (Current->*ParentLookup)(Name, OutValue);
        }
        // OwnEntries has to return a reference. If it returned a copy, the list would be gone
        // before Entry is read below.
        if (const TEntry* Entry = FindParameter(OwnEntries(*Instance), Name))
        {
            OutValue = Entry->ParameterValue;
            return true;
        }
        Current = IsValid(Instance->Parent) ? Instance->Parent : nullptr;
    }
    return false;
}
} // namespace

bool UMaterial::GetScalarParameterValue(FName ParameterName, float& OutValue) const
{
    const FScalarParameterValue* Entry = FindParameter(ScalarParameterValues, ParameterName);
    if (Entry)
    {
        OutValue = Entry->ParameterValue;
    }
    return Entry != nullptr;
}

bool UMaterial::GetVectorParameterValue(FName ParameterName, FLinearColor& OutValue) const
{
    const FVectorParameterValue* Entry = FindParameter(VectorParameterValues, ParameterName);
    if (Entry)
    {
        OutValue = Entry->ParameterValue;
    }
    return Entry != nullptr;
}

// The result says whether an entry exists, not whether it holds a texture. An entry with a null
// texture still returns true, and on an instance it hides the parent's texture.
bool UMaterial::GetTextureParameterValue(FName ParameterName, UTexture*& OutValue) const
{
    const FTextureParameterValue* Entry = FindParameter(TextureParameterValues, ParameterName);
    if (Entry)
    {
        OutValue = Entry->ParameterValue;
    }
    return Entry != nullptr;
}

UMaterial* UMaterial::GetDefaultMaterial()
{
    // Created on the first call and shared by later callers, so a change to it shows wherever it
    // is used. The static is a plain pointer, so the object must stay alive for as long as this
    // function may be called.
    static UMaterial* const Default = []
    {
        UMaterial* Material = NewObject<UMaterial>(nullptr, "DefaultMaterial", RF_Standalone);
        Material->VectorParameterValues.push_back({"BaseColor", FLinearColor(0.5f, 0.5f, 0.5f, 1.f)});
        return Material;
    }();
    return Default;
}

// Follows Parent under the same limit as the parameter lookups. The result is null if the chain
// loops, breaks at an invalid parent or reaches an object that is neither a material nor an
// instance, so callers must check it.
UMaterial* UMaterialInstance::GetMaterial()
{
    UMaterialInterface* Current = this;
    for (int32 Depth = 0; Depth < MaxChainLength && Current; ++Depth)
    {
        if (Current->IsA<UMaterial>())
        {
            return static_cast<UMaterial*>(Current);
        }
        if (!Current->IsA<UMaterialInstance>())
        {
            return nullptr;
        }
        UMaterialInterface* Next = static_cast<UMaterialInstance*>(Current)->Parent;
        Current = IsValid(Next) ? Next : nullptr;
    }
    return nullptr;
}

bool UMaterialInstance::GetScalarParameterValue(FName ParameterName, float& OutValue) const
{
    return LookUpChain<FScalarParameterValue>(
        this, ParameterName, OutValue,
        [](const UMaterialInstance& I) -> const auto& { return I.ScalarParameterValues; },
        &UMaterialInterface::GetScalarParameterValue);
}

bool UMaterialInstance::GetVectorParameterValue(FName ParameterName, FLinearColor& OutValue) const
{
    return LookUpChain<FVectorParameterValue>(
        this, ParameterName, OutValue,
        [](const UMaterialInstance& I) -> const auto& { return I.VectorParameterValues; },
        &UMaterialInterface::GetVectorParameterValue);
}

bool UMaterialInstance::GetTextureParameterValue(FName ParameterName, UTexture*& OutValue) const
{
    return LookUpChain<FTextureParameterValue>(
        this, ParameterName, OutValue,
        [](const UMaterialInstance& I) -> const auto& { return I.TextureParameterValues; },
        &UMaterialInterface::GetTextureParameterValue);
}

// The new instance copies no parameters from its parent. Until a setter is called, reads fall
// through to ParentMaterial and pick up later changes there. Without a valid parent no object is
// made and the result is null.
UMaterialInstanceDynamic* UMaterialInstanceDynamic::Create(UMaterialInterface* ParentMaterial,
                                                           UObject* InOuter, FName Name)
{
    if (!IsValid(ParentMaterial))
    {
        return nullptr;
    }
    UMaterialInstanceDynamic* Instance = NewObject<UMaterialInstanceDynamic>(InOuter, Name, RF_Transient);
    Instance->Parent = ParentMaterial;
    return Instance;
}

void UMaterialInstanceDynamic::SetScalarParameterValue(FName ParameterName, float Value)
{
    SetParameter(ScalarParameterValues, ParameterName, Value);
}

void UMaterialInstanceDynamic::SetVectorParameterValue(FName ParameterName, const FLinearColor& Value)
{
    SetParameter(VectorParameterValues, ParameterName, Value);
}

void UMaterialInstanceDynamic::SetTextureParameterValue(FName ParameterName, UTexture* Value)
{
    SetParameter(TextureParameterValues, ParameterName, Value);
}

// The three K2_ getters drop the found flag and rely on a failed lookup leaving Value alone. A
// missing scalar reads as 0, the same as one set to 0; callers that need the difference should use
// GetScalarParameterValue.
float UMaterialInstanceDynamic::K2_GetScalarParameterValue(FName ParameterName) const
{
    float Value = 0.f;
    GetScalarParameterValue(ParameterName, Value);
    return Value;
}

FLinearColor UMaterialInstanceDynamic::K2_GetVectorParameterValue(FName ParameterName) const
{
    // A missing name gives zero in all four channels, alpha included.
    FLinearColor Value(0.f, 0.f, 0.f, 0.f);
    GetVectorParameterValue(ParameterName, Value);
    return Value;
}

UTexture* UMaterialInstanceDynamic::K2_GetTextureParameterValue(FName ParameterName) const
{
    UTexture* Value = nullptr;
    GetTextureParameterValue(ParameterName, Value);
    return Value;
}

// Removes this instance's overrides but keeps Parent, so inherited values show again. If the
// parent has BaseColor 0.5 grey and the instance had set red, the next read returns the grey.
void UMaterialInstanceDynamic::ClearParameterValues()
{
    ScalarParameterValues.clear();
    VectorParameterValues.clear();
    TextureParameterValues.clear();
}
