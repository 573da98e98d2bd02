// The audio, camera & HUD, gameplay and network pages: rows bound to the user settings, with the
// conversions between what they show and what is stored.

#include "UI/Settings/VQSettingsPanel.h"

#include "Framework/Application/SlateApplication.h"
#include "UI/Settings/VQSettingsBindings.h"
#include "UI/Settings/VQSettingsValues.h"
#include "UI/VQStyle.h"
#include "Widgets/Input/SEditableTextBox.h"
#include "Widgets/Layout/SBox.h"
#include "Widgets/SPanel.h"

// Both page files use this namespace, so a key such as "Master" must stand for one source text
// across them; reusing a key for a different text would make the two entries collide in the
// translation tables.
#define LOCTEXT_NAMESPACE "VQSettings"

using namespace VQSettingsBindings;

namespace
{
// Margins are left, top, right, bottom. Only the top differs: 6 for the heading that opens a page,
// 22 to set a later section apart from the rows above it.
const FMargin FirstHeaderPadding(14.f, 6.f, 0.f, 4.f);
const FMargin HeaderPadding(14.f, 22.f, 0.f, 4.f);

// Conversion for the two field-of-view sliders, so that whole degrees are stored: a slider value
// of 72.5 becomes 73.
float RoundHalfUp(float Value)
{
    return FVQSettingsValues::RoundHalfUp(Value);
}

// The member pointer fixes the field once, while the settings object is looked up again on each
// call, so the reader never holds on to an old object. Without settings the output is emptied,
// because a caller's buffer may still hold text from an earlier read.
SVQSettingsPanel::FTextReader ReadString(FString UVQUserSettings::*Member)
{
    return [Member](FString& Out)
    {
        const UVQUserSettings* Settings = UVQUserSettings::Get();
        Out = Settings ? Settings->*Member : FString();
    };
}

// Stores Convert(the committed text).
SVQSettingsPanel::FTextCommitter CommitString(FString UVQUserSettings::*Member,
                                              FString (*Convert)(FStringView))
{
    return [Member, Convert](FStringView Text)
    {
        // Without settings the text is dropped. The SyncTextBox call that follows a commit then
        // reads an empty string through ReadString, so the box is cleared too.
        if (UVQUserSettings* Settings = UVQUserSettings::Get())
        {
            Settings->*Member = Convert(Text);
        }
    };
}

// Settings such as volumes are stored as factors and shown in percent: a stored 0.8 reads as 80. A
// row must pair this with SetPercent on the same member, or it would write to the field in a
// different unit from the one it shows.
SVQSettingsPanel::FFloatGetter GetPercent(float UVQUserSettings::*Member)
{
    return GetScaled(Member, 100.f);
}
SVQSettingsPanel::FFloatSetter SetPercent(float UVQUserSettings::*Member)
{
    return SetConverted(Member, &FVQSettingsValues::PercentToFactor);
}
} // namespace

TSharedRef<SWidget> SVQSettingsPanel::MakeAudioPage()
{
    // The pointer to member lets one loop build all volume rows; a further volume needs only
    // another entry here, and the order of the entries is the order on the page.
    struct FVolumeRow
    {
        FText Label;
        float UVQUserSettings::*Member;
    };
    const FVolumeRow Rows[] = {
        {LOCTEXT("Master", "Gesamtlautstärke"), &UVQUserSettings::MasterVolume},
        {LOCTEXT("Engine", "Motor"), &UVQUserSettings::EngineVolume},
        {LOCTEXT("FxVol", "Effekte (Reifen, Crash, Glas)"), &UVQUserSettings::EffectsVolume},
        {LOCTEXT("Music", "Menümusik"), &UVQUserSettings::MenuMusicVolume},
    };
    TSharedRef<SVerticalBox> Page = SNew(SVerticalBox);
    Page->AddSlot().AutoHeight().Padding(
        FirstHeaderPadding)[FVQStyle::MakeSectionHeader(LOCTEXT("SAudio", "Lautstärke"))];
    for (const FVolumeRow& Row : Rows)
    {
        Page->AddSlot().AutoHeight()[MakeSliderRow(Row.Label, GetPercent(Row.Member), SetPercent(Row.Member),
                                                   0.f, 100.f, "%.0f %%", 1.f, FText())];
    }
    return Page;
}

TSharedRef<SWidget> SVQSettingsPanel::MakeCameraPage()
{
    // Returns the new slot by reference, so a caller can chain Padding onto it before filling it
    // with the bracket operator.
    const auto Slot = [](TSharedRef<SVerticalBox>& Page) -> SVerticalBox::FSlot&
    { return Page->AddSlot().AutoHeight(); };
    TSharedRef<SVerticalBox> Page = SNew(SVerticalBox);

    Slot(Page).Padding(FirstHeaderPadding)[FVQStyle::MakeSectionHeader(LOCTEXT("SCam", "Kamera"))];
    // Degrees are stored as they are shown, hence the scale of 1; only the way back rounds. The
    // cockpit row below works the same way on its own field.
    Slot(Page)[MakeSliderRow(LOCTEXT("Fov", "Sichtfeld außen"), GetScaled(&UVQUserSettings::FieldOfView, 1.f),
                             SetConverted(&UVQUserSettings::FieldOfView, &RoundHalfUp), 55.f, 110.f, "%.0f°",
                             1.f, LOCTEXT("FovHint", "Verfolger-, Motorhauben- und freie Kamera."))];
    Slot(Page)[MakeSliderRow(
        LOCTEXT("FovIn", "Sichtfeld Innenansicht"), GetScaled(&UVQUserSettings::CockpitFieldOfView, 1.f),
        SetConverted(&UVQUserSettings::CockpitFieldOfView, &RoundHalfUp), 55.f, 110.f, "%.0f°", 1.f,
        LOCTEXT("FovInHint", "Fahrersicht (Taste C). Kleinere Werte wirken realistischer."))];
    // The distance is stored in centimetres and shown in metres: the scale of 0.01 turns a stored
    // 550 into 5.5, and the setter converts back. The limits 3 and 9 are in shown units, so they
    // mean 300 to 900 in the settings. The height row follows the same rule, with 80 to 300
    // stored.
    Slot(Page)[MakeSliderRow(
        LOCTEXT("ChaseDist", "Verfolgerkamera: Abstand"), GetScaled(&UVQUserSettings::ChaseDistance, 0.01f),
        SetConverted(&UVQUserSettings::ChaseDistance, &FVQSettingsValues::MetresToCentimetres), 3.f, 9.f,
        "%.1f m", 0.1f, FText())];
    Slot(Page)[MakeSliderRow(
        LOCTEXT("ChaseHeight", "Verfolgerkamera: Höhe"), GetScaled(&UVQUserSettings::ChaseHeight, 0.01f),
        SetConverted(&UVQUserSettings::ChaseHeight, &FVQSettingsValues::MetresToCentimetres), 0.8f, 3.f,
        "%.1f m", 0.05f, FText())];
    Slot(Page)[MakeToggleRow(
        LOCTEXT("MouseLook", "Umschauen mit rechter Maustaste"), GetBool(&UVQUserSettings::bCockpitMouseLook),
        SetBool(&UVQUserSettings::bCockpitMouseLook),
        LOCTEXT("MouseLookHint",
                "In der Innenansicht; beim Loslassen schwenkt der Blick zurück nach vorn."))];

    Slot(Page).Padding(HeaderPadding)[FVQStyle::MakeSectionHeader(LOCTEXT("SCamFx", "Kameraeffekte"))];
    Slot(Page)[MakeToggleRow(
        LOCTEXT("Head", "Kopfbewegung durch Fliehkräfte"), GetBool(&UVQUserSettings::bHeadMovement),
        SetBool(&UVQUserSettings::bHeadMovement),
        LOCTEXT("HeadHint", "Der Kopf des Fahrers bewegt sich beim Bremsen, Beschleunigen und "
                            "in Kurven ein paar Zentimeter mit."))];
    // The last argument ties this row to the head movement toggle above. The attribute is created
    // from the getter itself, not from its present result, so it asks the setting whenever it is
    // read and follows the toggle without the page being rebuilt. The upper limit of 200 stands
    // for a factor of 2.
    Slot(Page)[MakeSliderRow(LOCTEXT("HeadStr", "Stärke der Kopfbewegung"),
                             GetPercent(&UVQUserSettings::HeadMovementStrength),
                             SetPercent(&UVQUserSettings::HeadMovementStrength), 0.f, 200.f, "%.0f %%", 5.f,
                             FText(), TAttribute<bool>::Create(GetBool(&UVQUserSettings::bHeadMovement)))];
    Slot(Page)[MakeToggleRow(
        LOCTEXT("Shake", "Kamerawackeln bei Aufprall"), GetBool(&UVQUserSettings::bImpactShake),
        SetBool(&UVQUserSettings::bImpactShake),
        LOCTEXT("ShakeHint", "Kurzes Rütteln bei harten Einschlägen, abhängig von der Wucht."))];

    Slot(Page).Padding(HeaderPadding)[FVQStyle::MakeSectionHeader(LOCTEXT("SHud", "HUD"))];
    // The range keeps the stored scale between 0.7 and 1.4, so the slider cannot shrink the HUD to
    // nothing.
    Slot(Page)[MakeSliderRow(LOCTEXT("HudScale", "HUD-Größe"), GetPercent(&UVQUserSettings::HudScale),
                             SetPercent(&UVQUserSettings::HudScale), 70.f, 140.f, "%.0f %%", 5.f, FText())];
    Slot(Page)[MakeToggleRow(LOCTEXT("Speedo", "Tacho & Drehzahlmesser"),
                             GetBool(&UVQUserSettings::bShowSpeedometer),
                             SetBool(&UVQUserSettings::bShowSpeedometer), FText())];
    Slot(Page)[MakeToggleRow(
        LOCTEXT("Damage", "Schadensanzeige"), GetBool(&UVQUserSettings::bShowDamage),
        SetBool(&UVQUserSettings::bShowDamage),
        LOCTEXT("DamageHint", "Fahrzeugumriss mit beschädigten Bereichen und Fahrhilfen."))];
    Slot(Page)[MakeToggleRow(LOCTEXT("Minimap", "Minimap mit Tempolimit"),
                             GetBool(&UVQUserSettings::bShowMinimap), SetBool(&UVQUserSettings::bShowMinimap),
                             FText())];
    Slot(
        Page)[MakeToggleRow(LOCTEXT("ShowFps", "FPS & Physik-Statistik"), GetBool(&UVQUserSettings::bShowFPS),
                            SetBool(&UVQUserSettings::bShowFPS), FText())];
    return Page;
}

// Builds a text box and enters it in BoundTextBoxes together with its reader and the text last
// written to it. From then on SyncTextBox refreshes it after a commit and SyncTextBoxes follows
// changes made elsewhere. The tag is the key for SyncTextBox, so each box needs its own. The
// commit handler captures the panel as a plain pointer, so the panel has to outlive any commit.
TSharedRef<SWidget> SVQSettingsPanel::MakeBoundTextBox(FName Tag, FTextReader Read, FTextCommitter Commit,
                                                       const FText& HintText)
{
    TSharedRef<SEditableTextBox> Box = SNew(SEditableTextBox)
                                           .Tag(Tag)
                                           .Style(&FVQStyle::GetTextBoxStyle())
                                           .HintText(HintText)
                                           .OnTextCommitted(
                                               [this, Tag, Commit](const FText& Text, ETextCommit::Type)
                                               {
                                                   // The commit type is ignored, so leaving the box
                                                   // stores the text just as pressing Enter does.
                                                   Commit(Text.ToString());
                                                   // The box shows what was stored (a cut name, a
                                                   // clamped port) once the commit is through.
                                                   SyncTextBox(Tag);
                                               });
    FBoundTextBox& Bound = BoundTextBoxes.emplace_back();
    Bound.Tag = Tag;
    Bound.Box = Box;
    // The reader is moved into the entry, so the first read below has to go through Bound.Read;
    // the parameter must not be called after this.
    Bound.Read = std::move(Read);
    // Filling Shown before the box gets its text makes the two agree from the start, so
    // SyncTextBoxes leaves the box alone until the setting really changes.
    Bound.Read(Bound.Shown);
    Box->SetText(FText::FromString(Bound.Shown));
    return Box;
}

// Writes the stored text back without comparing it to Shown and without asking for the focus,
// since the box may hold typing that the conversion changed. If "abc" is stored and the player
// commits "abc " to a field that trims, the stored text and Shown are both still "abc"; a
// comparison would see no change and leave the blank in the box.
void SVQSettingsPanel::SyncTextBox(FName Tag)
{
    for (FBoundTextBox& Bound : BoundTextBoxes)
    {
        if (Bound.Tag == Tag)
        {
            // The entry does not keep its widget alive. Once the box is destroyed the lock fails
            // and the entry is passed over, though it stays in the list.
            if (const TSharedPtr<SEditableTextBox> Box = Bound.Box.lock())
            {
                Bound.Read(Bound.Shown);
                Box->SetText(FText::FromString(Bound.Shown));
            }
        }
    }
}

void SVQSettingsPanel::SyncTextBoxes()
{
    // A box the player types in keeps the typing; the others follow the settings (the host page
    // may change the port, "Standardwerte" the name).
    for (FBoundTextBox& Bound : BoundTextBoxes)
    {
        const TSharedPtr<SEditableTextBox> Box = Bound.Box.lock();
        // Shown is not touched for a focused box, so a change made meanwhile is still noticed as a
        // difference on the first pass after the focus has left.
        if (!Box || Box->HasKeyboardFocus())
        {
            continue;
        }
        // Scratch is one buffer shared by all boxes, so each reader must overwrite it completely,
        // also when there are no settings; leftover text would otherwise show up in the next box.
        Bound.Read(Scratch);
        // The comparison is against the text last written, not the box's content, so SetText runs
        // only when a setting has changed and not on every pass.
        if (Scratch != Bound.Shown)
        {
            Bound.Shown = Scratch;
            Box->SetText(FText::FromString(Bound.Shown));
        }
    }
}

TSharedRef<SWidget> SVQSettingsPanel::MakeGameplayPage()
{
    const auto Slot = [](TSharedRef<SVerticalBox>& Page) -> SVerticalBox::FSlot&
    { return Page->AddSlot().AutoHeight(); };
    TSharedRef<SVerticalBox> Page = SNew(SVerticalBox);

    Slot(Page).Padding(FirstHeaderPadding)[FVQStyle::MakeSectionHeader(LOCTEXT("SPlayer", "Spieler"))];
    // The name is cut by code points, not bytes, so an umlaut counts as one character and is never
    // split. The width limit applies to the box alone, not to the row.
    Slot(Page)[MakeRow(
        LOCTEXT("Name", "Spielername"),
        SNew(SBox).MaxDesiredWidth(320.f)[MakeBoundTextBox(
            "PlayerNameBox", ReadString(&UVQUserSettings::PlayerName),
            CommitString(&UVQUserSettings::PlayerName, &FVQSettingsValues::PlayerNameFromText), FText())],
        LOCTEXT("NameHint", "Wird online über deinem Fahrzeug und im Chat angezeigt."))];
    // The bool argument is the field's value for the second chip: mph goes with bUseMph being
    // true. The gearbox row passes false, because its second chip, the manual one, means that
    // bAutomaticGearbox is off. Swapping two labels means flipping this argument in both the
    // getter and the setter.
    Slot(Page)[MakeOptionRow(
        LOCTEXT("Units", "Einheiten"), {FText::FromString("km/h"), FText::FromString("mph")},
        GetChip(&UVQUserSettings::bUseMph, true), SetChip(&UVQUserSettings::bUseMph, true), FText())];

    Slot(Page).Padding(HeaderPadding)[FVQStyle::MakeSectionHeader(LOCTEXT("SDrive", "Fahren"))];
    Slot(Page)[MakeOptionRow(LOCTEXT("Gearbox", "Getriebe"),
                             {LOCTEXT("Auto", "Automatik"), LOCTEXT("Manual", "Manuell (sequenziell / H)")},
                             GetChip(&UVQUserSettings::bAutomaticGearbox, false),
                             SetChip(&UVQUserSettings::bAutomaticGearbox, false), FText())];
    Slot(Page)[MakeToggleRow(LOCTEXT("ABS", "ABS (Antiblockiersystem)"), GetBool(&UVQUserSettings::bABS),
                             SetBool(&UVQUserSettings::bABS), FText())];
    Slot(Page)[MakeToggleRow(LOCTEXT("TCS", "Traktionskontrolle (TCS)"), GetBool(&UVQUserSettings::bTCS),
                             SetBool(&UVQUserSettings::bTCS), FText())];
    // The getter and setter translate between the stored number and a position in this label list,
    // so the order of the labels is part of what saved settings mean. Reordering them would
    // silently turn a stored sporty setup into a soft one. The damage model row is bound in the
    // same way.
    Slot(Page)[MakeOptionRow(LOCTEXT("Susp", "Fahrwerk"),
                             {LOCTEXT("SuspSport", "Sportlich (echte Abstimmung)"),
                              LOCTEXT("SuspSoft", "Komfortabel (weich, viel Seitenneigung)")},
                             GetChip(&UVQUserSettings::SuspensionStyle, &FVQSettingsValues::PositiveToChip),
                             SetChip(&UVQUserSettings::SuspensionStyle, &SameChip), FText())];
    Slot(Page)[MakeOptionRow(
        LOCTEXT("DamageModel", "Schadensmodell"),
        {LOCTEXT("DmgRobust", "Robust (wie ein normales Auto)"),
         LOCTEXT("DmgReal", "Realistisch (empfindlicher)")},
        GetChip(&UVQUserSettings::DamageModel, &FVQSettingsValues::PositiveToChip),
        SetChip(&UVQUserSettings::DamageModel, &SameChip),
        LOCTEXT("DamageModelHint",
                "Robust: Rempler und Bordsteine hinterlassen kaum Spuren. Realistisch: Bleche "
                "verformen sich schon bei kleineren Stößen."))];

    Slot(Page).Padding(HeaderPadding)[FVQStyle::MakeSectionHeader(LOCTEXT("SWorld", "Welt & Simulation"))];
    // TrafficChip clamps to 0 to 3, which matches the four labels: a stored 7 lights the last
    // chip. Adding or removing a label means changing that clamp as well.
    Slot(Page)[MakeOptionRow(LOCTEXT("Traffic", "KI-Verkehr (Einzelspieler)"),
                             {LOCTEXT("TrOff", "Aus"), LOCTEXT("TrLow", "Wenig"), LOCTEXT("TrMid", "Normal"),
                              LOCTEXT("TrHigh", "Viel")},
                             GetChip(&UVQUserSettings::TrafficDensity, &FVQSettingsValues::TrafficChip),
                             SetChip(&UVQUserSettings::TrafficDensity, &SameChip), FText())];
    // Reading rounds up to the next offered rate, while writing stores the exact one. A stored
    // 1500 lights the 2000 Hz chip but stays 1500 until a chip is chosen, and only then becomes
    // 2000. The three labels must stay in step with the PhysicsRates table.
    Slot(Page)[MakeOptionRow(
        LOCTEXT("Rate", "Physik-Frequenz"),
        {FText::FromString("1000 Hz"), FText::FromString("2000 Hz"), FText::FromString("3000 Hz")},
        GetChip(&UVQUserSettings::PhysicsRate, &FVQSettingsValues::PhysicsRateChip),
        SetChip(&UVQUserSettings::PhysicsRate, &FVQSettingsValues::PhysicsRateForChip),
        LOCTEXT("RateHint",
                "2000 Hz ist die empfohlene Standardeinstellung. Höhere Werte sind stabiler bei harten "
                "Crashs, kosten aber CPU-Zeit."))];
    return Page;
}

TSharedRef<SWidget> SVQSettingsPanel::MakeNetworkPage()
{
    TSharedRef<SVerticalBox> Page = SNew(SVerticalBox);
    Page->AddSlot().AutoHeight().Padding(
        FirstHeaderPadding)[FVQStyle::MakeSectionHeader(LOCTEXT("SNet", "Mehrspieler"))];
    // Blanks around the address are trimmed on commit, as they easily come along when pasting; the
    // rest is stored as typed. The example address is only the box's hint and never reaches the
    // settings.
    Page->AddSlot().AutoHeight()[MakeRow(
        LOCTEXT("MasterSrv", "Master-Server (Internet-Liste)"),
        SNew(SBox).MaxDesiredWidth(460.f)[MakeBoundTextBox(
            "MasterServerBox", ReadString(&UVQUserSettings::MasterServerUrl),
            CommitString(&UVQUserSettings::MasterServerUrl, &FVQSettingsValues::MasterServerUrlFromText),
            LOCTEXT("MasterHint", "z. B. http://master.example.org:47080"))],
        LOCTEXT(
            "MasterInfo",
            "Ein Master-Server sammelt öffentliche Server. Jeder kann einen betreiben: BlechballettMaster"))];
    // The port's text is written again only when the port changes (the box is read every frame).
    struct FPortText
    {
        // No port has this value, so the first read finds a difference and writes the text
        // whatever port is stored.
        int32 Port = -1;
        FString Text;
    };
    // The reader is passed by value to MakeBoundTextBox, so the copy kept in BoundTextBoxes needs
    // the same cache as the one here. The shared pointer provides that and keeps the cache alive
    // after this function has returned.
    auto Shown = std::make_shared<FPortText>();
    FTextReader ReadPort = [Shown](FString& Out)
    {
        const UVQUserSettings* Settings = UVQUserSettings::Get();
        // The output is cleared but the cache is kept, so its text is still right if settings with
        // the same port appear later.
        if (!Settings)
        {
            Out.clear();
            return;
        }
        if (Settings->HostPort != Shown->Port)
        {
            Shown->Port = Settings->HostPort;
            Shown->Text = FVQSettingsValues::HostPortText(Shown->Port);
        }
        Out = Shown->Text;
    };
    FTextCommitter CommitPort = [](FStringView Text)
    {
        if (UVQUserSettings* Settings = UVQUserSettings::Get())
        {
            // The number is clamped to the allowed port range before it is stored, so the box may
            // show a different port from the one typed as soon as SyncTextBox has run.
            Settings->HostPort = FVQSettingsValues::HostPortFromText(Text);
        }
    };
    Page->AddSlot().AutoHeight()[MakeRow(
        LOCTEXT("HostPort", "Port beim Hosten"),
        SNew(SBox).MaxDesiredWidth(140.f)[MakeBoundTextBox("HostPortBox", ReadPort, CommitPort, FText())],
        FText())];
    return Page;
}

#undef LOCTEXT_NAMESPACE
