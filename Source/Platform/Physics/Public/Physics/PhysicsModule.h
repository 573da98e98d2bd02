#pragma once

// The rigid-body physics module (Bullet). Startup installs the scene factory, after which every new
// world gets its own scene: gravity (0, 0, -980) cm/s^2, static bodies for the collision of every
// registered primitive component, simulated bodies for those that simulate physics, and traces by
// channel and object type. Startup runs by itself before main in every program that links the
// module; worlds made before it have no scene.

struct FPhysicsModule
{
    // Idempotent.
    static void Startup();
    static bool IsStarted();
};
