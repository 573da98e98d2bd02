#include "UI/VQChatBox.h"

#include "VQPlayerController.h"

void SVQChatBox::Construct(const FArguments& InArgs)
{
    Owner = InArgs._Owner;
}
