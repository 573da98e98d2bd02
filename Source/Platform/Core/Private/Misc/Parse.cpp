/*
 * Looks up values and switches in a command-line string and holds the process's own command line.
 * A lookup walks the tokens in order and the first match wins. SetFromArguments writes the quoting
 * that ForEachToken and Unquote read back, so a change to the quote or escape rules has to be made
 * in all three.
 */
#include "Misc/Parse.h"

#include "Misc/StringUtil.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace
{
bool IsSpace(char C)
{
    return C == ' ' || C == '\t' || C == '\r' || C == '\n';
}

// Inside double quotes a backslash makes the next '"' or '\\' a character of the value, so that an
// argument holding quotes comes through as one token (see FCommandLine::SetFromArguments).
bool IsEscape(FStringView Text, size_t I)
{
    // A backslash before another character, or at the very end, is an ordinary character.
    return Text[I] == '\\' && I + 1 < Text.size() && (Text[I + 1] == '"' || Text[I + 1] == '\\');
}

// Calls Visit(Token) for every white-space separated token; quotes group spaces.
template <typename FVisit> bool ForEachToken(FStringView Stream, FVisit&& Visit)
{
    // Tokens are views into Stream with their quotes still on: -Name="Old Harbor" -Windowed gives
    // -Name="Old Harbor" and then -Windowed. The walk stops with true as soon as Visit returns
    // true.
    size_t I = 0;
    while (I < Stream.size())
    {
        while (I < Stream.size() && IsSpace(Stream[I]))
        {
            ++I;
        }
        if (I >= Stream.size())
        {
            break;
        }
        const size_t Start = I;
        bool bInQuotes = false;
        // A quote that is never closed makes the token run to the end of the stream.
        while (I < Stream.size() && (bInQuotes || !IsSpace(Stream[I])))
        {
            if (bInQuotes && IsEscape(Stream, I))
            {
                // Steps over both characters, so an escaped quote does not end the quoted part.
                I += 2;
                continue;
            }
            if (Stream[I] == '"')
            {
                bInQuotes = !bInQuotes;
            }
            ++I;
        }
        if (Visit(Stream.substr(Start, I - Start)))
        {
            return true;
        }
    }
    return false;
}

// Removes quotes wherever they stand in the token and resolves escapes inside them: "a \"b\""
// becomes a "b". Outside quotes a backslash is kept.
FString Unquote(FStringView Text)
{
    FString Out;
    Out.reserve(Text.size());
    bool bInQuotes = false;
    for (size_t I = 0; I < Text.size(); ++I)
    {
        if (bInQuotes && IsEscape(Text, I))
        {
            Out.push_back(Text[++I]);
        }
        else if (Text[I] == '"')
        {
            bInQuotes = !bInQuotes;
        }
        else
        {
            Out.push_back(Text[I]);
        }
    }
    return Out;
}
} // namespace

// Match is a prefix of the token and normally includes the equals sign: "VQMap=" on -VQMap=Harbor
// gives Harbor, whereas "VQMap" would give =Harbor. OutValue is untouched when nothing matches.
bool FParse::Value(FStringView Stream, FStringView Match, FString& OutValue)
{
    if (Match.empty())
    {
        return false;
    }
    return ForEachToken(Stream,
                        [&](FStringView Token)
                        {
                            // A key may be written with a leading '-' ("-VQMap=Harbor") as well as bare.
                            if (!Token.empty() && (Token[0] == '-' || Token[0] == '/') &&
                                !(Match[0] == '-' || Match[0] == '/'))
                            {
                                Token.remove_prefix(1);
                            }
                            if (!FStringUtil::StartsWith(Token, Match, true))
                            {
                                return false;
                            }
                            OutValue = Unquote(Token.substr(Match.size()));
                            return true;
                        });
}

namespace
{
// Reads the whole value text of Match as a number of type TWide (a leading '+' allowed).
template <typename TWide> bool ParseWholeNumber(FStringView Stream, FStringView Match, TWide& OutParsed)
{
    FString Text;
    if (!FParse::Value(Stream, Match, Text) || Text.empty())
    {
        return false;
    }
    // std::from_chars does not accept a leading plus sign, so it is skipped here.
    const char* Begin = Text.data() + (Text[0] == '+' ? 1 : 0);
    const char* End = Text.data() + Text.size();
    const auto [Ptr, Ec] = std::from_chars(Begin, End, OutParsed);
    // Requiring the end of the text rejects trailing characters: "12px" stops at the p and fails,
    // as does "1.5" read as a whole number.
    return Ec == std::errc() && Ptr == End;
}
} // namespace

// Parses in 64 bits so that 3000000000 is seen as out of range instead of being cut to a wrong
// int32. OutValue changes on success alone.
bool FParse::Value(FStringView Stream, FStringView Match, int32& OutValue)
{
    int64 Parsed = 0;
    if (!ParseWholeNumber(Stream, Match, Parsed) || Parsed < std::numeric_limits<int32>::min() ||
        Parsed > std::numeric_limits<int32>::max())
    {
        return false;
    }
    OutValue = static_cast<int32>(Parsed);
    return true;
}

bool FParse::Value(FStringView Stream, FStringView Match, float& OutValue)
{
    double Parsed = 0.0;
    // std::from_chars reads "inf" and "nan" as valid numbers, so they are turned away here.
    if (!ParseWholeNumber(Stream, Match, Parsed) || !std::isfinite(Parsed))
    {
        return false;
    }
    OutValue = static_cast<float>(Parsed);
    return true;
}

// The whole token must match, so "Windowed" finds -Windowed but not -WindowedMode. Pass Param
// without its dash: one leading dash or slash is taken off the token, never off Param.
bool FParse::Param(FStringView Stream, FStringView Param)
{
    if (Param.empty())
    {
        return false;
    }
    return ForEachToken(Stream,
                        [&](FStringView Token)
                        {
                            if (!Token.empty() && (Token[0] == '-' || Token[0] == '/'))
                            {
                                Token.remove_prefix(1);
                            }
                            return FStringUtil::EqualsIgnoreCase(Token, Param);
                        });
}

namespace
{
FString& CommandLineStorage()
{
    static FString Storage;
    return Storage;
}
} // namespace

// Returns a reference to the shared string, so a later Set changes what the caller sees through
// it.
const FString& FCommandLine::Get()
{
    return CommandLineStorage();
}

void FCommandLine::Set(FStringView CommandLine)
{
    CommandLineStorage() = FString(CommandLine);
}

void FCommandLine::SetFromArguments(int ArgC, const char* const* ArgV)
{
    // Each argument must come back as one token with its own characters: white space (line breaks
    // too) and quotes are quoted, and inside the quotes '"' and '\\' are escaped.
    const auto AppendQuoted = [](FString& Out, FStringView Text)
    {
        Out.push_back('"');
        for (const char C : Text)
        {
            if (C == '"' || C == '\\')
            {
                Out.push_back('\\');
            }
            Out.push_back(C);
        }
        Out.push_back('"');
    };
    FString Joined;
    // Starts at 1 to leave out the program name.
    for (int I = 1; I < ArgC; ++I)
    {
        const FStringView Arg = ArgV[I] ? FStringView(ArgV[I]) : FStringView();
        if (!Joined.empty())
        {
            Joined.push_back(' ');
        }
        // A backslash alone needs no quoting, because outside quotes it is read literally.
        const size_t Special = Arg.find_first_of(" \t\r\n\"");
        if (Special == FStringView::npos)
        {
            Joined.append(Arg);
            continue;
        }
        // Quote only the value of "Key=Value" so the key still starts the token.
        const size_t Equals = Arg.find('=');
        // The equals sign must come before the first special character. -Name=Old Harbor becomes
        // -Name="Old Harbor", but in say a=b the space comes first, so the whole argument is
        // quoted to keep it one token.
        if (Equals != FStringView::npos && Equals < Special)
        {
            Joined.append(Arg.substr(0, Equals + 1));
            AppendQuoted(Joined, Arg.substr(Equals + 1));
        }
        else
        {
            AppendQuoted(Joined, Arg);
        }
    }
    Set(Joined);
}
