// The benchmarks start like the game: its reflected types registered before any world is made.

#include "Game/VQTypeRegistration.h"

#include <benchmark/benchmark.h>

int main(int ArgC, char** ArgV)
{
    FVQTypeRegistration::RegisterAll();
    benchmark::Initialize(&ArgC, ArgV);
    if (benchmark::ReportUnrecognizedArguments(ArgC, ArgV))
    {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
