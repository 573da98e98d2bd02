// The sub-step trace of the first wheel's suspension arms, a diagnostic the test harness arms.

#include "Logging/LogMacros.h"
#include "Physics/VQSoftBody.h"

#include <algorithm>

DEFINE_LOG_CATEGORY_STATIC(LogVQSoftBodyTrace, Log);

void FVQSoftBody::TraceSuspensionArms()
{
    --TraceSubsteps;
    if (Wheels.empty())
    {
        return;
    }
    FString Line;
    for (const int32 Beam : Wheels[0].ArmBeams)
    {
        const float Length =
            (Positions[size_t(BeamNodeA[size_t(Beam)])] - Positions[size_t(BeamNodeB[size_t(Beam)])]).Size();
        Line +=
            fmt::format(" #{}:{:+.4f}{}", Beam, Length / std::max(InitialLength[size_t(Beam)], 1e-4f) - 1.f,
                        bBeamBroken[size_t(Beam)] ? "X" : "");
    }
    UE_LOG(LogVQSoftBodyTrace, Log, "substep trace ({} left): arms{}", TraceSubsteps, Line);
}
