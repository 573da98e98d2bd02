#pragma once

// The framework module's start-up: registers its classes (so levels can name them by script path)
// and its asset loaders (basic shapes, glTF meshes, JSON object assets). It runs by itself before
// main in every program that links the module; calling it again does nothing.

struct FFrameworkModule
{
    static void Startup();
    // The engine's built-in console variables (renderer settings); part of the start-up.
    static void RegisterEngineConsoleVariables();
};
