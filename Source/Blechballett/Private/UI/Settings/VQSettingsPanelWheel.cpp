// The wheel and pedals page and its list of detected devices.

#include "UI/Settings/VQSettingsPanel.h"
#include "Widgets/SPanel.h"

TSharedRef<SWidget> SVQSettingsPanel::MakeWheelPage()
{
    SAssignNew(DeviceList, SVerticalBox);
    return SNew(SVerticalBox) + SVerticalBox::Slot().AutoHeight()[DeviceList];
}

void SVQSettingsPanel::RebuildDeviceList() {}
