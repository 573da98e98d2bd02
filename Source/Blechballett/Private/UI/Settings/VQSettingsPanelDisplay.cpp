// The graphics page: display mode, quality levels with the preset and detection, image.

#include "UI/Settings/VQSettingsPanel.h"

#include "Scalability.h"
#include "UI/Settings/VQResolutionList.h"
#include "UI/Settings/VQSettingsBindings.h"
#include "UI/Settings/VQSettingsValues.h"
#include "UI/VQStyle.h"
#include "Widgets/Input/SComboBox.h"
#include "Widgets/Layout/SBox.h"
#include "Widgets/SPanel.h"
#include "Widgets/Text/STextBlock.h"

// Builds the graphics page: resolution and window mode, frame pacing, render scale, the quality
// preset with its individual levels, and image options. Control state is read from the settings
// object through getters, and player choices go back into it through setters, so preset and level
// rows stay in step without knowing each other. BuildResolutionList has to run before the page is
// built, because the combo picks its entries and its initial selection from that list. Quality
// detection is merely requested here, through a status line and a frame counter that TickFrame
// works off.
#define LOCTEXT_NAMESPACE "VQSettings"

using namespace VQSettingsBindings;
using Scalability::EQualityGroup;

namespace
{
// The position of a chip is the quality level handed to the setters: index 3, "Episch", is level
// 3. Preset and single rows use separate text keys (Q and G), so a translation can word them
// differently.
std::vector<FText> QualityChips(bool bPreset)
{
    return {bPreset ? LOCTEXT("Q0", "Niedrig") : LOCTEXT("G0", "Niedrig"),
            bPreset ? LOCTEXT("Q1", "Mittel") : LOCTEXT("G1", "Mittel"),
            bPreset ? LOCTEXT("Q2", "Hoch") : LOCTEXT("G2", "Hoch"),
            bPreset ? LOCTEXT("Q3", "Episch") : LOCTEXT("G3", "Episch"),
            bPreset ? LOCTEXT("Q4", "Kino") : LOCTEXT("G4", "Kino")};
}

// Makes a getter for one quality group. Without a settings object it returns -1, which is no
// chip's index.
SVQSettingsPanel::FIntGetter GetGroup(EQualityGroup Group)
{
    return [Group]
    {
        const UVQUserSettings* Settings = UVQUserSettings::Get();
        return Settings ? Settings->GetQualityLevel(Group) : -1;
    };
}

// Counterpart of GetGroup: the chip index arrives as Level and is stored unchanged, so the chips
// must stay in level order.
SVQSettingsPanel::FIntSetter SetGroup(EQualityGroup Group)
{
    return [Group](int32 Level)
    {
        if (UVQUserSettings* Settings = UVQUserSettings::Get())
        {
            Settings->SetQualityLevel(Group, Level);
        }
    };
}

// The resolution a size item or the settings object names, as "1920 × 1080"; the text is made again
// only when the size changes.
struct FSizeText
{
    // No real resolution is negative, so the first call of For differs from this and makes the
    // text.
    FIntPoint Size{-1, -1};
    FText Text;

    // The returned reference points at the member and changes with the next new size; callers that
    // keep the text must copy it.
    const FText& For(FIntPoint NewSize)
    {
        if (NewSize != Size)
        {
            Size = NewSize;
            Text = FText::FromString(FVQResolutionList::FormatSize(NewSize));
        }
        return Text;
    }
};
} // namespace

// Fills both lists from scratch. The combo built later points at ResolutionOptions and takes its
// initial selection from it, so this must come first.
void SVQSettingsPanel::BuildResolutionList()
{
    // Cleared first so that no value from an earlier build carries over into this one.
    DesktopResolution = FIntPoint(0, 0);
    Resolutions = FVQResolutionList::Build(UVQUserSettings::Get(), DesktopResolution);
    ResolutionOptions.clear();
    for (const FIntPoint& Size : Resolutions)
    {
        // The combo box works on shared pointers, so every size gets its own. A rebuild makes new
        // pointers, and a selection held from before would no longer match any entry even at the
        // same size.
        ResolutionOptions.push_back(std::make_shared<FIntPoint>(Size));
    }
}

// Polled by the combo's text, hence the cache in mutable members: the label is formatted once per
// chosen size, and the calls in between just compare two points.
FText SVQSettingsPanel::GetAspectRatioLabel() const
{
    const UVQUserSettings* Settings = UVQUserSettings::Get();
    if (!Settings)
    {
        // Leaves the cache as it is, so the label is still there if the settings object is
        // available again.
        return FText();
    }
    const FIntPoint Chosen = Settings->GetScreenResolution();
    if (Chosen != AspectLabelSize)
    {
        AspectLabelSize = Chosen;
        AspectLabel = FText::FromString(FVQResolutionList::GetLabel(Chosen, DesktopResolution));
    }
    return AspectLabel;
}

// Requests the detection and returns at once. Without a settings object the click is still
// handled, but no message appears and nothing is scheduled.
FReply SVQSettingsPanel::AutoDetectQuality()
{
    if (UVQUserSettings::Get())
    {
        // The measurement holds the game for a moment: say so first, run it once this is painted.
        Confirmation->SetStatus(LOCTEXT("Detecting", "Messe CPU und Grafikkarte …"),
                                FVQDisplayConfirmation::DetectedMessageSeconds);
        // TickFrame counts this down: 2 to 1 in the frame that paints the message, 1 to 0 in the
        // next, which measures. Starting at 1 would block before the message is visible. A second
        // click in between sets it back to 2 and does not queue a second run.
        DetectFramesLeft = 2;
    }
    return FReply::Handled();
}

// The closed combo shows size and aspect label read live from the settings, not from the combo's
// own selection. A resolution changed elsewhere therefore shows correctly even though the selected
// entry stays the same.
TSharedRef<SWidget> SVQSettingsPanel::MakeResolutionCombo()
{
    // Shared so that the lambda can update the cached text between calls; the cache lives as long
    // as the text attribute that holds it.
    auto Shown = std::make_shared<FSizeText>();
    TSharedRef<SWidget> Button =
        SNew(SHorizontalBox) +
        SHorizontalBox::Slot().AutoWidth().VAlign(
            VAlign_Center)[SNew(STextBlock)
                               .Tag("ResolutionText")
                               .Text(TAttribute<FText>::Create(
                                   [Shown]
                                   {
                                       const UVQUserSettings* Settings = UVQUserSettings::Get();
                                       return Settings ? Shown->For(Settings->GetScreenResolution())
                                                       : FText();
                                   }))
                               .Font(FVQStyle::Font(14.5f, 2))
                               .ColorAndOpacity(FVQStyle::TextPrimary)] +
        SHorizontalBox::Slot()
            .AutoWidth()
            .VAlign(VAlign_Center)
            .Padding(10.f, 0.f, 0.f,
                     0.f)[SNew(STextBlock)
                              .Tag("ResolutionAspect")
                              .Text(TAttribute<FText>::Create([this] { return GetAspectRatioLabel(); }))
                              .Font(FVQStyle::Font(12.f, 0))
                              .ColorAndOpacity(FVQStyle::TextMuted)];
    // Stays null when the current resolution is not in the list. The combo then opens without a
    // selected entry, while its button still shows the real size.
    TSharedPtr<FIntPoint> Chosen;
    if (const UVQUserSettings* Settings = UVQUserSettings::Get())
    {
        for (const TSharedPtr<FIntPoint>& Option : ResolutionOptions)
        {
            // Compares the sizes but keeps the list's own pointer, because the combo recognises
            // its selection by pointer and a fresh copy of the size would match nothing.
            if (*Option == Settings->GetScreenResolution())
            {
                Chosen = Option;
            }
        }
    }
    // OptionsSource keeps the address of the panel's vector, not a copy, so the vector must live
    // as long as the combo.
    return SNew(SBox).MaxDesiredWidth(
        300.f)[SNew(SComboBox<TSharedPtr<FIntPoint>>)
                   .Tag("ResolutionCombo")
                   .OptionsSource(&ResolutionOptions)
                   .InitiallySelectedItem(Chosen)
                   .ComboBoxStyle(&FVQStyle::GetComboBoxStyle())
                   .ItemStyle(&FVQStyle::GetComboRowStyle())
                   .MaxListHeight(380.f)
                   .OnGenerateWidget([this](TSharedPtr<FIntPoint> Item) { return MakeResolutionItem(Item); })
                   .OnSelectionChanged(
                       [](TSharedPtr<FIntPoint> Item, ESelectInfo::Type)
                       {
                           // Only chosen here; "Übernehmen" applies it.
                           UVQUserSettings* Settings = UVQUserSettings::Get();
                           // The combo reports a null item when its selection is cleared; the
                           // stored resolution then stays as it is.
                           if (Item && Settings)
                           {
                               Settings->SetScreenResolution(*Item);
                           }
                       })[Button]];
}

// Builds one entry of the opened list. Its texts are plain values and not bound lambdas, since an
// entry's size does not change after it is made.
TSharedRef<SWidget> SVQSettingsPanel::MakeResolutionItem(TSharedPtr<FIntPoint> Item)
{
    const FIntPoint Size = Item ? *Item : FIntPoint();
    return SNew(SHorizontalBox) +
           SHorizontalBox::Slot().FillWidth(1.f).VAlign(
               VAlign_Center)[SNew(STextBlock)
                                  .Text(FText::FromString(FVQResolutionList::FormatSize(Size)))
                                  .Font(FVQStyle::Font(14.f, 1))
                                  .ColorAndOpacity(FVQStyle::TextPrimary)] +
           SHorizontalBox::Slot()
               .AutoWidth()
               .VAlign(VAlign_Center)
               .Padding(
                   16.f, 0.f, 0.f,
                   0.f)[SNew(STextBlock)
                            .Text(FText::FromString(FVQResolutionList::GetLabel(Size, DesktopResolution)))
                            .Font(FVQStyle::Font(12.f, 0))
                            .ColorAndOpacity(FVQStyle::TextMuted)];
}

// One row for a single quality group, with the group wording of the chips and no hint. The caller
// supplies the group through the getter and setter.
TSharedRef<SVQRow> SVQSettingsPanel::MakeQualityRow(const FText& Label, FIntGetter Getter, FIntSetter Setter)
{
    return MakeOptionRow(Label, QualityChips(false), std::move(Getter), std::move(Setter), FText());
}

// Slots are added from top to bottom, so the order of the statements is the order on screen. The
// lambdas fetch the settings object on each call instead of keeping a pointer to it.
TSharedRef<SWidget> SVQSettingsPanel::MakeDisplayPage()
{
    // Returns the new slot, so padding and content can be chained onto it; AutoHeight keeps each
    // row at its natural height.
    const auto Slot = [](TSharedRef<SVerticalBox>& Page) -> SVerticalBox::FSlot&
    { return Page->AddSlot().AutoHeight(); };
    TSharedRef<SVerticalBox> Page = SNew(SVerticalBox);

    Slot(Page).Padding(14.f, 6.f, 0.f, 4.f)[FVQStyle::MakeSectionHeader(LOCTEXT("SDisplay", "Anzeige"))];
    // The 15 seconds are fixed text. The countdown itself belongs to FVQDisplayConfirmation, so a
    // change of its length has to be repeated here.
    Slot(Page)[MakeRow(
        LOCTEXT("Res", "Auflösung"), MakeResolutionCombo(),
        LOCTEXT("ResHint",
                "Nach dem Übernehmen hast du 15 Sekunden, um die neue Einstellung zu bestätigen."))];
    // The chips stand in the order of EWindowMode: 0 fullscreen, 1 borderless, 2 windowed. That
    // lets the index be cast directly in both directions, so the order must not change.
    Slot(Page)[MakeOptionRow(
        LOCTEXT("Win", "Fenstermodus"),
        {LOCTEXT("FS", "Vollbild"), LOCTEXT("WFS", "Randloses Fenster"), LOCTEXT("Wnd", "Fenster")},
        []
        {
            const UVQUserSettings* Settings = UVQUserSettings::Get();
            return Settings ? int32(Settings->GetFullscreenMode()) : -1;
        },
        [](int32 Mode)
        {
            if (UVQUserSettings* Settings = UVQUserSettings::Get())
            {
                // Keeps the cast inside the three real modes: an index of 3, the enum's own count
                // value, would become 2, windowed.
                Settings->SetFullscreenMode(EWindowMode::Type(FMath::Clamp(Mode, 0, 2)));
            }
        },
        FText())];
    Slot(Page)[MakeToggleRow(
        LOCTEXT("VSync", "VSync"),
        []
        {
            const UVQUserSettings* Settings = UVQUserSettings::Get();
            return Settings && Settings->IsVSyncEnabled();
        },
        [](bool bOn)
        {
            if (UVQUserSettings* Settings = UVQUserSettings::Get())
            {
                Settings->SetVSyncEnabled(bOn);
            }
        },
        LOCTEXT("VSyncHint", "Verhindert Bildrisse, erhöht aber die Eingabeverzögerung leicht."))];
    // The setting holds a frame rate and the row a chip index; FrameRateChip and FrameRateForChip
    // translate between them. A chip added or moved here needs the same change in both functions,
    // or a label would set another limit than it names.
    Slot(Page)[MakeOptionRow(
        LOCTEXT("Fps", "Bildratenbegrenzung"),
        {FText::FromString("30"), FText::FromString("60"), FText::FromString("120"), FText::FromString("144"),
         LOCTEXT("Unl", "Unbegrenzt")},
        []
        {
            const UVQUserSettings* Settings = UVQUserSettings::Get();
            return Settings ? FVQSettingsValues::FrameRateChip(Settings->GetFrameRateLimit()) : -1;
        },
        [](int32 Chip)
        {
            if (UVQUserSettings* Settings = UVQUserSettings::Get())
            {
                Settings->SetFrameRateLimit(FVQSettingsValues::FrameRateForChip(Chip));
            }
        },
        FText())];
    // With a step of 5 the slider stops at 50, 55 and so on up to 100. RenderScaleFromSlider turns
    // the position into the stored value.
    Slot(Page)[MakeSliderRow(
        LOCTEXT("Scale", "Renderauflösung"),
        []
        {
            const UVQUserSettings* Settings = UVQUserSettings::Get();
            return Settings ? float(Settings->RenderScalePercent) : 0.f;
        },
        [](float Value)
        {
            if (UVQUserSettings* Settings = UVQUserSettings::Get())
            {
                Settings->RenderScalePercent = FVQSettingsValues::RenderScaleFromSlider(Value);
            }
        },
        50.f, 100.f, "%.0f %%", 5.f,
        LOCTEXT("ScaleHint", "Unter 100 % rechnet das Spiel intern kleiner und skaliert hoch (mehr FPS)."))];

    // Static so that the lambda below, which captures nothing, can still use it long after this
    // function has returned, and the text is not looked up again on each read.
    static const FText Custom = LOCTEXT("Custom", "Benutzerdefiniert");
    Slot(Page).Padding(14.f, 22.f, 0.f, 4.f)[FVQStyle::MakeSectionHeader(
        LOCTEXT("SQuality", "Qualität"), TAttribute<FText>::Create(
                                             []
                                             {
                                                 const UVQUserSettings* Settings = UVQUserSettings::Get();
                                                 // The overall level is negative when the groups do
                                                 // not share one level. With shadows at 0 and the
                                                 // rest at 2 it is -1, and the header adds
                                                 // "Benutzerdefiniert"; once all agree again the
                                                 // addition disappears.
                                                 return Settings && Settings->GetOverallScalabilityLevel() < 0
                                                            ? Custom
                                                            : FText();
                                             }))];
    // Chips and detection button are stacked into one control, so they share a single label and
    // hint.
    TSharedRef<SWidget> Preset =
        SNew(SVerticalBox) +
        SVerticalBox::Slot().AutoHeight()[MakeChipRow(
            QualityChips(true),
            []
            {
                const UVQUserSettings* Settings = UVQUserSettings::Get();
                // For mixed levels this is -1 as well, so no preset chip matches.
                return Settings ? Settings->GetOverallScalabilityLevel() : -1;
            },
            [](int32 Level)
            {
                if (UVQUserSettings* Settings = UVQUserSettings::Get())
                {
                    // Sets the quality groups together. The rows further down show the new level
                    // by themselves, because their getters read the same settings object.
                    Settings->SetOverallScalabilityLevel(Level);
                }
            })] +
        SVerticalBox::Slot()
            .AutoHeight()
            .HAlign(HAlign_Left)
            .Padding(
                0.f, 8.f, 0.f,
                0.f)[SNew(SVQButton)
                         .Tag("DetectQuality")
                         .Variant(1)
                         .FontSize(12.5f)
                         .Padding(FMargin(16.f, 8.f, 16.f, 8.f))
                         .Text(LOCTEXT("Detect", "Automatisch erkennen"))
                         .ToolTipText(LOCTEXT(
                             "DetectTip", "Misst CPU und Grafikkarte kurz aus und wählt passende Stufen."))
                         .OnClicked([this] { return AutoDetectQuality(); })];
    Slot(Page)[MakeRow(LOCTEXT("Preset", "Voreinstellung"), Preset,
                       LOCTEXT("PresetHint", "Setzt alle Stufen unten auf einmal."))];
    // This picks the method and is separate from the AntiAliasing quality group in the table
    // below, which sets how finely it works. The chip order must agree with AntiAliasingChip and
    // AntiAliasingForChip.
    Slot(Page)[MakeOptionRow(
        LOCTEXT("AAM", "Kantenglättung"),
        {FText::FromString("TSR"), FText::FromString("TAA"), FText::FromString("FXAA"),
         LOCTEXT("AAOff", "Aus")},
        GetChip(&UVQUserSettings::AntiAliasingMethod, &FVQSettingsValues::AntiAliasingChip),
        SetChip(&UVQUserSettings::AntiAliasingMethod, &FVQSettingsValues::AntiAliasingForChip),
        LOCTEXT("AAMHint",
                "TSR: schärfstes Bild (Standard). TAA: schneller. FXAA: sehr schnell, etwas unschärfer."))];
    struct FGroupRow
    {
        FText Label;
        EQualityGroup Group;
    };
    // One row per entry, in this order. A further group needs just a label and its enum value
    // here.
    const FGroupRow Groups[] = {
        {LOCTEXT("View", "Sichtweite"), EQualityGroup::ViewDistance},
        {LOCTEXT("Shadows", "Schatten"), EQualityGroup::Shadow},
        {LOCTEXT("GI", "Globale Beleuchtung"), EQualityGroup::GlobalIllumination},
        {LOCTEXT("Refl", "Reflexionen"), EQualityGroup::Reflection},
        {LOCTEXT("Tex", "Texturen"), EQualityGroup::Texture},
        {LOCTEXT("Fx", "Effekte"), EQualityGroup::Effects},
        {LOCTEXT("Foliage", "Vegetation"), EQualityGroup::Foliage},
        {LOCTEXT("Shading", "Materialien (Shading)"), EQualityGroup::Shading},
        {LOCTEXT("PP", "Post-Processing"), EQualityGroup::PostProcess},
        {LOCTEXT("AA", "Kantenglättung (Qualität)"), EQualityGroup::AntiAliasing},
    };
    // GetGroup and SetGroup copy the group into their lambdas, so the rows keep working after this
    // local table is gone.
    for (const FGroupRow& Row : Groups)
    {
        Slot(Page)[MakeQualityRow(Row.Label, GetGroup(Row.Group), SetGroup(Row.Group))];
    }

    Slot(Page).Padding(14.f, 22.f, 0.f, 4.f)[FVQStyle::MakeSectionHeader(LOCTEXT("SImage", "Bild"))];
    // Stored exactly as shown, hence scale 1 and a converter that returns its input. The range
    // lies evenly around 1.0, with 40 steps of 0.01 to either side.
    Slot(Page)[MakeSliderRow(LOCTEXT("Bright", "Helligkeit"), GetScaled(&UVQUserSettings::Brightness, 1.f),
                             SetConverted(&UVQUserSettings::Brightness, [](float Value) { return Value; }),
                             0.6f, 1.4f, "%.2f", 0.01f, FText())];
    Slot(Page)[MakeToggleRow(LOCTEXT("Blur", "Bewegungsunschärfe"), GetBool(&UVQUserSettings::bMotionBlur),
                             SetBool(&UVQUserSettings::bMotionBlur), FText())];
    return Page;
}

#undef LOCTEXT_NAMESPACE
