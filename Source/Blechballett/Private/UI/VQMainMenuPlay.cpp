// The main menu's play page: map cards, spawn chips, car cards, paint swatches, the selection line
// and the start.

#include "UI/VQMainMenu.h"

#include "UI/VQStyle.h"
#include "VQGameInstance.h"
#include "VQUserSettings.h"
#include "Widgets/Images/SImage.h"
#include "Widgets/Layout/SBox.h"
#include "Widgets/Layout/SScrollBox.h"
#include "Widgets/SPanel.h"
#include "Widgets/Text/STextBlock.h"

#include <cmath>

// Builds the page where the player picks a map, spawn point, car and paint, and starts a drive
// from those choices. Map and spawn live as indices in the menu widget, while car and paint are
// written to the user settings and saved on each click. The page is built once, and its cards,
// chips, swatches and texts are bound to lambdas that read the current choice, so a click handler
// only changes state and does not touch other widgets. Starting passes on just the map id and the
// spawn tag.
#define LOCTEXT_NAMESPACE "VQMenu"

// The position in this table identifies a paint while the program runs: FindPaint returns it,
// ChoosePaint takes it and the swatch tags are built from it. The settings store the colour
// instead, so reordering entries keeps a player's saved paint, but changing a channel by 0.01 or
// more turns a saved copy of the old colour into a custom one.
const std::vector<FVQPaint>& GetPaints()
{
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference and index into it freely.
    static const std::vector<FVQPaint> Paints = {
        {FLinearColor(0.42f, 0.02f, 0.015f, 1.f), LOCTEXT("PRed", "Feuerrot")},
        {FLinearColor(0.02f, 0.06f, 0.32f, 1.f), LOCTEXT("PBlue", "Tiefblau")},
        {FLinearColor(0.9f, 0.9f, 0.88f, 1.f), LOCTEXT("PWhite", "Polarweiß")},
        {FLinearColor(0.01f, 0.01f, 0.012f, 1.f), LOCTEXT("PBlack", "Tiefschwarz")},
        {FLinearColor(0.45f, 0.46f, 0.48f, 1.f), LOCTEXT("PSilver", "Silbermetallic")},
        {FLinearColor(0.75f, 0.42f, 0.02f, 1.f), LOCTEXT("POrange", "Orange")},
        {FLinearColor(0.03f, 0.2f, 0.06f, 1.f), LOCTEXT("PGreen", "Racinggrün")},
        {FLinearColor(0.85f, 0.65f, 0.f, 1.f), LOCTEXT("PYellow", "Signalgelb")},
        {FLinearColor(0.06f, 0.065f, 0.072f, 1.f), LOCTEXT("PGrey", "Anthrazit")},
        {FLinearColor(0.15f, 0.008f, 0.02f, 1.f), LOCTEXT("PBordeaux", "Bordeaux")},
        {FLinearColor(0.f, 0.12f, 0.14f, 1.f), LOCTEXT("PPetrol", "Petrol")},
        {FLinearColor(0.18f, 0.42f, 0.8f, 1.f), LOCTEXT("PSky", "Himmelblau")},
    };
    return Paints;
}

// Turns a stored colour back into a table index, or -1 when no entry is close enough. Entries are
// tried in order and the first match wins, so two paints must differ by at least 0.01 in some
// channel, or the later one could not be found.
int32 FindPaint(const FLinearColor& Color)
{
    const std::vector<FVQPaint>& Paints = GetPaints();
    for (int32 I = 0; I < static_cast<int32>(Paints.size()); ++I)
    {
        const FLinearColor& P = Paints[I].Color;
        // All four channels must be closer than 0.01, which absorbs small rounding in a stored
        // value. Against the first entry's red of 0.42, a stored 0.425 matches (off by 0.005) but
        // 0.44 does not (off by 0.02).
        if (std::abs(P.R - Color.R) < 0.01f && std::abs(P.G - Color.G) < 0.01f &&
            std::abs(P.B - Color.B) < 0.01f && std::abs(P.A - Color.A) < 0.01f)
        {
            return I;
        }
    }
    return -1;
}

namespace
{
// Derives the index from the saved colour on every call instead of remembering it, so the swatches
// and the paint name cannot disagree. -1 covers both missing settings and a colour outside the
// table, and callers must check for it before indexing.
int32 SavedPaint()
{
    const UVQUserSettings* Settings = UVQUserSettings::Get();
    return Settings ? FindPaint(Settings->PaintColor) : -1;
}

TSharedRef<SWidget> Divider()
{
    // The image has no height of its own that matters here; the box forces it to one unit, and the
    // width comes from the slot it is put in.
    return SNew(SBox).HeightOverride(1.f)[SNew(SImage).Image(FVQStyle::GetColorBrush(FVQStyle::Hairline))];
}

// The content of a map or car card: the picture over its name and description.
TSharedRef<SWidget> CardContent(const FString& Picture, const FText& Name, const FText& Description,
                                std::shared_ptr<float> HoverValue, float PictureHeight,
                                const FMargin& TextPadding, float NameSize,
                                TAttribute<FLinearColor> NameColor, float DescriptionTop,
                                float DescriptionMinHeight, float DescriptionSize)
{
    // HoverValue is shared with the card around this content: the caller hands the same pointer to
    // both, and the picture reads it as its zoom each time the attribute is evaluated. The lambda
    // holds its own shared_ptr, so the float lives as long as the picture can ask for it. The
    // minimum description height keeps short texts from making a card's text block smaller, while
    // a longer text wraps and may still grow beyond it.
    return SNew(SVerticalBox) +
           SVerticalBox::Slot().AutoHeight()[SNew(SBox).HeightOverride(
               PictureHeight)[SNew(SVQPicture)
                                  .Path(FVQStyle::ContentFile(Picture))
                                  .bUseCornerRadii(true)
                                  .CornerRadii(FVector4f(12.f, 12.f, 0.f, 0.f))
                                  .Placeholder(ToUpperText(Name))
                                  .Zoom(TAttribute<float>::Create([HoverValue] { return *HoverValue; }))]] +
           SVerticalBox::Slot().AutoHeight().Padding(
               TextPadding)[SNew(SVerticalBox) +
                            SVerticalBox::Slot().AutoHeight()[SNew(STextBlock)
                                                                  .Text(Name)
                                                                  .Font(FVQStyle::CondensedFont(NameSize, 2))
                                                                  .ColorAndOpacity(std::move(NameColor))] +
                            SVerticalBox::Slot().AutoHeight().Padding(
                                FMargin(0.f, DescriptionTop, 0.f, 0.f))[SNew(SBox).MinDesiredHeight(
                                DescriptionMinHeight)[SNew(STextBlock)
                                                          .Text(Description)
                                                          .Font(FVQStyle::Font(DescriptionSize, 0))
                                                          .ColorAndOpacity(FVQStyle::TextMuted)
                                                          .AutoWrapText(true)]]];
}
} // namespace

// Supplies the text beside the paint heading. A colour that matches no table entry, or missing
// settings, gives the custom name.
FText SVQMainMenu::GetPaintName() const
{
    const int32 Paint = SavedPaint();
    // Static because the heading is bound to this method and may ask for its text again and again;
    // the custom name is created only once.
    static const FText Custom = LOCTEXT("PCustom", "Eigene Farbe");
    return Paint >= 0 ? GetPaints()[Paint].Name : Custom;
}

// Joins map, spawn and car names into one line for the bottom bar. The bar's text is bound to this
// method, so the text is built through a cache keyed by the three choices.
FText SVQMainMenu::GetSelectionLine() const
{
    const std::vector<FVQMapInfo>& Maps = UVQGameInstance::GetMaps();
    // Must come before the lambda below, which indexes Maps without a check of its own. It also
    // covers an empty map list, where index 0 is already out of range.
    if (SelectedMap < 0 || SelectedMap >= static_cast<int32>(Maps.size()))
    {
        return FText();
    }
    // The key is the car id, a slash and one character each for map and spawn: map 1 with spawn 2
    // ends in "/12". The member string is refilled on each call so that its buffer can be reused,
    // which is why a const method can write to it.
    KeyScratch = UVQGameInstance::GetSelectedVehicleId();
    KeyScratch.push_back('/');
    // The remainder keeps the result within a single char: for indices from 0 up it runs from '0'
    // (48) to 111. Keys are distinct for up to 64 maps and 64 spawns per map.
    KeyScratch.push_back(static_cast<char>('0' + SelectedMap % 64));
    KeyScratch.push_back(static_cast<char>('0' + SelectedSpawn % 64));
    return Cached(
        SelectionCache, KeyScratch,
        [&]
        {
            const FVQMapInfo& Map = Maps[SelectedMap];
            // An index outside this map's spawn list leaves the middle part of the line empty
            // instead of reading past the list.
            const FText Spawn = SelectedSpawn >= 0 && SelectedSpawn < static_cast<int32>(Map.Spawns.size())
                                    ? Map.Spawns[SelectedSpawn].Name
                                    : FText();
            FText Car;
            const FString Id = UVQGameInstance::GetSelectedVehicleId();
            // The car is looked up by id, ignoring case, just as the car cards decide which of
            // them is selected. If no vehicle has the id, Car stays empty and the line ends after
            // the second separator.
            for (const FVQVehicleInfo& Vehicle : UVQGameInstance::GetVehicles())
            {
                if (FStringUtil::EqualsIgnoreCase(Vehicle.Id, Id))
                {
                    Car = Vehicle.DisplayName;
                }
            }
            return FText::Format(LOCTEXT("SelLine", "{0} · {1} · {2}"), Map.DisplayName, Spawn, Car);
        });
}

// A spawn index only has meaning within its own map, so a change of map goes back to the first
// spawn. With spawn 3 chosen on map 0, clicking map 1 gives spawn 0, whereas clicking map 0 again
// keeps spawn 3.
FReply SVQMainMenu::ChooseMap(int32 MapIndex)
{
    if (MapIndex != SelectedMap)
    {
        SelectedMap = MapIndex;
        SelectedSpawn = 0;
    }
    return FReply::Handled();
}

// The index counts within the selected map's spawns. That holds for clicks because the switcher
// shows only the chips of the selected map.
FReply SVQMainMenu::ChooseSpawn(int32 SpawnIndex)
{
    SelectedSpawn = SpawnIndex;
    return FReply::Handled();
}

// Stores the vehicle's id, not its index, so the saved choice does not depend on the order of the
// list. Without settings or with an index out of range nothing changes, but the click still counts
// as handled.
FReply SVQMainMenu::ChooseVehicle(int32 VehicleIndex)
{
    const std::vector<FVQVehicleInfo>& Vehicles = UVQGameInstance::GetVehicles();
    if (UVQUserSettings* Settings = UVQUserSettings::Get();
        Settings && VehicleIndex >= 0 && VehicleIndex < static_cast<int32>(Vehicles.size()))
    {
        Settings->Vehicle = Vehicles[VehicleIndex].Id;
        Settings->SaveSettings();
    }
    return FReply::Handled();
}

// Copies the exact table colour into the settings, so SavedPaint finds the same entry again and
// its swatch shows as selected. An index out of range or missing settings leaves the old paint in
// place.
void SVQMainMenu::ChoosePaint(int32 PaintIndex)
{
    const std::vector<FVQPaint>& Paints = GetPaints();
    if (UVQUserSettings* Settings = UVQUserSettings::Get();
        Settings && PaintIndex >= 0 && PaintIndex < static_cast<int32>(Paints.size()))
    {
        Settings->PaintColor = Paints[PaintIndex].Color;
        Settings->SaveSettings();
    }
}

// Car and paint are not passed on here because their click handlers have already saved them to the
// settings.
FReply SVQMainMenu::StartDrive()
{
    UVQGameInstance* GameInstance = GetGameInstance();
    const std::vector<FVQMapInfo>& Maps = UVQGameInstance::GetMaps();
    // The empty check is also needed by the clamp below: with no maps its upper bound would be -1
    // and the access would be out of range.
    if (!GameInstance || Maps.empty())
    {
        return FReply::Handled();
    }
    // Falls back to the nearest valid map instead of refusing to start: with three maps, index 5
    // becomes 2 and -1 becomes 0.
    const FVQMapInfo& Map = Maps[FMath::Clamp(SelectedMap, 0, static_cast<int32>(Maps.size()) - 1)];
    // The spawn is checked against the clamped map's list, not clamped itself; an unknown one is
    // passed as an empty tag. The views point into the map's own strings, so no copy is made for
    // the call.
    const bool bSpawnKnown = SelectedSpawn >= 0 && SelectedSpawn < static_cast<int32>(Map.Spawns.size());
    GameInstance->StartSingleplayer(Map.Id,
                                    bSpawnKnown ? FStringView(Map.Spawns[SelectedSpawn].Tag) : FStringView());
    return FReply::Handled();
}

// Map and vehicle lists are read once, while building, so later changes to them would need a new
// page. The lambdas capture this as a plain pointer, so the widgets must not outlive the menu.
TSharedRef<SWidget> SVQMainMenu::BuildPlayPage()
{
    const std::vector<FVQMapInfo>& Maps = UVQGameInstance::GetMaps();
    const std::vector<FVQVehicleInfo>& Vehicles = UVQGameInstance::GetVehicles();

    TSharedRef<SHorizontalBox> MapRow = SNew(SHorizontalBox);
    TSharedRef<SWidgetSwitcher> SpawnArea =
        SNew(SWidgetSwitcher).WidgetIndex(TAttribute<int32>::Create([this] { return SelectedMap; }));
    SpawnArea->SetTag("SpawnChips");
    for (int32 I = 0; I < static_cast<int32>(Maps.size()); ++I)
    {
        const FVQMapInfo& Map = Maps[I];
        // One value per card, shared by the card and its picture; a single value for the whole row
        // would make all pictures zoom together.
        auto Hover = std::make_shared<float>(0.f);
        MapRow->AddSlot().FillWidth(1.f).Padding(
            FMargin(I == 0 ? 0.f : 14.f, 0.f, 0.f,
                    0.f))[SNew(SVQCard)
                              .Tag(FName("Map_" + Map.Id))
                              .IsSelected(TAttribute<bool>::Create([this, I] { return SelectedMap == I; }))
                              .HoverValue(Hover)
                              .OnClicked([this, I] { return ChooseMap(I); })[CardContent(
                                  "Slate/Maps/" + Map.Id + ".png", Map.DisplayName, Map.Description, Hover,
                                  196.f, FMargin(18.f, 14.f, 18.f, 16.f), 25.f,
                                  TAttribute<FLinearColor>::Create(
                                      [this, I] {
                                          return SelectedMap == I ? FVQStyle::TextPrimary
                                                                  : FLinearColor(1.f, 1.f, 1.f, 0.82f);
                                      }),
                                  4.f, 54.f, 12.5f)]];
        TSharedRef<SWrapBox> Chips =
            SNew(SWrapBox).InnerSlotPadding(FVector2f(8.f, 8.f)).UseAllottedSize(true);
        // The chips capture only J, so chip 0 of every map counts as selected while SelectedSpawn
        // is 0. This does not show, since one map's chips are visible at a time.
        for (int32 J = 0; J < static_cast<int32>(Map.Spawns.size()); ++J)
        {
            Chips->AddSlot()[SNew(SVQChip)
                                 .Tag(FName("Spawn_" + Map.Id + "_" + Map.Spawns[J].Tag))
                                 .Text(Map.Spawns[J].Name)
                                 .FontSize(13.5f)
                                 .Padding(FMargin(18.f, 9.f, 18.f, 9.f))
                                 .IsSelected(
                                     TAttribute<bool>::Create([this, J] { return SelectedSpawn == J; }))
                                 .OnClicked([this, J] { return ChooseSpawn(J); })];
        }
        // Added even when the map has no spawns, because skipping it would shift the slots of all
        // following maps against SelectedMap.
        SpawnArea->AddSlot()[Chips];
    }

    TSharedRef<SHorizontalBox> CarRow = SNew(SHorizontalBox);
    for (int32 V = 0; V < static_cast<int32>(Vehicles.size()); ++V)
    {
        const FVQVehicleInfo& Vehicle = Vehicles[V];
        auto Hover = std::make_shared<float>(0.f);
        // Copied so that the selection lambda owns its string and does not depend on the vehicle
        // entry staying in place. The click handler takes the index instead, which ChooseVehicle
        // checks against the current list.
        const FString Id = Vehicle.Id;
        CarRow->AddSlot().FillWidth(1.f).Padding(FMargin(V == 0 ? 0.f : 14.f, 0.f, 0.f, 0.f))
            [SNew(SVQCard)
                 .Tag(FName("Car_" + Vehicle.Id))
                 .IsSelected(TAttribute<bool>::Create(
                     [Id]
                     { return FStringUtil::EqualsIgnoreCase(Id, UVQGameInstance::GetSelectedVehicleId()); }))
                 .HoverValue(Hover)
                 .OnClicked([this, V] { return ChooseVehicle(V); })[CardContent(
                     "Slate/Vehicles/" + Vehicle.Id + ".png", Vehicle.DisplayName, Vehicle.Description, Hover,
                     150.f, FMargin(18.f, 12.f, 18.f, 14.f), 23.f, FVQStyle::TextPrimary, 3.f, 36.f, 12.f)]];
    }

    TSharedRef<SWrapBox> Swatches =
        SNew(SWrapBox).InnerSlotPadding(FVector2f(4.f, 4.f)).UseAllottedSize(true);
    const std::vector<FVQPaint>& Paints = GetPaints();
    for (int32 P = 0; P < static_cast<int32>(Paints.size()); ++P)
    {
        // Selection is read from the saved colour, so no swatch is marked when that colour is a
        // custom one. The tooltip is the only place where a swatch that is not chosen shows its
        // name.
        Swatches->AddSlot()[SNew(SVQSwatch)
                                .Tag(FName("Paint_" + std::to_string(P)))
                                .Color(Paints[P].Color)
                                .Size(38.f)
                                .ToolTipText(Paints[P].Name)
                                .IsSelected(TAttribute<bool>::Create([P] { return SavedPaint() == P; }))
                                .OnClicked([this, P] { ChoosePaint(P); })];
    }

    // Only the middle part scrolls: it takes the height left over by the title above and the
    // divider and bottom bar below. The selection line and the start button therefore stay outside
    // the scroll area and remain in reach however long the map and car sections get. Cars and
    // paints share one row, split 0.64 to 0.36.
    return SNew(SVerticalBox) +
           SVerticalBox::Slot().AutoHeight().Padding(FMargin(0.f, 0.f, 0.f, 18.f))[FVQStyle::MakePageTitle(
               LOCTEXT("PlayTitle", "SPIELEN"),
               LOCTEXT("PlaySubTitle", "Karte, Startpunkt und Fahrzeug wählen – dann geht’s los."))] +
           SVerticalBox::Slot().FillHeight(1.f)
               [SNew(SScrollBox)
                    .ScrollBarStyle(&FVQStyle::GetScrollBarStyle())
                    .ScrollBarThickness(FVector2f(6.f, 6.f)) +
                SScrollBox::Slot()
                    [SNew(SVerticalBox) +
                     SVerticalBox::Slot().AutoHeight().Padding(
                         FMargin(0.f, 0.f, 0.f, 12.f))[FVQStyle::MakeSectionHeader(LOCTEXT("Map", "Karte"))] +
                     SVerticalBox::Slot().AutoHeight()[MapRow] +
                     SVerticalBox::Slot().AutoHeight().Padding(FMargin(0.f, 22.f, 0.f, 12.f))
                         [FVQStyle::MakeSectionHeader(LOCTEXT("SpawnAt", "Startpunkt"))] +
                     SVerticalBox::Slot().AutoHeight()[SpawnArea] +
                     SVerticalBox::Slot().AutoHeight().Padding(FMargin(0.f, 24.f, 0.f, 0.f))
                         [SNew(SHorizontalBox) +
                          SHorizontalBox::Slot().FillWidth(
                              0.64f)[SNew(SVerticalBox) +
                                     SVerticalBox::Slot().AutoHeight().Padding(FMargin(0.f, 0.f, 0.f, 12.f))
                                         [FVQStyle::MakeSectionHeader(LOCTEXT("Vehicle", "Fahrzeug"))] +
                                     SVerticalBox::Slot().AutoHeight()[CarRow]] +
                          SHorizontalBox::Slot().FillWidth(0.36f).Padding(FMargin(28.f, 0.f, 0.f, 0.f))
                              [SNew(SVerticalBox) +
                               SVerticalBox::Slot().AutoHeight().Padding(
                                   FMargin(0.f, 0.f, 0.f, 12.f))[FVQStyle::MakeSectionHeader(
                                   LOCTEXT("Paint", "Lackierung"),
                                   TAttribute<FText>::Create([this] { return GetPaintName(); }))] +
                               SVerticalBox::Slot().AutoHeight()[Swatches] +
                               SVerticalBox::Slot().AutoHeight().Padding(FMargin(2.f, 10.f, 0.f, 0.f))
                                   [SNew(STextBlock)
                                        .Text(LOCTEXT("PaintHint", "Die Farbe sehen online auch die anderen "
                                                                   "Spieler."))
                                        .Font(FVQStyle::Font(12.f, 0))
                                        .ColorAndOpacity(FVQStyle::TextMuted)
                                        .AutoWrapText(true)]]]]] +
           SVerticalBox::Slot().AutoHeight().Padding(FMargin(0.f, 14.f, 0.f, 0.f))[Divider()] +
           SVerticalBox::Slot().AutoHeight().Padding(FMargin(
               0.f, 16.f, 0.f,
               0.f))[SNew(SHorizontalBox) +
                     SHorizontalBox::Slot().FillWidth(1.f).VAlign(VAlign_Center)
                         [SNew(SVerticalBox) +
                          SVerticalBox::Slot().AutoHeight()[SNew(STextBlock)
                                                                .Text(LOCTEXT("Selection", "AUSWAHL"))
                                                                .Font(FVQStyle::LabelFont(10.f))
                                                                .ColorAndOpacity(FVQStyle::TextMuted)] +
                          SVerticalBox::Slot().AutoHeight().Padding(FMargin(0.f, 2.f, 0.f, 0.f))
                              [SNew(STextBlock)
                                   .Tag("SelectionLine")
                                   .Text(TAttribute<FText>::Create([this] { return GetSelectionLine(); }))
                                   .Font(FVQStyle::Font(16.f, 2))
                                   .ColorAndOpacity(FVQStyle::TextPrimary)]] +
                     SHorizontalBox::Slot().AutoWidth().VAlign(
                         VAlign_Center)[SNew(SVQNavButton)
                                            .Tag("Drive")
                                            .bCompact(true)
                                            .Label(LOCTEXT("Drive", "LOSFAHREN"))
                                            .OnClicked([this] { return StartDrive(); })]];
}

#undef LOCTEXT_NAMESPACE
