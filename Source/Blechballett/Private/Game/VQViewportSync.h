#pragma once

// Keeps the game viewport's size equal to the window's drawable size: every frame, after the input
// and before the widgets are laid out and painted, so the menus and the HUD fit the window.

struct FVQViewportSync
{
    // Joins the engine loop once; later calls do nothing.
    static void Startup();
};
