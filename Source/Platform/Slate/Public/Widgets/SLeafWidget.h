#pragma once

// A widget without children: it paints everything itself.

#include "Widgets/SWidget.h"

class SLeafWidget : public SWidget
{
};
