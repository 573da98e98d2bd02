#pragma once

// All math types at once.

#include "Math/MathFwd.h"
#include "Math/MathUtility.h"
#include "Math/Vector.h"
#include "Math/Vector4.h"
#include "Math/Quat.h"
#include "Math/Rotator.h"
#include "Math/Transform.h"
#include "Math/Box.h"
#include "Math/Plane.h"
#include "Math/Color.h"
#include "Math/RandomStream.h"
