// Blechballett's entry point. The game framework (levels, menus, rendering) is not built yet, so the
// executable reports its version and exits.

#include "CoreTypes.h"
#include "Misc/Parse.h"

#include <cstdio>

int main(int ArgC, char** ArgV)
{
    FCommandLine::SetFromArguments(ArgC, ArgV);
    std::printf("Blechballett %s\n", VQ_PROJECT_VERSION);
    std::printf("The game framework is not built yet: this build has the vehicle definition loader only.\n");
    return 0;
}
