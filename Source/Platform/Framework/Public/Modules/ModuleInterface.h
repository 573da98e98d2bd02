#pragma once

// A module: a piece of the program that is started when it is first asked for by name and shut down
// when the program ends.

class IModuleInterface
{
public:
    virtual ~IModuleInterface() = default;
    virtual void StartupModule() {}
    virtual void ShutdownModule() {}
};
