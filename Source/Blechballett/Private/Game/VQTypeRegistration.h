#pragma once

// The game's reflected types are registered by one call, in a fixed order, when the game module
// starts: the game's main and every test program call it before anything looks a type up. Classes
// are then found by script path ("/Script/Blechballett.VQGameMode"), structs and enums likewise.

struct FVQTypeRegistration
{
    // Registers every type of the game once; later calls do nothing.
    static void RegisterAll();
};
