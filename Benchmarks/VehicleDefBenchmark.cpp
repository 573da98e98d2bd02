// Parsing a built-in car's definition file: what a car's first spawn in a run costs.

#include "Physics/VQVehicleDef.h"
#include "Physics/VQVehicleDefLoader.h"

#include "Misc/FileHelper.h"

#include <benchmark/benchmark.h>

// Loads the definition text once, outside the timed loop, so the measurement covers parsing
// without disk access, and reports the beam count and byte throughput beside the time.
static void BM_ParseVehicleDefinition(benchmark::State& State, const char* Id)
{
    FString Text;
    if (!FFileHelper::LoadFileToString(Text, ResolveVehicleDefinitionPath(Id)))
    {
        State.SkipWithError("vehicle file missing");
        return;
    }
    size_t Beams = 0;
    for (auto _ : State)
    {
        // Made anew in each pass so no parse sees an earlier one's beams; its construction and
        // destruction are therefore timed too.
        FVQVehicleDef Def;
        FString Error;
        const bool bOk = ParseVehicleDefinition(Def, Text, Error);
        benchmark::DoNotOptimize(bOk);
        Beams = Def.beams.size();
    }
    State.counters["beams"] = static_cast<double>(Beams);
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Text.size()));
}
BENCHMARK_CAPTURE(BM_ParseVehicleDefinition, Vortice, "Vortice")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseVehicleDefinition, Falco, "Falco")->Unit(benchmark::kMillisecond);
