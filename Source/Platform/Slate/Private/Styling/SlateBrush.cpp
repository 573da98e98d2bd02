/*
 * Answers each core brush lookup with one shared white brush, and logs a warning for names other
 * than its own.
 */
#include "Styling/SlateBrush.h"

#include <mutex>
#include <unordered_set>

DEFINE_LOG_CATEGORY_STATIC(LogSlateStyle, Log);

const FSlateBrush* FCoreStyle::GetBrush(FName Name)
{
    static const FSlateColorBrush WhiteBox(FLinearColor::White);
    static const FName WhiteBoxName("GenericWhiteBox");
    if (Name != WhiteBoxName)
    {
        static std::mutex Mutex;
        static std::unordered_set<FName> Warned;
        std::lock_guard Lock(Mutex);
        // The insert succeeds just once per name, so a lookup repeated on each paint logs once.
        if (Warned.insert(Name).second)
        {
            UE_LOG(LogSlateStyle, Warning, "No core brush named '{}'; a white box stands in",
                   Name.ToString());
        }
    }
    return &WhiteBox;
}
