/*
 * Turns JSON level text into actors in a world. LoadLevel finds and reads the file,
 * LoadLevelFromString makes the world, and AddLevelToWorld checks the header and then spawns the
 * actors in file order. Each actor is spawned unfinished, given its tags, properties and
 * components, attached together and only then finished. The first error ends the load: the actors
 * added so far are destroyed, and a world made for the load goes with them. Error texts are built
 * up on the way out, each level adding where it happened.
 */
#include "Engine/LevelLoader.h"

#include "Components/SceneComponent.h"
#include "Engine/FrameworkModule.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "Json/JsonObject.h"
#include "Json/JsonSerializer.h"
#include "Logging/LogMacros.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Misc/StringUtil.h"
#include "PropertyJson.h"
#include "UObject/Casts.h"
#include "UObject/UObjectGlobals.h"

DEFINE_LOG_CATEGORY_STATIC(LogLevelLoader, Log);

namespace
{
constexpr int32 SupportedVersion = 1;
// The most actors one level may hold: far beyond any real level, and few enough that a level still
// loads in seconds rather than minutes.
constexpr size_t MaxActorsPerLevel = 10000;
// Actors loaded between two looks at the stop check.
constexpr size_t ActorsPerStopCheck = 64;

// The one stop check shared by all loads. Being a local static it is made on first use, so it can
// be set during static initialisation. It starts empty, which means that loads are not
// interrupted.
std::function<bool()>& StopCheck()
{
    static std::function<bool()> Check;
    return Check;
}
// An actor scaled beyond this in any axis is taken for a typing error in the file.
constexpr double MaxSensibleScale = 1.e4;

// A scale of zero, below zero or absurdly large is legal but almost surely a slip: the actor vanishes,
// turns inside out or swallows the level. It is loaded as written, with a word to the level's author.
void WarnOfOddScale(const FString& Source, const AActor& Actor)
{
    const FVector Scale = Actor.GetActorScale3D();
    for (const double Axis : {Scale.X, Scale.Y, Scale.Z})
    {
        // Written as a negated range so that NaN is caught as well, since comparisons with NaN are
        // false.
        if (!(Axis > 0.0 && Axis <= MaxSensibleScale))
        {
            UE_LOG(LogLevelLoader, Warning, "{}: actor \"{}\" has the scale ({}, {}, {})", Source,
                   Actor.GetName(), Scale.X, Scale.Y, Scale.Z);
            // One warning per actor is enough, as it already prints all three axes.
            return;
        }
    }
}

// Names are optional in level files but must be usable object names when given.
bool ReadName(const FJsonObject& Object, const char* Key, FName& OutName, FString& OutError)
{
    const auto Field = Object.TryGetField(Key);
    if (!Field)
    {
        // A missing name counts as success and leaves OutName untouched, so the caller's None
        // survives and tells it that no name was given.
        return true;
    }
    if (Field->Type != EJson::String || Field->AsString().empty())
    {
        OutError = FString("\"") + Key + "\" must be a non-empty string";
        return false;
    }
    OutName = FName(Field->AsString());
    return true;
}

bool ApplyPropertiesField(const FJsonObject& Object, UObject* Target, FString& OutError)
{
    const auto Field = Object.TryGetField("Properties");
    if (!Field)
    {
        return true;
    }
    if (Field->Type != EJson::Object)
    {
        OutError = "\"Properties\" must be an object";
        return false;
    }
    // The object is passed as a bare address plus its own class, so properties of the most derived
    // class can be set, not just those of UObject.
    return FPropertyJson::ApplyProperties(*Target->GetClass(), static_cast<void*>(Target), *Field->AsObject(),
                                          OutError);
}

// Handles one entry of "Components": it either adjusts a component the actor already has or
// creates a new one. Attaching is left to LoadActor, through Attachments, because the parent may
// stand later in the array.
bool LoadComponent(AActor* Actor, const FJsonObject& Json,
                   std::vector<std::pair<USceneComponent*, FName>>& Attachments, FString& OutError)
{
    FName Name;
    if (!ReadName(Json, "Name", Name, OutError))
    {
        return false;
    }
    if (Name.IsNone())
    {
        OutError = "a component needs a \"Name\"";
        return false;
    }
    // Components made by the actor's constructor are found here by name. For those "Class" may be
    // left out; if given, it must be exactly the component's class, and a base class is refused
    // too.
    UActorComponent* Component = Actor->FindComponentByName(Name);
    FString ClassPath;
    const bool bHasClass = Json.TryGetStringField("Class", ClassPath);
    if (!Component)
    {
        if (!bHasClass)
        {
            OutError = "new component \"" + Name.ToString() + "\" needs a \"Class\"";
            return false;
        }
        UClass* Class = UClass::FindClass(ClassPath);
        // Checked before NewObject, so a misspelt, unrelated or abstract class becomes an error
        // message that names the component.
        if (!Class || !Class->IsChildOf<UActorComponent>() || Class->IsAbstract())
        {
            OutError =
                "component \"" + Name.ToString() + "\": \"" + ClassPath + "\" is not a component class";
            return false;
        }
        Component = NewObject<UActorComponent>(Actor, Class, Name);
        // Not made by the actor's constructor: it belongs to the actor's instance components, as it
        // did when the level was written.
        Actor->AddInstanceComponent(Component);
    }
    else if (bHasClass && UClass::FindClass(ClassPath) != Component->GetClass())
    {
        OutError = "component \"" + Name.ToString() + "\" is a " + Component->GetClass()->GetPathName() +
                   ", not " + ClassPath;
        return false;
    }
    if (!Component)
    {
        OutError = "component \"" + Name.ToString() + "\" could not be made";
        return false;
    }
    FString Error;
    if (!ApplyPropertiesField(Json, Component, Error))
    {
        OutError = "component \"" + Name.ToString() + "\": " + Error;
        return false;
    }
    // Null for a component without a transform, which can be neither root nor attached.
    auto* Scene = Cast<USceneComponent>(Component);
    bool bRoot = false;
    if (Json.TryGetBoolField("Root", bRoot) && bRoot)
    {
        if (!Scene)
        {
            OutError = "component \"" + Name.ToString() + "\" cannot be the root: it has no transform";
            return false;
        }
        // Done at once, so that the new root is in place when LoadActor resolves entries without a
        // parent name.
        Actor->SetRootComponent(Scene);
    }
    FName Parent;
    if (!ReadName(Json, "AttachParent", Parent, Error))
    {
        OutError = "component \"" + Name.ToString() + "\": " + Error;
        return false;
    }
    // The root is not queued, even if it names a parent. For components that are not scene
    // components a well-formed "AttachParent" is read and then ignored.
    if (Scene && !bRoot)
    {
        Attachments.emplace_back(Scene, Parent);
    }
    return true;
}

// Creates one actor from its JSON entry. OutActor is set as soon as the actor exists, so on a
// later failure the caller has what it needs to destroy the half-built actor.
bool LoadActor(UWorld* World, const FJsonObject& Json, AActor*& OutActor, FString& OutError)
{
    FString ClassPath;
    if (!Json.TryGetStringField("Class", ClassPath))
    {
        OutError = "no \"Class\"";
        return false;
    }
    UClass* Class = UClass::FindClass(ClassPath);
    if (!Class || !Class->IsChildOf<AActor>() || Class->IsAbstract())
    {
        OutError = "\"" + ClassPath + "\" is not an actor class";
        return false;
    }
    FActorSpawnParameters Parameters;
    Parameters.ObjectFlags = RF_NoFlags;
    // Holds back the end of spawning until FinishSpawningActor below, so that the values from the
    // file are in place before it runs.
    Parameters.bDeferConstruction = true;
    if (!ReadName(Json, "Name", Parameters.Name, OutError))
    {
        return false;
    }
    AActor* Actor = World->SpawnActor(Class, nullptr, Parameters);
    if (!Actor)
    {
        OutError = "could not be spawned (is the name taken?)";
        return false;
    }
    OutActor = Actor;
    if (const auto Tags = Json.TryGetField("Tags"))
    {
        FString Error;
        // Tags stand beside "Properties" in the file, so they are read through AActor's own
        // description of that member, straight into the actor.
        if (!FPropertyJson::ReadValue(*AActor::StaticClass()->FindPropertyByName("Tags"), &Actor->Tags, *Tags,
                                      Error))
        {
            OutError = "Tags: " + Error;
            return false;
        }
    }
    if (!ApplyPropertiesField(Json, Actor, OutError))
    {
        return false;
    }
    std::vector<std::pair<USceneComponent*, FName>> Attachments;
    if (const auto Components = Json.TryGetField("Components"))
    {
        if (Components->Type != EJson::Array)
        {
            OutError = "\"Components\" must be an array";
            return false;
        }
        for (const auto& Entry : Components->AsArray())
        {
            if (Entry->Type != EJson::Object)
            {
                OutError = "every component must be an object";
                return false;
            }
            if (!LoadComponent(Actor, *Entry->AsObject(), Attachments, OutError))
            {
                return false;
            }
        }
    }
    // A second pass, made once all components exist, so the order of entries in the file does not
    // matter. An entry without a parent name goes to the root component.
    for (const auto& [Component, ParentName] : Attachments)
    {
        USceneComponent* Parent = Actor->GetRootComponent();
        if (!ParentName.IsNone())
        {
            Parent = Cast<USceneComponent>(Actor->FindComponentByName(ParentName));
            if (!Parent)
            {
                OutError = "component \"" + Component->GetName() + "\": no scene component \"" +
                           ParentName.ToString() + "\" to attach to";
                return false;
            }
        }
        // Nothing is done when the actor has no root, when the component is already attached to
        // that parent or when it is the root itself. Otherwise the relative transform is kept,
        // because the values just loaded are relative to the parent; keeping the world transform
        // would rewrite them.
        if (Parent && Parent != Component->GetAttachParent() && Parent != Component &&
            !Component->AttachToComponent(Parent, FAttachmentTransformRules::KeepRelativeTransform))
        {
            OutError = "component \"" + Component->GetName() + "\" cannot be attached to \"" +
                       Parent->GetName() + "\"";
            return false;
        }
    }
    // Comes after the last property and attachment, so PostLoad sees the complete actor, and
    // before the spawn is finished.
    Actor->PostLoad();
    World->FinishSpawningActor(Actor);
    return true;
}
} // namespace

// Maps a "/Game/..." path to a JSON file in the project's content folder: "/Game/Maps/Start"
// becomes "Maps/Start.json" there. False means either not such a path or no such file.
bool FLevelLoader::FindLevelFile(FStringView LevelPath, FString& OutFilePath)
{
    const FString Key = NormalizeAssetPath(LevelPath);
    constexpr FStringView Prefix = "/game/";
    if (!FStringUtil::StartsWith(Key, Prefix))
    {
        return false;
    }
    // Cut from the path as given to keep its spelling, while the normalised key supplies the
    // length. This relies on the key lining up with the trimmed path character by character.
    const FString Relative(
        FStringUtil::TrimStartAndEnd(LevelPath).substr(Prefix.size(), Key.size() - Prefix.size()));
    for (const FString& Part : FStringUtil::Split(Relative, "/"))
    {
        // Dot parts are refused so that a level path cannot climb out of the content folder.
        if (Part == "." || Part == "..")
        {
            return false;
        }
    }
    return FPaths::FindIgnoringCase(FPaths::Combine({FPaths::ProjectContentDir(), Relative + ".json"}),
                                    OutFilePath);
}

// Accepts a level path or an ordinary file path. The level path is tried first; the text is taken
// as a file name when that lookup fails.
UWorld* FLevelLoader::LoadLevel(FStringView LevelPathOrFile, EWorldType::Type WorldType, FString& OutError)
{
    FString File;
    if (!FindLevelFile(LevelPathOrFile, File))
    {
        if (!FPaths::FileExists(LevelPathOrFile))
        {
            OutError = "no level file for \"" + FString(LevelPathOrFile) + "\"";
            return nullptr;
        }
        File = FString(LevelPathOrFile);
    }
    FString Text;
    if (!FFileHelper::LoadFileToString(Text, File))
    {
        OutError = File + ": cannot be read";
        return nullptr;
    }
    return LoadLevelFromString(Text, File, WorldType, OutError);
}

UWorld* FLevelLoader::LoadLevelFromString(FStringView JsonText, FStringView SourceName,
                                          EWorldType::Type WorldType, FString& OutError)
{
    // Actor and component classes are looked up by path while loading, so they must be registered
    // by now. This costs nothing if start-up has already run.
    FFrameworkModule::Startup();
    UWorld* World = UWorld::CreateWorld(WorldType);
    if (!AddLevelToWorld(World, JsonText, SourceName, OutError))
    {
        // The world was made for this load alone, so it is not left behind on failure.
        World->DestroyWorld();
        return nullptr;
    }
    return World;
}

// Adds a level's actors to a world the caller owns. The header is checked in full before the world
// is touched. On a later failure the added actors are destroyed, but the world itself stays and
// keeps the map name set here.
bool FLevelLoader::AddLevelToWorld(UWorld* World, FStringView JsonText, FStringView SourceName,
                                   FString& OutError)
{
    const FString Source(SourceName);
    if (!World)
    {
        OutError = Source + ": no world";
        return false;
    }
    std::shared_ptr<FJsonObject> Root;
    FJsonReadError ReadError;
    if (!FJsonSerializer::Deserialize(JsonText, Root, ReadError) || !Root)
    {
        OutError = Source + ": not a JSON object: " + ReadError.ToString();
        return false;
    }
    FString Format;
    if (!Root->TryGetStringField("Format", Format) || Format != "VQLevel")
    {
        OutError = Source + ": not a level file (\"Format\" must be \"VQLevel\")";
        return false;
    }
    double Version = 0.0;
    // JSON numbers are doubles, so 1.5 has to be refused by the round trip through int32. The
    // range tests come first and keep that cast within what an int32 can hold.
    if (!Root->TryGetNumberField("Version", Version) || Version < 1.0 || Version > SupportedVersion ||
        Version != double(int32(Version)))
    {
        OutError = Source + ": unsupported \"Version\" (this build reads version " +
                   std::to_string(SupportedVersion) + ")";
        return false;
    }
    const FJsonValueArray* Actors = nullptr;
    const auto ActorsField = Root->TryGetField("Actors");
    if (!ActorsField || ActorsField->Type != EJson::Array || !ActorsField->TryGetArray(Actors))
    {
        OutError = Source + ": \"Actors\" must be an array";
        return false;
    }
    // Checked before the first spawn, so an oversized file is turned away without work to undo.
    if (Actors->size() > MaxActorsPerLevel)
    {
        OutError = Source + ": " + std::to_string(Actors->size()) +
                   " actors are more than a level may hold (" + std::to_string(MaxActorsPerLevel) + ")";
        return false;
    }
    FString MapName;
    // Without a "Name" the map is called after the last part of the source name.
    World->SetMapName(Root->TryGetStringField("Name", MapName)
                          ? MapName
                          : FPaths::GetCleanFilename(NormalizeAssetPath(Source)));
    std::vector<AActor*> Added;
    for (size_t I = 0; I < Actors->size(); ++I)
    {
        const auto& Entry = (*Actors)[I];
        // Asked before actors 0, 64, 128 and so on, so a stop requested beforehand takes effect
        // before anything is spawned. The first call tests whether a check is set; the second pair
        // of brackets runs it.
        if (I % ActorsPerStopCheck == 0 && StopCheck() && StopCheck()())
        {
            OutError = Source + ": loading was stopped";
            for (AActor* Undo : Added)
            {
                Undo->Destroy();
            }
            return false;
        }
        FString Error;
        AActor* Actor = nullptr;
        const bool bObject = Entry->Type == EJson::Object;
        if (!bObject)
        {
            Error = "must be an object";
        }
        const bool bLoaded = bObject && LoadActor(World, *Entry->AsObject(), Actor, Error);
        if (Actor)
        {
            // Recorded before looking at bLoaded: an actor that was spawned but failed on a
            // property or component must be undone along with the complete ones.
            Added.push_back(Actor);
        }
        if (bLoaded && Actor)
        {
            WarnOfOddScale(Source, *Actor);
        }
        if (!bLoaded)
        {
            FString Label = "actor " + std::to_string(I);
            FString Name;
            if (bObject && Entry->AsObject()->TryGetStringField("Name", Name))
            {
                Label += " (\"" + Name + "\")";
            }
            // Gives, for example, a message of the form: source: actor 3 ("Door"): no "Class". The
            // index counts from 0.
            OutError = Source + ": " + Label + ": " + Error;
            for (AActor* Undo : Added)
            {
                Undo->Destroy();
            }
            return false;
        }
    }
    return true;
}

// Replaces the check for all later loads, and for one in progress from its next look onwards. An
// empty function turns stopping off.
void FLevelLoader::SetStopCheck(std::function<bool()> Check)
{
    StopCheck() = std::move(Check);
}
