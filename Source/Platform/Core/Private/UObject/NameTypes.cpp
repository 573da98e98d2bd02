#include "UObject/NameTypes.h"

#include "Misc/StringUtil.h"

#include <deque>
#include <mutex>
#include <unordered_map>

namespace
{
// The process-wide name table. Entries are never removed, and a deque keeps references to them stable
// while other threads add names.
struct FNameTable
{
    std::mutex Mutex;
    std::deque<FString> Display;
    std::unordered_map<FString, uint32> ByFoldedText;

    FNameTable()
    {
        // The text "None" is the empty name, as in the engine's name table.
        Display.emplace_back("None");
        ByFoldedText.emplace("none", 0);
    }

    static FNameTable& Get()
    {
        static FNameTable Table;
        return Table;
    }
};
} // namespace

FName::FName(FStringView Text)
{
    if (Text.empty())
    {
        return;
    }
    FNameTable& Table = FNameTable::Get();
    FString Folded = FStringUtil::ToLower(Text);
    std::lock_guard Lock(Table.Mutex);
    const auto It = Table.ByFoldedText.find(Folded);
    if (It != Table.ByFoldedText.end())
    {
        Index = It->second;
        return;
    }
    Index = static_cast<uint32>(Table.Display.size());
    Table.Display.emplace_back(Text);
    Table.ByFoldedText.emplace(std::move(Folded), Index);
}

const FString& FName::ToString() const
{
    FNameTable& Table = FNameTable::Get();
    std::lock_guard Lock(Table.Mutex);
    return Table.Display[Index];
}

bool FName::LexicalLess(const FName& A, const FName& B)
{
    return FStringUtil::CompareIgnoreCase(A.ToString(), B.ToString()) < 0;
}
