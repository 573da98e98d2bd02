#pragma once

// Moves the HTTP transfers on once per frame, before the worlds tick, so their progress and
// completion handlers run on the game thread between frames' work.

struct FVQHttpPump
{
    // Joins the engine loop once; later calls do nothing.
    static void Startup();
};
