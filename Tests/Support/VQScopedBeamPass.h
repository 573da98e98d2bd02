#pragma once

// The beam pass is chosen for the whole process, and tests switch it to compare both paths. A test
// that switches it holds one of these, which puts back the pass the process had when the scope ends,
// also when a failed assertion ends the test early: the tests after it then run on the pass the
// process was started with, not on whichever the failed test left.

#include "Physics/VQSoftBody.h"

class FScopedBeamPass
{
public:
    FScopedBeamPass() = default;
    ~FScopedBeamPass() { FVQSoftBody::SetVectorBeamPassEnabled(bBefore); }
    FScopedBeamPass(const FScopedBeamPass&) = delete;
    FScopedBeamPass& operator=(const FScopedBeamPass&) = delete;

    // Switches to the vector pass (true) or the scalar one; returns whether the vector pass now runs,
    // which it cannot on a processor without AVX2 and FMA.
    bool Use(bool bVector) const
    {
        FVQSoftBody::SetVectorBeamPassEnabled(bVector);
        return FVQSoftBody::IsVectorBeamPassEnabled();
    }

private:
    const bool bBefore = FVQSoftBody::IsVectorBeamPassEnabled();
};
