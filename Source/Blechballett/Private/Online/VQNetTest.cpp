// The command-line network test: "VQJoin=" joins a server by itself 2 s after the start, and
// "VQNetTest=" turns the joined session into a timed test that may dent the own car, takes a
// screenshot near its end and then quits the game.

#include "Engine/EngineLoop.h"
#include "Misc/Parse.h"
#include "Physics/VQSoftBody.h"
#include "Tests/VQTestMode.h"
#include "UObject/Casts.h"
#include "VQGameInstance.h"
#include "VQNetSubsystem.h"
#include "VQUserSettings.h"
#include "VQVehicle.h"
#include "Kismet/GameplayStatics.h"

#include <cmath>

DEFINE_LOG_CATEGORY_STATIC(LogVQNet, Log);

namespace
{
constexpr float AutoJoinDelaySeconds = 2.f;
constexpr float TestDamageSeconds = 4.f;
constexpr float ShotBeforeEndSeconds = 1.5f;
constexpr int32 DamagedBeamStride = 7;
constexpr int32 MaxDamagedBeams = 250;

} // namespace

FString UVQNetSubsystem::GetNetTestShotName(FStringView PlayerName)
{
    // Letters, digits, '-' and '_' stay, every other byte becomes '_': the name can never leave the
    // test folder ("../") or name another file.
    FString Name = "net_";
    for (const char C : PlayerName)
    {
        const bool bKeep = (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') ||
                           C == '-' || C == '_';
        Name.push_back(bKeep ? C : '_');
    }
    return Name + ".png";
}

void UVQNetSubsystem::LogNetTestSummary() const
{
    // What this game saw of the others, for whoever runs several games against one server.
    for (const auto& [Id, Record] : RemoteCars)
    {
        const AVQVehicle* Car = Record.Actor.Get();
        const FVQSoftBody* Body = Car ? Car->SoftBody.get() : nullptr;
        if (!Body)
        {
            UE_LOG(LogVQNet, Display, "Net test: player {} has no car", Id);
            continue;
        }
        const double Moved =
            (Body->GetBodyTransform().GetLocation() - Car->SpawnTransform.GetLocation()).Size() * 0.01;
        int32 Dented = 0;
        for (int32 Beam = 0; Beam < Body->NumBeams(); ++Beam)
        {
            Dented += std::fabs(Body->RestLength[Beam] - 0.97f * Body->InitialLength[Beam]) <
                              1e-4f * Body->InitialLength[Beam]
                          ? 1
                          : 0;
        }
        UE_LOG(LogVQNet, Display, "Net test: player {} moved {:.1f} m, {} beams dented by 3 %", Id, Moved,
               Dented);
    }
}

void UVQNetSubsystem::TickNetTest(float DeltaTime)
{
    if (AutoJoinAddress.empty())
    {
        return;
    }
    AutoJoinTimer += DeltaTime;
    if (!bAutoJoinStarted && ConnectionState == EVQConnectionState::None &&
        AutoJoinTimer > AutoJoinDelaySeconds)
    {
        bAutoJoinStarted = true;
        FString JoinPassword;
        FParse::Value(FCommandLine::Get(), "VQJoinPassword=", JoinPassword);
        if (auto* GameInstance = Cast<UVQGameInstance>(GetGameInstance()))
        {
            GameInstance->JoinServer(AutoJoinAddress, JoinPassword);
        }
        return;
    }
    if (ConnectionState != EVQConnectionState::InGame || NetTestSeconds <= 0.f)
    {
        return;
    }
    NetTestTimer += DeltaTime;
    AVQVehicle* Car = GetLocalVehicle();
    FVQSoftBody* Body = Car ? Car->SoftBody.get() : nullptr;
    if (!bNetTestDamageDone && NetTestTimer > TestDamageSeconds && Body &&
        FParse::Param(FCommandLine::Get(), "VQNetTestDamage"))
    {
        bNetTestDamageDone = true;
        for (int32 K = 0; DamagedBeamStride * K < Body->NumBeams() && K < MaxDamagedBeams; ++K)
        {
            Body->RestLength[DamagedBeamStride * K] *= 0.97f;
            Body->bBeamDeformed[DamagedBeamStride * K] = 1;
        }
    }
    if (!bNetTestShotDone && NetTestTimer > NetTestSeconds - ShotBeforeEndSeconds)
    {
        bNetTestShotDone = true;
        LogNetTestSummary();
        const UVQUserSettings* Settings = UVQUserSettings::Get();
        TakeGameShot(GetGameInstance(),
                     GetNetTestShotName(Settings ? Settings->PlayerName : FString("client")));
    }
    if (NetTestTimer > NetTestSeconds)
    {
        NetTestSeconds = 0.f;
        UKismetSystemLibrary::QuitGame(GetGameInstance());
    }
}
