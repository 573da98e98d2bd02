// The keyboard and gamepad page and the key cells it is made of.

#include "UI/Settings/VQSettingsPanel.h"
#include "Widgets/Layout/SBox.h"
#include "Widgets/SPanel.h"

TSharedRef<SWidget> SVQSettingsPanel::MakeControlsPage()
{
    return SNew(SVerticalBox);
}

TSharedRef<SWidget> SVQSettingsPanel::MakeKeyCell(EVQAction, bool)
{
    return SNew(SBox);
}
