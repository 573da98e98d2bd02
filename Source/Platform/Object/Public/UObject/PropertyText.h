#pragma once

// Reflected values as config text, in the engine's forms:
//   bool True/False; whole numbers in decimal; floats as the shortest text that reads back to the
//   same value, with a point whatever the process locale ("2.2", "0.8"); enumerators by name;
//   names plain; strings in double quotes with \" \\ \n \r \t escaped (so no value can end a line,
//   start a section or hide a comment); structs as (Field=Value,...) in declaration order, colours
//   as (R=...,G=...,B=...,A=...); arrays inside structs as (Value,Value,...).
// Import reads what export writes and also the engine's laxer forms (unquoted strings, "1"/"yes"
// for booleans, qualified enumerators "EVQAction::Brake", fields in any order, missing fields left
// as they are). Import never throws and never half-applies a scalar: on error the value is unchanged.

#include "CoreMinimal.h"
#include "UObject/UnrealType.h"

struct FPropertyText
{
    static FString ExportText(const FProperty& Property, const void* Value);
    // False with OutError when the text is not a value of the property. A struct or array keeps
    // what it read before the error (fields are independent), the failing field stays unchanged.
    static bool ImportText(const FProperty& Property, void* Value, FStringView Text, FString& OutError);

    // The pieces, for callers that need one rule alone.
    static FString QuoteString(FStringView Text);
    // Reads a quoted string starting at Text[0] == '"'; returns the characters consumed (0 on error).
    static size_t UnquoteString(FStringView Text, FString& OutValue);
    static FString FloatToText(float Value);
    static FString DoubleToText(double Value);
};

// Config properties (CPF_Config) of an object to and from its class's config section.
struct FConfigProperties
{
    // Reads every config property of the object that the merged config has a value for; a value
    // that does not read is logged and skipped (the property keeps what it had).
    static void Load(UObject& Object, FStringView ConfigName, FStringView Section);
    // Writes every config property that ShouldSave accepts (all when it is empty) into the user's
    // layer, and removes the others' keys from it; not yet to disk (FConfigCacheIni::Flush).
    static void Save(const UObject& Object, FStringView ConfigName, FStringView Section,
                     const std::function<bool(const FProperty&)>& ShouldSave = {});
};
