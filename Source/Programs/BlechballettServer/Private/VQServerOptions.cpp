/*
 * Turns the argument list into option fields in one pass from left to right, so a repeated option
 * keeps its last value. Each argument is split into key and optional value, then matched by name;
 * options with a value go through TakeValue, switches through Switch, and numbers also through
 * ParseInt. The first error ends the pass with a message in OutError, while fields set by earlier
 * arguments keep their new values.
 */
#include "VQServerOptions.h"

#include <charconv>

namespace
{
// Accepts Text only if the whole of it is a decimal number within Min..Max. "80x" fails because
// parsing stops before the end, and "+80" or " 80" because from_chars skips neither a plus sign
// nor spaces. Out is written only on success, so a refused value leaves the option as it was.
bool ParseInt(FStringView Text, int32 Min, int32 Max, int32& Out)
{
    int32 Value = 0;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    if (Text.empty() || Error != std::errc() || End != Text.data() + Text.size() || Value < Min ||
        Value > Max)
    {
        return false;
    }
    Out = Value;
    return true;
}
} // namespace

bool FVQServerOptions::Parse(const std::vector<FString>& Arguments, FString& OutError)
{
    for (size_t Index = 0; Index < Arguments.size(); ++Index)
    {
        FString Key = Arguments[Index];
        FString Value;
        bool bHasValue = false;
        // Only the first '=' of an argument starting with "--" splits it: "--name=a=b" gives the
        // key "--name" and the value "a=b". "--name=" counts as having a value, an empty one.
        if (const size_t Equals = Key.find('='); Key.rfind("--", 0) == 0 && Equals != FString::npos)
        {
            Value = Key.substr(Equals + 1);
            Key = Key.substr(0, Equals);
            bHasValue = true;
        }
        auto TakeValue = [&]() -> bool
        {
            if (!bHasValue)
            {
                if (Index + 1 >= Arguments.size())
                {
                    OutError = "option " + Key + " needs a value";
                    return false;
                }
                // Moves the outer loop's own index, so the value is not read again as an option.
                // Whatever follows is taken, even text that starts with "--".
                Value = Arguments[++Index];
            }
            return true;
        };
        auto Switch = [&](bool& Flag) -> bool
        {
            if (bHasValue)
            {
                OutError = "option " + Key + " takes no value";
                return false;
            }
            Flag = true;
            return true;
        };
        bool bOk = true;
        if (Key == "--help" || Key == "-h")
        {
            bOk = Switch(bHelp);
        }
        else if (Key == "--name")
        {
            bOk = TakeValue();
            Name = Value;
        }
        else if (Key == "--port")
        {
            bOk = TakeValue() && ParseInt(Value, 0, 65535, Port);
            // An empty OutError means that TakeValue succeeded and the number was refused;
            // otherwise its "needs a value" message is kept. This relies on the caller passing
            // OutError in empty.
            if (bOk == false && OutError.empty())
            {
                OutError = "--port must be a whole number 0..65535, not \"" + Value + "\"";
            }
        }
        else if (Key == "--max-players")
        {
            bOk = TakeValue() && ParseInt(Value, 1, MaxPlayerLimit, MaxPlayers);
            if (!bOk && OutError.empty())
            {
                OutError = "--max-players must be a whole number 1.." + std::to_string(MaxPlayerLimit) +
                           ", not \"" + Value + "\"";
            }
        }
        else if (Key == "--map")
        {
            bOk = TakeValue();
            Map = Value;
        }
        else if (Key == "--bind")
        {
            // Checked when the sockets open.
            bOk = TakeValue();
            Bind = Value;
        }
        else if (Key == "--master")
        {
            bOk = TakeValue();
            MasterUrl = Value;
        }
        else if (Key == "--port-file")
        {
            bOk = TakeValue();
            PortFile = Value;
        }
        else if (Key == "--local")
        {
            bOk = Switch(bLocal);
        }
        else if (Key == "--public")
        {
            bOk = Switch(bPublic);
        }
        else if (Key == "--no-lan")
        {
            // Switch can only set a flag to true, while this option clears one. The throwaway flag
            // still gets "--no-lan=x" refused.
            bool bOff = false;
            bOk = Switch(bOff);
            bLanDiscovery = false;
        }
        else
        {
            OutError = "unknown option \"" + Key + "\"";
            return false;
        }
        if (!bOk)
        {
            return false;
        }
    }
    return true;
}

FString FVQServerOptions::GetUsage()
{
    // The defaults and the 1..64 range are typed out here, not taken from the fields, so a change
    // to those must be repeated in this text.
    return "Usage: BlechballettServer [options]\n"
           "  --name TEXT          server name shown in the server list (default \"Blechballett Server\")\n"
           "  --port N             TCP and UDP game port, 0 lets the system choose (default 47010)\n"
           "  --max-players N      player limit 1..64 (default 8)\n"
           "  --bind ADDRESS       IPv4 address to listen on (default 0.0.0.0)\n"
           "  --map ID             map the clients open (default CrashTest)\n"
           "  --local              started by the game for its own player\n"
           "  --public --master URL  a public server and its master server's address\n"
           "  --no-lan             do not listen for LAN discovery on 47010..47013 besides the game port\n"
           "  --port-file PATH     write the game port there once listening\n"
           "  --help               this text\n"
           "The password comes from the environment variable VQ_SERVER_PASSWORD (empty: none).\n"
           "SIGTERM or SIGINT stops the server cleanly.\n";
}
