/*
 * Builds the JSON text of a level by hand, so that the line layout stays under its control, and
 * leaves single values to the JSON serializer. Control runs from the world to each actor, then to
 * the actor's components, and for both to the properties that differ from a defaults object. Since
 * equal values are left out, a file only makes sense together with the same class defaults. Each
 * helper returns its text without a trailing comma, and its caller puts in the separators. Saving
 * builds the whole text in memory before it touches the disk.
 */
#include "Engine/LevelWriter.h"

#include "Components/SceneComponent.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "Json/JsonObject.h"
#include "Json/JsonSerializer.h"
#include "Misc/FileHelper.h"
#include "PropertyJson.h"

namespace
{
FString Compact(const std::shared_ptr<FJsonValue>& Value)
{
    FString Text;
    FJsonSerializer::Serialize(Value, Text, false);
    return Text;
}

// Goes through a JSON string value so that the serializer adds the quotes and the escapes; a quote
// or backslash in a name would otherwise break the hand-built text around it.
FString Quoted(FStringView Text)
{
    return Compact(FJsonValue::MakeString(FString(Text)));
}

// One property "Key": value. Arrays of objects or arrays (roads, instances) get one element a line,
// so large levels stay readable and diff well; everything else stands on its own line.
void AppendProperty(FString& Out, const FString& Key, const std::shared_ptr<FJsonValue>& Value,
                    const FString& Indent)
{
    Out += Indent + Quoted(Key) + ": ";
    const FJsonValueArray* Items = nullptr;
    // The first element alone decides the layout: [[1,2],[3,4]] is split over lines, while [1,2,3]
    // stays compact. The test for an empty array has to come before the look at element 0.
    if (Value->Type == EJson::Array && Value->TryGetArray(Items) && !Items->empty() &&
        ((*Items)[0]->Type == EJson::Object || (*Items)[0]->Type == EJson::Array))
    {
        Out += "[\n";
        for (size_t I = 0; I < Items->size(); ++I)
        {
            // JSON allows no comma after the last element, hence the look ahead with I + 1.
            Out += Indent + "  " + Compact((*Items)[I]) + (I + 1 < Items->size() ? ",\n" : "\n");
        }
        Out += Indent + "]";
        return;
    }
    Out += Compact(Value);
}

// The properties of Object whose values differ from Defaults (of the same class or a parent), as
// lines of an object; empty when none differ.
FString ChangedProperties(const UObject& Object, const UObject* Defaults, const FString& Indent,
                          std::initializer_list<const char*> Skip)
{
    FString Out;
    for (const FProperty* Property : Object.GetClass()->GetAllProperties())
    {
        bool bSkipped = false;
        for (const char* Name : Skip)
        {
            bSkipped = bSkipped || Property->Name == FName(Name);
        }
        // The property finds its value by its place inside the container, so the pointer passed in
        // must be the start of the object itself.
        const void* Value = Property->ContainerPtrToValuePtr(static_cast<const void*>(&Object));
        // A property can be looked up in Defaults only if Defaults is of the object's class or
        // derives from it, which IsA checks. Without such defaults each property that is not
        // skipped counts as changed and is written.
        if (bSkipped ||
            (Defaults && Defaults->IsA(Object.GetClass()) &&
             FPropertyJson::Identical(*Property, Value,
                                      Property->ContainerPtrToValuePtr(static_cast<const void*>(Defaults)))))
        {
            continue;
        }
        // The comma goes in front of each later entry, because it is not known in advance which
        // property will be the last to differ.
        if (!Out.empty())
        {
            Out += ",\n";
        }
        AppendProperty(Out, Property->Name.ToString(), FPropertyJson::WriteValue(*Property, Value), Indent);
    }
    return Out;
}

FString WriteComponent(const AActor& Actor, const UActorComponent& Component, const AActor* ActorDefaults)
{
    const FString Indent = "          ";
    FString Out = "        {\n" + Indent + "\"Name\": " + Quoted(Component.GetName()) + ",\n" + Indent +
                  "\"Class\": " + Quoted(Component.GetClass()->GetPathName());
    const auto* Scene = Cast<USceneComponent>(&Component);
    // The root is marked, and a component attached elsewhere names its parent. One attached
    // straight to the root gets neither field, so a reader has to take the root as the parent when
    // both are absent.
    if (Scene && Actor.GetRootComponent() == Scene)
    {
        Out += ",\n" + Indent + "\"Root\": true";
    }
    else if (Scene && Scene->GetAttachParent() && Scene->GetAttachParent() != Actor.GetRootComponent())
    {
        Out += ",\n" + Indent + "\"AttachParent\": " + Quoted(Scene->GetAttachParent()->GetName());
    }
    // The component of the same name on the actor's default object is the better baseline, as it
    // holds what the actor class itself sets up.
    const UObject* Defaults =
        ActorDefaults ? ActorDefaults->FindComponentByName(Component.GetFName()) : nullptr;
    // A component that the actor class does not have, or has with another class, is compared with
    // the defaults of its own class instead.
    if (!Defaults || Defaults->GetClass() != Component.GetClass())
    {
        Defaults = Component.GetClass()->GetDefaultObject();
    }
    const FString Properties = ChangedProperties(Component, Defaults, Indent + "  ", {});
    if (!Properties.empty())
    {
        Out += ",\n" + Indent + "\"Properties\": {\n" + Properties + "\n" + Indent + "}";
    }
    return Out + "\n        }";
}

FString WriteActor(const AActor& Actor)
{
    const auto* Defaults = Cast<AActor>(Actor.GetClass()->GetDefaultObject());
    FString Out = "    {\n      \"Class\": " + Quoted(Actor.GetClass()->GetPathName()) +
                  ",\n      \"Name\": " + Quoted(Actor.GetName());
    if (!Actor.Tags.empty())
    {
        FJsonValueArray Tags;
        for (const FName& Tag : Actor.Tags)
        {
            Tags.push_back(FJsonValue::MakeString(Tag.ToString()));
        }
        Out += ",\n      \"Tags\": " + Compact(FJsonValue::MakeArray(std::move(Tags)));
    }
    // Tags already have a field of their own above, so they are skipped here and do not appear
    // twice.
    const FString Properties = ChangedProperties(Actor, Defaults, "        ", {"Tags"});
    if (!Properties.empty())
    {
        Out += ",\n      \"Properties\": {\n" + Properties + "\n      }";
    }
    // The texts are gathered first, so that the "Components" key appears only if at least one
    // component passes the filter below.
    std::vector<FString> Components;
    for (const UActorComponent* Component : Actor.GetComponents())
    {
        if (IsValid(Component) && !Component->HasAnyFlags(RF_Transient))
        {
            Components.push_back(WriteComponent(Actor, *Component, Defaults));
        }
    }
    if (!Components.empty())
    {
        Out += ",\n      \"Components\": [\n";
        for (size_t I = 0; I < Components.size(); ++I)
        {
            Out += Components[I] + (I + 1 < Components.size() ? ",\n" : "\n");
        }
        Out += "      ]";
    }
    return Out + "\n    }";
}
} // namespace

FString FLevelWriter::WriteLevelToString(const UWorld* World, FStringView Name)
{
    FString Out = "{\n  \"Format\": \"VQLevel\",\n  \"Version\": 1,\n  \"Name\": " + Quoted(Name) +
                  ",\n  \"Actors\": [\n";
    bool bFirst = true;
    // A null world gives an empty list here, and so a complete document with no actors.
    for (const AActor* Actor : World ? World->GetActors() : std::vector<AActor*>{})
    {
        if (!IsValid(Actor) || Actor->IsActorBeingDestroyed() || Actor->HasAnyFlags(RF_Transient))
        {
            continue;
        }
        // bFirst is cleared only once an actor has been written, so actors skipped at the start or
        // in the middle leave no stray comma.
        Out += (bFirst ? "" : ",\n") + WriteActor(*Actor);
        bFirst = false;
    }
    return Out + "\n  ]\n}\n";
}

bool FLevelWriter::SaveLevel(const UWorld* World, FStringView Name, FStringView FilePath, FString& OutError)
{
    // WriteLevelToString would accept a null world, so it is refused here, before an empty level
    // can replace an existing file.
    if (!World)
    {
        OutError = "no world to save";
        return false;
    }
    if (!FFileHelper::SaveStringToFile(WriteLevelToString(World, Name), FilePath))
    {
        OutError = FString(FilePath) + ": cannot be written";
        return false;
    }
    return true;
}
