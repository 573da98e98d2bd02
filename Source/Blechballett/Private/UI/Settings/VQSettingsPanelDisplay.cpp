// The graphics page: display mode, quality levels with the preset and detection, image.

#include "UI/Settings/VQSettingsPanel.h"

#include "UI/Settings/VQResolutionList.h"
#include "Widgets/Layout/SBox.h"
#include "Widgets/SPanel.h"

#define LOCTEXT_NAMESPACE "VQSettings"

void SVQSettingsPanel::BuildResolutionList()
{
    DesktopResolution = FIntPoint(0, 0);
    Resolutions = FVQResolutionList::Build(UVQUserSettings::Get(), DesktopResolution);
    ResolutionOptions.clear();
    for (const FIntPoint& Size : Resolutions)
    {
        ResolutionOptions.push_back(std::make_shared<FIntPoint>(Size));
    }
}

FText SVQSettingsPanel::GetAspectRatioLabel() const
{
    const UVQUserSettings* Settings = UVQUserSettings::Get();
    return Settings ? FText::FromString(
                          FVQResolutionList::GetLabel(Settings->GetScreenResolution(), DesktopResolution))
                    : FText();
}

FReply SVQSettingsPanel::AutoDetectQuality()
{
    return FReply::Handled();
}

TSharedRef<SWidget> SVQSettingsPanel::MakeDisplayPage()
{
    return SNew(SVerticalBox);
}

TSharedRef<SWidget> SVQSettingsPanel::MakeResolutionCombo()
{
    return SNew(SBox);
}

TSharedRef<SWidget> SVQSettingsPanel::MakeResolutionItem(TSharedPtr<FIntPoint>)
{
    return SNew(SBox);
}

TSharedRef<SVQRow> SVQSettingsPanel::MakeQualityRow(const FText& Label, FIntGetter Getter, FIntSetter Setter)
{
    return MakeOptionRow(Label, {}, std::move(Getter), std::move(Setter), FText());
}

#undef LOCTEXT_NAMESPACE
