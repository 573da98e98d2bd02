/*
 * Static helpers that start from a context object and work towards the game instance, world,
 * player controllers or game mode, giving null when a link in that chain is missing. Opening a
 * level and quitting are not carried out here: both go through the game instance to the engine
 * loop, which is handed a request. The two option functions share one parser that walks a
 * '?'-separated string and stops at the first match, so the leftmost of duplicate keys wins.
 */
#include "Kismet/GameplayStatics.h"

#include "Engine/EngineLoop.h"
#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "GameFramework/GameModeBase.h"
#include "GameFramework/PlayerController.h"
#include "Misc/StringUtil.h"

namespace
{
// Calls Visit(Key, Value) for every "key=value" (or bare "key") between '?' separators.
template <typename FVisit> bool ForEachOption(FStringView Options, FVisit&& Visit)
{
    for (const FString& Piece : FStringUtil::Split(Options, "?"))
    {
        // Splits at the first '=' only, so "a=b=c" gives key "a" and value "b=c". With no '=' this
        // is npos, and the substr below then takes the whole piece as the key.
        const size_t Equals = Piece.find('=');
        const FStringView Key = FStringUtil::TrimStartAndEnd(FStringView(Piece).substr(0, Equals));
        // Unlike the key, the value keeps its surrounding spaces. Both views point into Piece, so
        // a visitor must copy what it wants to keep.
        const FStringView Value =
            Equals == FString::npos ? FStringView() : FStringView(Piece).substr(Equals + 1);
        if (Visit(Key, Value))
        {
            return true;
        }
    }
    return false;
}
} // namespace

UGameInstance* UGameplayStatics::GetGameInstance(const UObject* WorldContextObject)
{
    if (!WorldContextObject)
    {
        return nullptr;
    }
    // A game instance may be its own context, and is returned without going through a world.
    if (const UGameInstance* GameInstance = Cast<UGameInstance>(WorldContextObject))
    {
        return const_cast<UGameInstance*>(GameInstance);
    }
    const UWorld* World = WorldContextObject->GetWorld();
    return World ? World->GetGameInstance() : nullptr;
}

void UGameplayStatics::OpenLevel(const UObject* WorldContextObject, FStringView LevelName, bool bAbsolute,
                                 FStringView Options)
{
    const UGameInstance* GameInstance = GetGameInstance(WorldContextObject);
    // With no game instance or loop the request is dropped silently.
    if (FEngineLoop* Loop = GameInstance ? GameInstance->GetEngineLoop() : nullptr)
    {
        Loop->RequestTravel(LevelName, Options);
    }
}

APlayerController* UGameplayStatics::GetPlayerController(const UObject* WorldContextObject, int32 PlayerIndex)
{
    const UWorld* World = WorldContextObject ? WorldContextObject->GetWorld() : nullptr;
    if (!World || PlayerIndex < 0)
    {
        return nullptr;
    }
    int32 Index = 0;
    for (TActorIterator<APlayerController> It(World); It; ++It)
    {
        // Counts controllers in iteration order and compares before incrementing, so index 1
        // passes over the first and returns the second.
        if (Index++ == PlayerIndex)
        {
            return *It;
        }
    }
    return nullptr;
}

AGameModeBase* UGameplayStatics::GetGameMode(const UObject* WorldContextObject)
{
    const UWorld* World = WorldContextObject ? WorldContextObject->GetWorld() : nullptr;
    return World ? World->GetAuthGameMode() : nullptr;
}

// A missing key and a bare key both give an empty string; HasOption tells them apart. For
// "listen?Name=Bob", "listen" parses as empty but HasOption finds it.
FString UGameplayStatics::ParseOption(FStringView Options, FStringView Key)
{
    FString Result;
    ForEachOption(Options,
                  [&](FStringView OptionKey, FStringView Value)
                  {
                      if (!FStringUtil::EqualsIgnoreCase(OptionKey, Key))
                      {
                          return false;
                      }
                      Result = FString(Value);
                      return true;
                  });
    return Result;
}

bool UGameplayStatics::HasOption(FStringView Options, FStringView Key)
{
    return ForEachOption(Options, [&](FStringView OptionKey, FStringView)
                         { return FStringUtil::EqualsIgnoreCase(OptionKey, Key); });
}

void UKismetSystemLibrary::QuitGame(const UObject* WorldContextObject)
{
    const UGameInstance* GameInstance = UGameplayStatics::GetGameInstance(WorldContextObject);
    if (FEngineLoop* Loop = GameInstance ? GameInstance->GetEngineLoop() : nullptr)
    {
        Loop->RequestExit();
    }
}
