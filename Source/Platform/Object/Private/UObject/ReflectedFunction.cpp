/*
 * Calls a reflected function from a line of text. The line is split into words; the first names
 * the function, which is looked up in the object's class, and the rest are passed to it as text
 * arguments. Failures return false with a message in OutError.
 */
#include "UObject/ReflectedFunction.h"

#include "UObject/Object.h"

#include <cctype>

bool SplitFunctionArguments(FStringView Command, std::vector<FString>& OutWords)
{
    OutWords.clear();
    size_t I = 0;
    while (I < Command.size())
    {
        if (std::isspace(static_cast<unsigned char>(Command[I])))
        {
            ++I;
            continue;
        }
        if (Command[I] == '"')
        {
            FString Word;
            const size_t Used = FPropertyText::UnquoteString(Command.substr(I), Word);
            if (Used == 0)
            {
                return false;
            }
            OutWords.push_back(std::move(Word));
            I += Used;
            continue;
        }
        const size_t Start = I;
        // Spaces inside parentheses do not end a word, so "Move (X=1, Y=2) 5" gives three words:
        // "Move", "(X=1, Y=2)" and "5".
        int32 Depth = 0;
        while (I < Command.size() && (Depth > 0 || !std::isspace(static_cast<unsigned char>(Command[I]))))
        {
            Depth += Command[I] == '(' ? 1 : Command[I] == ')' ? -1 : 0;
            ++I;
        }
        OutWords.emplace_back(Command.substr(Start, I - Start));
    }
    return true;
}

bool CallFunctionByNameWithArguments(UObject* Object, FStringView Command, FString& OutResult,
                                     FString& OutError)
{
    std::vector<FString> Words;
    if (!IsValid(Object) || !SplitFunctionArguments(Command, Words) || Words.empty())
    {
        OutError = IsValid(Object) ? "no function named in \"" + FString(Command) + "\"" : "no object";
        return false;
    }
    const UClass::FNativeFunction* Function = Object->GetClass()->FindFunctionByName(FName(Words.front()));
    if (!Function)
    {
        OutError = Object->GetClass()->GetName() + " has no function \"" + Words.front() + "\"";
        return false;
    }
    // Copied before the erase, which leaves only the arguments in Words; the error text below
    // still needs the function's name.
    const FString Name = Words.front();
    Words.erase(Words.begin());
    FString Error;
    if (!(*Function)(Object, Words, OutResult, Error))
    {
        OutError = Name + ": " + Error;
        return false;
    }
    return true;
}
