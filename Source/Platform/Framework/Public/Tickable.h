#pragma once

// Objects that tick every frame independently of any world (services of the game instance that
// outlive level changes). They register themselves when constructed and leave when destroyed; the
// engine loop ticks them after the game world, in the order they were made.

#include "CoreMinimal.h"

class FTickableGameObject
{
public:
    FTickableGameObject();
    virtual ~FTickableGameObject();
    FTickableGameObject(const FTickableGameObject&) = delete;
    FTickableGameObject& operator=(const FTickableGameObject&) = delete;

    virtual void Tick(float DeltaTime) = 0;
    // Asked every frame; class default objects and objects being destroyed answer false.
    virtual bool IsTickable() const { return true; }
    // Ticks also while the game world is paused.
    virtual bool IsTickableWhenPaused() const { return false; }

    // One frame of every registered tickable (the engine loop calls this). An object that is destroyed
    // by another one's tick is not ticked afterwards; one made during the pass first ticks next frame.
    static void TickObjects(float DeltaSeconds, bool bWorldPaused);
};
