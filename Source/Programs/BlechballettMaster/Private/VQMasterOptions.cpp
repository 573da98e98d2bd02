/*
 * Reads the master server's command line into its options and supplies the help text. Parse walks
 * the arguments once, splits "--key=value" or takes the next argument as the value, and looks the
 * key up in a table of numeric options or among the three text options. A value is stored as soon
 * as it passes its check, so after an error the earlier options are already set, and a repeated
 * option ends with its last value.
 */
#include "VQMasterServer.h"

#include <charconv>
#include <cmath>

namespace
{
// The whole text must be one number, so "90s" and an empty text fail. Out is written only on
// success.
bool ParseNumber(FStringView Text, double Min, double Max, double& Out)
{
    double Value = 0.0;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    // from_chars also reads "inf" and "nan". A NaN would slip through both range comparisons, as
    // these are false for it, hence the isfinite test.
    if (Text.empty() || Error != std::errc() || End != Text.data() + Text.size() || !std::isfinite(Value) ||
        Value < Min || Value > Max)
    {
        return false;
    }
    Out = Value;
    return true;
}
} // namespace

bool FVQMasterOptions::Parse(const std::vector<FString>& Arguments, FString& OutError)
{
    // Options that take a number: the range it must lie in, and where it goes.
    struct FNumberOption
    {
        FStringView Key;
        double Min;
        double Max;
        std::function<void(double)> Set;
    };
    // Times are given in seconds and kept in milliseconds, so "--server-ttl 1.5" stores 1500. The
    // upper limits keep the casts to int32 in range.
    const FNumberOption NumberOptions[] = {
        {"--port", 0, 65535, [this](double V) { Port = int32(V); }},
        {"--server-ttl", 1, 86400, [this](double V) { Store.ServerTtlMs = int64(V * 1000); }},
        {"--presence-ttl", 1, 86400, [this](double V) { Store.PresenceTtlMs = int64(V * 1000); }},
        {"--rate", 0.01, 1e6, [this](double V) { Limits.RequestsPerSecond = V; }},
        {"--burst", 1, 1e6, [this](double V) { Limits.RequestBurst = V; }},
        {"--max-connections", 1, 100000, [this](double V) { Limits.MaxConnections = int32(V); }},
    };
    for (size_t Index = 0; Index < Arguments.size(); ++Index)
    {
        FString Key = Arguments[Index];
        FString Value;
        bool bHasValue = false;
        // Only keys with two dashes are split, at the first '=', so a value may contain further
        // '=' signs. "--bind=" counts as having a value, an empty one.
        if (const size_t Equals = Key.find('='); Key.rfind("--", 0) == 0 && Equals != FString::npos)
        {
            Value = Key.substr(Equals + 1);
            Key.resize(Equals);
            bHasValue = true;
        }
        if (Key == "--help" || Key == "-h")
        {
            // Parsing goes on after the help flag, so a wrong option later in the line is still
            // reported.
            bHelp = true;
            continue;
        }
        const bool bKnownText = Key == "--bind" || Key == "--redis" || Key == "--port-file";
        const auto Number = std::find_if(std::begin(NumberOptions), std::end(NumberOptions),
                                         [&](const FNumberOption& Option) { return Option.Key == Key; });
        // Tested before a value is taken, so an unknown last option is reported as unknown and not
        // as lacking a value.
        if (!bKnownText && Number == std::end(NumberOptions))
        {
            OutError = "unknown option \"" + Key + "\"";
            return false;
        }
        if (!bHasValue)
        {
            if (Index + 1 >= Arguments.size())
            {
                OutError = "option " + Key + " needs a value";
                return false;
            }
            // Steps over the value so the loop does not read it as a key. It is taken even if it
            // starts with "--".
            Value = Arguments[++Index];
        }
        if (Number != std::end(NumberOptions))
        {
            double Parsed = 0.0;
            // These two end up as int32; without this test "--port 80.5" would quietly become 80.
            const bool bWhole = Key == "--port" || Key == "--max-connections";
            if (!ParseNumber(Value, Number->Min, Number->Max, Parsed) ||
                (bWhole && Parsed != std::floor(Parsed)))
            {
                OutError = Key + " must be a number " + FString(bWhole ? "(whole) " : "") +
                           std::to_string(Number->Min) + ".." + std::to_string(Number->Max) + ", not \"" +
                           Value + "\"";
                return false;
            }
            Number->Set(Parsed);
        }
        else if (Key == "--bind")
        {
            Bind = Value;
        }
        else if (Key == "--redis")
        {
            RedisUrl = Value;
        }
        else
        {
            PortFile = Value;
        }
    }
    return true;
}

FString FVQMasterOptions::GetUsage()
{
    return "Usage: BlechballettMaster [options]\n"
           "  --port N              HTTP port, 0 lets the system choose (default 47080)\n"
           "  --bind ADDRESS        IPv4 address to listen on (default 0.0.0.0)\n"
           "  --redis URL           keep the state in Redis (redis://host[:port][/db]) so that several\n"
           "                        master processes share it; default: in this process's memory\n"
           "  --server-ttl S        seconds a public server stays listed after its last heartbeat (default "
           "90)\n"
           "  --presence-ttl S      seconds a player's presence lasts after the last post (default 90)\n"
           "  --rate N --burst N    requests a second per client address, and the burst (default 10, 60)\n"
           "  --max-connections N   open connections at most (default 1024)\n"
           "  --port-file PATH      write the port there once listening\n"
           "  --help                this text\n"
           "Logs go to standard error; SIGTERM or SIGINT stops the server cleanly.\n";
}
