// The audio, camera & HUD, gameplay and network pages.

#include "UI/Settings/VQSettingsPanel.h"

#include "Widgets/SPanel.h"

#define LOCTEXT_NAMESPACE "VQSettings"

TSharedRef<SWidget> SVQSettingsPanel::MakeAudioPage()
{
    return SNew(SVerticalBox);
}

TSharedRef<SWidget> SVQSettingsPanel::MakeCameraPage()
{
    return SNew(SVerticalBox);
}

TSharedRef<SWidget> SVQSettingsPanel::MakeGameplayPage()
{
    return SNew(SVerticalBox);
}

TSharedRef<SWidget> SVQSettingsPanel::MakeNetworkPage()
{
    return SNew(SVerticalBox);
}

#undef LOCTEXT_NAMESPACE
