// The main menu's home column (logo, navigation, player badge) and its car card, with the car stats.

#include "UI/VQMainMenu.h"

#include "Engine/EngineLoop.h"
#include "Engine/World.h"
#include "Physics/VQVehicleDef.h"
#include "Physics/VQVehicleDefLoader.h"
#include "UI/VQStyle.h"
#include "VQGameInstance.h"
#include "VQMenuPlayerController.h"
#include "VQUpdater.h"
#include "VQUserSettings.h"
#include "Widgets/Images/SImage.h"
#include "Widgets/Layout/SBorder.h"
#include "Widgets/Layout/SBox.h"
#include "Widgets/Layout/SSpacer.h"
#include "Widgets/SPanel.h"
#include "Widgets/Text/STextBlock.h"

#include <algorithm>
#include <cmath>
#include <map>

#define LOCTEXT_NAMESPACE "VQMenu"

namespace
{
// Ids compare without regard to letter case (and without making lower-case copies).
struct FIdLess
{
    using is_transparent = void;
    // Two ids that differ only in case are each not less than the other, so the map holds them as
    // one key. This must stay in step with the case rule of FindVehicle. is_transparent lets the
    // map be searched with a string view, without building an FString for each lookup.
    bool operator()(FStringView A, FStringView B) const
    {
        return std::lexicographical_compare(
            A.begin(), A.end(), B.begin(), B.end(),
            [](char X, char Y) { return FStringUtil::ToLowerAscii(X) < FStringUtil::ToLowerAscii(Y); });
    }
};

// The vehicle table's entry for an id (any letter case), or null.
const FVQVehicleInfo* FindVehicle(FStringView Id)
{
    // A plain scan in table order; the first match wins. Callers have to handle null, since the
    // selected id need not be in the table.
    for (const FVQVehicleInfo& Vehicle : UVQGameInstance::GetVehicles())
    {
        if (FStringUtil::EqualsIgnoreCase(Vehicle.Id, Id))
        {
            return &Vehicle;
        }
    }
    return nullptr;
}

// A line one unit high; the box fixes the height and the image fills the width it is given.
TSharedRef<SWidget> Divider()
{
    return SNew(SBox).HeightOverride(1.f)[SNew(SImage).Image(FVQStyle::GetColorBrush(FVQStyle::Hairline))];
}
} // namespace

// Takes the best sample as it stands, without interpolating between points, so a peak lying
// between two samples is not seen. For a best point of 4000 rpm and 300 N·m the product is
// 1,200,000, which gives 125.66 and is returned as 126.
int32 ComputePeakPowerKw(const std::vector<FVQTorquePoint>& Curve)
{
    // Starting at 0 makes an empty curve give 0 and keeps points with negative torque from
    // counting.
    double Peak = 0.0;
    for (const FVQTorquePoint& Point : Curve)
    {
        // The factor is 2π/60, from rpm to radians per second, divided by 1000, from watts to
        // kilowatts. The cast comes first so that the whole product is computed in double.
        Peak = std::max(Peak, static_cast<double>(Point.rpm) * Point.torque * 0.00010471977);
    }
    return static_cast<int32>(std::floor(Peak + 0.5));
}

// The car card's bound texts call this every frame, so all calls after the first for an id must
// end at the cache lookup. That is also why a failed load is stored: otherwise the file would be
// tried again each frame. The map has no lock, so calls have to come from one thread.
const FVQCarStats& GetCarStats(FStringView VehicleId)
{
    // A map's nodes stay where they are as it grows, so returned references stay valid.
    static std::map<FString, FVQCarStats, FIdLess> Cache;
    // The search takes the view as it is, so a hit allocates nothing.
    if (auto It = Cache.find(VehicleId); It != Cache.end())
    {
        return It->second;
    }
    // An owned copy, because the view's characters belong to the caller while the map's key has to
    // last for the run.
    const FString Key(VehicleId);
    FVQCarStats Stats;
    // The table's own spelling names the file, so an id typed in other letters still finds it.
    const FVQVehicleInfo* Entry = FindVehicle(VehicleId);
    FString Error;
    // An id that is not in the table is still tried under its own spelling. If no definition comes
    // back, Stats keeps its zeros and empty credits and is cached like that.
    if (const std::shared_ptr<FVQVehicleDef> Def = LoadVehicleDefinition(Entry ? Entry->Id : Key, Error))
    {
        Stats.NodeCount = static_cast<int32>(Def->nodes.size());
        Stats.BeamCount = static_cast<int32>(Def->beams.size());
        double Mass = 0.0;
        for (const FVQNodeDef& Node : Def->nodes)
        {
            Mass += Node.mass;
        }
        // The sum is rounded once, at the end. Three nodes of 0.5 kg make 1.5 and show as 2;
        // rounding each node would have made 3.
        Stats.MassKg = static_cast<int32>(std::floor(Mass + 0.5));
        Stats.PowerKw = ComputePeakPowerKw(Def->drivetrain.engine.torqueCurve);
        Stats.Credits = FText::FromString(Def->credits);
    }
    // Stored under the spelling of the first request, which the case-blind ordering also finds for
    // other spellings. The reference returned is to the map's own entry, not to the local Stats.
    return Cache.emplace(Key, std::move(Stats)).first->second;
}

// Bound to the car card, so it runs each frame; Cached keeps it from formatting the same line
// again.
FText SVQMainMenu::GetHomeMapLine() const
{
    const std::vector<FVQMapInfo>& Maps = UVQGameInstance::GetMaps();
    // Guards the index below. With an empty map table SelectedMap is still 0, and the line is left
    // blank.
    if (SelectedMap < 0 || SelectedMap >= static_cast<int32>(Maps.size()))
    {
        return FText();
    }
    // KeyScratch is one buffer shared by the bound texts, kept as a member so that its memory is
    // reused from frame to frame. Each user fills it right before its Cached call, and nothing may
    // overwrite it between the two, as some of the Make functions read it again.
    KeyScratch = Maps[SelectedMap].Id;
    // The lambda runs inside this call, and only when the map id has changed, so capturing by
    // reference is sound.
    return Cached(MapLineCache, KeyScratch,
                  [&]
                  { return FText::Format(LOCTEXT("HomeMap", "Karte: {0}"), Maps[SelectedMap].DisplayName); });
}

// The letter in the round badge: the first code point of the player name, in upper case, rebuilt
// only when that code point changes. Changes further along in the name leave the cache as it is.
FText SVQMainMenu::GetPlayerInitial() const
{
    const UVQUserSettings* Settings = UVQUserSettings::Get();
    // Also makes sure that the name has at least one byte for the code below. The question mark
    // bypasses the cache.
    if (!Settings || Settings->PlayerName.empty())
    {
        return FText::AsCultureInvariant("?");
    }
    // The first character is a whole code point, however many bytes it takes.
    const FString& Name = Settings->PlayerName;
    // In UTF-8, bytes of the form 10xxxxxx continue a character. For "Ö", stored as C3 96, the
    // second byte masks to 0x80 and the length becomes 2; for "Max" the "a" (0x61) masks to 0x40
    // and the length stays 1. Cutting at one byte would leave half a character for names like the
    // first.
    size_t Length = 1;
    while (Length < Name.size() && (static_cast<unsigned char>(Name[Length]) & 0xC0) == 0x80)
    {
        ++Length;
    }
    KeyScratch.assign(Name, 0, Length);
    return Cached(InitialCache, KeyScratch, [&] { return ToUpperText(FText::FromString(KeyScratch)); });
}

FText SVQMainMenu::GetVersionText() const
{
    // Formatted on the first call and kept for the rest of the run, for every menu built later.
    static const FText Version = FText::Format(LOCTEXT("Version", "Version {0}"), GetProjectVersion());
    return Version;
}

// One figure of the car card: the large value with its small unit to the right and the label
// underneath. Value is an attribute and may be bound to change; unit and label are fixed when
// built. A figure without a unit passes an empty text.
TSharedRef<SWidget> SVQMainMenu::MakeStat(TAttribute<FText> Value, const FText& Unit, const FText& Label)
{
    return SNew(SVerticalBox) +
           SVerticalBox::Slot()
               .AutoHeight()[SNew(SHorizontalBox) +
                             SHorizontalBox::Slot().AutoWidth()[SNew(STextBlock)
                                                                    .Text(std::move(Value))
                                                                    .Font(FVQStyle::CondensedFont(32.f, 2))
                                                                    .ColorAndOpacity(FVQStyle::TextPrimary)] +
                             SHorizontalBox::Slot()
                                 .AutoWidth()
                                 .VAlign(VAlign_Bottom)
                                 .Padding(FMargin(4.f, 0.f, 0.f,
                                                  5.f))[SNew(STextBlock)
                                                            .Text(Unit)
                                                            .Font(FVQStyle::Font(13.f, 1))
                                                            .ColorAndOpacity(FVQStyle::TextMuted)]] +
           SVerticalBox::Slot().AutoHeight()[SNew(STextBlock)
                                                 .Text(Label)
                                                 .Font(FVQStyle::LabelFont(10.f))
                                                 .ColorAndOpacity(FVQStyle::TextMuted)];
}

// A column of fixed width. The spacer between the buttons and the player badge takes all height
// left over, which holds the badge at the bottom at any window size.
TSharedRef<SWidget> SVQMainMenu::BuildHomePage()
{
    // Makes a button for one page. The highlight is bound to CurrentPage rather than set on click,
    // so it also follows changes made elsewhere, such as Escape leading home. Clicking the
    // highlighted button goes through SetPage too and so closes its page.
    const auto Nav =
        [this](const char* Number, const FText& Label, const FText& Description, int32 Page, FName Tag)
    {
        return SNew(SVQNavButton)
            .Tag(Tag)
            .Number(Number)
            .Label(Label)
            .Description(Description)
            .IsSelected(TAttribute<bool>::Create([this, Page] { return CurrentPage == Page; }))
            .OnClicked([this, Page] { return SetPage(Page); });
    };
    // The quit button needs only the controller, so its handler holds that weakly instead of
    // capturing the menu.
    const TWeakObjectPtr<AVQMenuPlayerController> WeakOwner = Owner;
    return SNew(SBox).WidthOverride(440.f).Padding(FMargin(
        48.f, 58.f, 22.f,
        40.f))[SNew(SVerticalBox) +
               SVerticalBox::Slot().AutoHeight().Padding(FMargin(
                   18.f, 0.f, 0.f,
                   0.f))[SNew(STextBlock)
                             .Text(LOCTEXT("Logo", "BLECHBALLETT"))
                             .Font(FVQStyle::WithLetterSpacing(FVQStyle::CondensedFont(40.f, 2), 60))
                             .ColorAndOpacity(FLinearColor::White)] +
               SVerticalBox::Slot().AutoHeight().Padding(FMargin(
                   20.f, 2.f, 0.f,
                   48.f))[SNew(SHorizontalBox) +
                          SHorizontalBox::Slot().AutoWidth().VAlign(
                              VAlign_Center)[SNew(SBox).WidthOverride(26.f).HeightOverride(
                              3.f)[SNew(SImage).Image(FVQStyle::GetRoundedBrush(FVQStyle::Accent, 1.5f))]] +
                          SHorizontalBox::Slot()
                              .AutoWidth()
                              .VAlign(VAlign_Center)
                              .Padding(FMargin(10.f, 0.f, 0.f,
                                               0.f))[SNew(STextBlock)
                                                         .Text(LOCTEXT("Slogan", "SOFT-BODY CRASH SIMULATOR"))
                                                         .Font(FVQStyle::LabelFont(11.f))
                                                         .ColorAndOpacity(FVQStyle::Accent)]] +
               SVerticalBox::Slot().AutoHeight().Padding(FMargin(0.f, 3.f, 0.f, 3.f))[Nav(
                   "01", LOCTEXT("Play", "SPIELEN"), LOCTEXT("PlaySub", "Freies Fahren & Crashtests"), Play,
                   "NavPlay")] +
               SVerticalBox::Slot().AutoHeight().Padding(FMargin(0.f, 3.f, 0.f, 3.f))[Nav(
                   "02", LOCTEXT("Online", "ONLINE"),
                   LOCTEXT("OnlineSub", "Freunde, LAN oder eigener Server"), Online, "NavOnline")] +
               SVerticalBox::Slot().AutoHeight().Padding(FMargin(
                   0.f, 3.f, 0.f, 3.f))[Nav("03", LOCTEXT("Settings", "EINSTELLUNGEN"),
                                            LOCTEXT("SettingsSub", "Grafik, Kamera, Audio, Lenkrad & Pedale"),
                                            Settings, "NavSettings")] +
               SVerticalBox::Slot().AutoHeight().Padding(
                   FMargin(0.f, 3.f, 0.f, 3.f))[SNew(SVQNavButton)
                                                    .Tag("NavQuit")
                                                    .Number("04")
                                                    .Label(LOCTEXT("Quit", "BEENDEN"))
                                                    .OnClicked(
                                                        [WeakOwner]
                                                        {
                                                            // The console command "quit": the engine ends
                                                            // after this frame.
                                                            const AVQMenuPlayerController* Controller =
                                                                WeakOwner.Get();
                                                            const UWorld* World =
                                                                Controller ? Controller->GetWorld() : nullptr;
                                                            const UGameInstance* GameInstance =
                                                                World ? World->GetGameInstance() : nullptr;
                                                            // Each link from controller to engine loop may be
                                                            // null, and then the click does nothing. The exit is
                                                            // only requested here, so this handler and the rest
                                                            // of the frame still run to their end.
                                                            if (FEngineLoop* Loop =
                                                                    GameInstance
                                                                        ? GameInstance->GetEngineLoop()
                                                                        : nullptr)
                                                            {
                                                                Loop->RequestExit();
                                                            }
                                                            return FReply::Handled();
                                                        })] +
               SVerticalBox::Slot().FillHeight(1.f)[SNew(SSpacer)] +
               SVerticalBox::Slot().AutoHeight().Padding(FMargin(18.f, 0.f, 0.f, 0.f))
                   [SNew(SHorizontalBox) +
                    SHorizontalBox::Slot().AutoWidth().VAlign(
                        VAlign_Center)[SNew(SBox).WidthOverride(40.f).HeightOverride(
                        40.f)[SNew(SBorder)
                                  .BorderImage(FVQStyle::GetRoundedOutlineBrush(
                                      FVQStyle::ScaleAlpha(FVQStyle::Accent, 0.16f), 20.f,
                                      FVQStyle::ScaleAlpha(FVQStyle::Accent, 0.6f), 1.f))
                                  .HAlign(HAlign_Center)
                                  .VAlign(VAlign_Center)
                                  .Padding(0.f)[SNew(STextBlock)
                                                    .Text(TAttribute<FText>::Create(
                                                        [this] { return GetPlayerInitial(); }))
                                                    .Font(FVQStyle::CondensedFont(20.f, 2))
                                                    .ColorAndOpacity(FVQStyle::Accent)]]] +
                    SHorizontalBox::Slot()
                        .AutoWidth()
                        .VAlign(VAlign_Center)
                        .Padding(FMargin(12.f, 0.f, 0.f, 0.f))
                            [SNew(SVerticalBox) +
                             SVerticalBox::Slot().AutoHeight()[SNew(STextBlock)
                                                                   .Text(TAttribute<FText>::Create(
                                                                       [this]
                                                                       {
                                                                           // Read anew each time the text is asked for, so a
                                                                           // name changed on the settings page shows up here
                                                                           // without any notification.
                                                                           const UVQUserSettings* Settings =
                                                                               UVQUserSettings::Get();
                                                                           KeyScratch =
                                                                               Settings ? Settings->PlayerName
                                                                                        : FString();
                                                                           // An empty name equals the cache's initial key.
                                                                           // Cached then sees that key and text are both empty
                                                                           // and calls the function again each time, which
                                                                           // yields an empty text once more. A non-empty name
                                                                           // is turned into a text only when it changes.
                                                                           return Cached(
                                                                               NameCache, KeyScratch,
                                                                               [&] {
                                                                                   return FText::FromString(
                                                                                       KeyScratch);
                                                                               });
                                                                       }))
                                                                   .Font(FVQStyle::Font(15.f, 2))
                                                                   .ColorAndOpacity(FVQStyle::TextPrimary)] +
                             SVerticalBox::Slot().AutoHeight()[SNew(STextBlock)
                                                                   .Text(GetVersionText())
                                                                   .Font(FVQStyle::Font(12.f, 0))
                                                                   .ColorAndOpacity(FVQStyle::TextMuted)]]]];
}

// Shows the selected car with its figures, map line, credits and two buttons. The card keeps no
// copy of the selection: each bound text asks for the selected vehicle id itself, so choosing
// another car on the play page needs no call to this card. "Auswählen" opens that page, and
// "Losfahren" starts with the present choices.
TSharedRef<SWidget> SVQMainMenu::BuildCarCard()
{
    // Every figure follows the selected car (and its stats) each frame.
    const auto Figure = [this](int32 (*Pick)(const FVQCarStats&), int32 Slot)
    {
        // Pick is a plain function pointer, so only lambdas without captures fit. Slot indexes
        // StatCache and must lie in 0 to 3, with a different one for each figure: two figures
        // sharing a slot would keep replacing each other's key and build their texts again every
        // frame.
        return TAttribute<FText>::Create(
            [this, Pick, Slot]
            {
                // Each of the figures asks for the whole set of stats; after the first load that
                // is a map lookup.
                const int32 Value = Pick(GetCarStats(UVQGameInstance::GetSelectedVehicleId()));
                // The key is the value's raw four bytes, which avoids formatting the number just
                // to compare it. A value of 0 gives four zero bytes, not an empty string, so it
                // differs from the cache's initial key and the "0" is built on the first call.
                KeyScratch.assign(reinterpret_cast<const char*>(&Value), sizeof(Value));
                return Cached(StatCache[Slot], KeyScratch, [Value] { return FText::AsNumber(Value); });
            });
    };
    // The outer box places the card at the bottom right of the page area; the inner one fixes its
    // width, at which the description and the credits wrap.
    return SNew(SBox)
        .HAlign(HAlign_Right)
        .VAlign(VAlign_Bottom)[SNew(SBox).WidthOverride(620.f)[FVQStyle::MakeGlassPanel(
            SNew(SVerticalBox) +
                SVerticalBox::Slot().AutoHeight()[SNew(STextBlock)
                                                      .Text(LOCTEXT("YourCar", "DEIN FAHRZEUG"))
                                                      .Font(FVQStyle::LabelFont(11.f))
                                                      .ColorAndOpacity(FVQStyle::Accent)] +
                SVerticalBox::Slot().AutoHeight().Padding(FMargin(0.f, 2.f, 0.f, 0.f))
                    [SNew(STextBlock)
                         .Tag("CarName")
                         .Text(TAttribute<FText>::Create(
                             [this]
                             {
                                 // The id alone is the key, so the table is searched for the name
                                 // only after the selection has changed.
                                 KeyScratch = UVQGameInstance::GetSelectedVehicleId();
                                 return Cached(CarNameCache, KeyScratch,
                                               [&]
                                               {
                                                   // An id missing from the table is shown as it stands
                                                   // instead of leaving the heading blank. KeyScratch
                                                   // still holds that id here, because Cached runs this
                                                   // function before anything else can refill the
                                                   // buffer.
                                                   const FVQVehicleInfo* Vehicle = FindVehicle(KeyScratch);
                                                   return Vehicle ? ToUpperText(Vehicle->DisplayName)
                                                                  : FText::FromString(KeyScratch);
                                               });
                             }))
                         .Font(FVQStyle::WithLetterSpacing(FVQStyle::CondensedFont(48.f, 2), 20))
                         .ColorAndOpacity(FVQStyle::TextPrimary)] +
                SVerticalBox::Slot().AutoHeight().Padding(
                    FMargin(0.f, 0.f, 0.f, 18.f))[SNew(STextBlock)
                                                      .Text(TAttribute<FText>::Create(
                                                          []
                                                          {
                                                              // Not put through Cached, since no text is made
                                                              // here: the table's own description is handed on, or
                                                              // an empty one for an unknown id. The cost is one
                                                              // scan of the vehicle table each time the text is
                                                              // asked for.
                                                              const FVQVehicleInfo* Vehicle = FindVehicle(
                                                                  UVQGameInstance::GetSelectedVehicleId());
                                                              return Vehicle ? Vehicle->Description : FText();
                                                          }))
                                                      .Font(FVQStyle::Font(14.f, 0))
                                                      .ColorAndOpacity(FVQStyle::TextMuted)
                                                      .AutoWrapText(true)] +
                SVerticalBox::Slot().AutoHeight()[Divider()] +
                SVerticalBox::Slot().AutoHeight().Padding(FMargin(0.f, 16.f, 0.f, 16.f))
                    [SNew(SHorizontalBox) +
                     SHorizontalBox::Slot().FillWidth(
                         1.f)[MakeStat(Figure([](const FVQCarStats& S) { return S.PowerKw; }, 0),
                                       LOCTEXT("kW", "kW"), LOCTEXT("Power", "LEISTUNG"))] +
                     SHorizontalBox::Slot().FillWidth(
                         1.f)[MakeStat(Figure([](const FVQCarStats& S) { return S.MassKg; }, 1),
                                       LOCTEXT("kg", "kg"), LOCTEXT("Mass", "GEWICHT"))] +
                     SHorizontalBox::Slot().FillWidth(
                         1.f)[MakeStat(Figure([](const FVQCarStats& S) { return S.NodeCount; }, 2), FText(),
                                       LOCTEXT("Nodes", "NODES"))] +
                     SHorizontalBox::Slot().FillWidth(
                         1.f)[MakeStat(Figure([](const FVQCarStats& S) { return S.BeamCount; }, 3), FText(),
                                       LOCTEXT("Beams", "BEAMS"))]] +
                SVerticalBox::Slot().AutoHeight()[Divider()] +
                SVerticalBox::Slot().AutoHeight().Padding(FMargin(0.f, 18.f, 0.f, 0.f))
                    [SNew(SHorizontalBox) +
                     SHorizontalBox::Slot().FillWidth(1.f).VAlign(VAlign_Center)
                         [SNew(STextBlock)
                              .Text(TAttribute<FText>::Create([this] { return GetHomeMapLine(); }))
                              .Font(FVQStyle::Font(13.f, 0))
                              .ColorAndOpacity(FVQStyle::TextMuted)] +
                     SHorizontalBox::Slot().AutoWidth().Padding(
                         FMargin(0.f, 0.f, 10.f, 0.f))[SNew(SVQButton)
                                                           .Tag("ChooseCar")
                                                           .Variant(1)
                                                           .Text(LOCTEXT("Choose", "Auswählen"))
                                                           .Padding(FMargin(20.f, 11.f, 20.f, 11.f))
                                                           .OnClicked([this] { return SetPage(Play); })] +
                     SHorizontalBox::Slot().AutoWidth()[SNew(SVQButton)
                                                            .Tag("QuickDrive")
                                                            .Variant(0)
                                                            .Text(LOCTEXT("QuickDrive", "Losfahren"))
                                                            .Padding(FMargin(24.f, 11.f, 24.f, 11.f))
                                                            .OnClicked([this] { return StartDrive(); })]] +
                SVerticalBox::Slot().AutoHeight().Padding(FMargin(0.f, 14.f, 0.f, 0.f))
                    [SNew(STextBlock)
                         .Text(TAttribute<FText>::Create(
                             [] { return GetCarStats(UVQGameInstance::GetSelectedVehicleId()).Credits; }))
                         .Font(FVQStyle::Font(10.5f, 0))
                         .ColorAndOpacity(FLinearColor(1.f, 1.f, 1.f, 0.36f))
                         .AutoWrapText(true)],
            FMargin(32.f, 26.f, 32.f, 26.f), 16.f, 0.74f, 14.f)]];
}

#undef LOCTEXT_NAMESPACE
