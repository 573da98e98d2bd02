/*
 * Converts reflected property values to config text and back, and carries an object's CPF_Config
 * properties to and from FConfigCacheIni. ExportText and ImportText choose by property type and
 * call themselves for struct fields and array elements, so nested values follow the same rules as
 * outer ones. Reading splits lists into views of the input text, then parses each piece. A failure
 * returns false with a message, to which each enclosing level adds its field name or index. Load
 * and Save sit on top and store an array as one line per element.
 */
#include "UObject/PropertyText.h"

#include "Misc/ConfigCacheIni.h"
#include "UObject/Class.h"
#include "UObject/Object.h"

#include <charconv>
#include <cmath>

DEFINE_LOG_CATEGORY_STATIC(LogConfig, Log);

namespace
{
template <typename T> FString ShortestText(T Value)
{
    // ParseNumber refuses values that are not finite, so a NaN written as "nan" could not be read
    // back.
    if (std::isnan(Value))
    {
        return "0";
    }
    // Shortest text that reads back to the same value; std::to_chars ignores the process locale.
    char Buffer[64];
    // The longest shortest form of a double has 24 characters, so the buffer is large enough.
    // to_chars writes no terminator, hence the length taken from Result.ptr.
    const auto Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), Value);
    return FString(Buffer, Result.ptr);
}

// The whole text must be one number, and Out is written only on success, so callers can pass the
// live value directly.
template <typename T> bool ParseNumber(FStringView Text, T& Out)
{
    Text = FStringUtil::TrimStartAndEnd(Text);
    // from_chars does not accept a leading plus sign.
    if (!Text.empty() && Text.front() == '+')
    {
        Text.remove_prefix(1);
    }
    // The engine writes floats as "75.000000" and sometimes with an "f" suffix.
    if constexpr (std::is_floating_point_v<T>)
    {
        // This turns "75.000000f" into 75. Whole-number types skip the step, so "75f" fails for
        // them.
        if (!Text.empty() && (Text.back() == 'f' || Text.back() == 'F'))
        {
            Text.remove_suffix(1);
        }
    }
    if (Text.empty())
    {
        return false;
    }
    T Value{};
    const auto Result = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    // The end check refuses leftovers: "12abc" stops at 'a', and "1.5" read as an integer stops at
    // the point. A number too large for T, such as 256 for a uint8, comes back as an error code
    // instead.
    if (Result.ec != std::errc() || Result.ptr != Text.data() + Text.size())
    {
        return false;
    }
    if constexpr (std::is_floating_point_v<T>)
    {
        // from_chars accepts words such as "nan" and "infinity", which must not reach a property.
        if (!std::isfinite(Value))
        {
            return false;
        }
    }
    Out = Value;
    return true;
}

// Just these eight words count, in upper or lower case. Other numbers, such as "2", are refused
// and leave Out as it was.
bool ParseBool(FStringView Text, bool& Out)
{
    Text = FStringUtil::TrimStartAndEnd(Text);
    for (const char* Yes : {"true", "1", "yes", "on"})
    {
        if (FStringUtil::EqualsIgnoreCase(Text, Yes))
        {
            Out = true;
            return true;
        }
    }
    for (const char* No : {"false", "0", "no", "off"})
    {
        if (FStringUtil::EqualsIgnoreCase(Text, No))
        {
            Out = false;
            return true;
        }
    }
    return false;
}

// Splits "(A=1,B=(X=1,Y=2),C="a,b")" into its top-level items, honouring parentheses and quotes.
// False when the text is not one parenthesised list.
bool SplitList(FStringView Text, std::vector<FStringView>& OutItems)
{
    Text = FStringUtil::TrimStartAndEnd(Text);
    if (Text.size() < 2 || Text.front() != '(' || Text.back() != ')')
    {
        return false;
    }
    // The items are views into the caller's text, which must outlive them. For "(A=1,B=(X=1,Y=2))"
    // the comma inside B is met at depth 1, so the items are "A=1" and "B=(X=1,Y=2)".
    const FStringView Inner = Text.substr(1, Text.size() - 2);
    int32 Depth = 0;
    bool bInQuotes = false;
    size_t Start = 0;
    for (size_t I = 0; I < Inner.size(); ++I)
    {
        const char C = Inner[I];
        if (bInQuotes)
        {
            if (C == '\\')
            {
                // The escaped character is skipped, so the quote in \" does not end the quoted
                // part.
                ++I;
            }
            else if (C == '"')
            {
                bInQuotes = false;
            }
            continue;
        }
        if (C == '"')
        {
            bInQuotes = true;
        }
        else if (C == '(')
        {
            ++Depth;
        }
        else if (C == ')')
        {
            // Checking at each bracket matters: "(a)(b)" has the inner text "a)(b", whose depth
            // ends at 0 but falls to -1 on the way. It is two lists, not one.
            if (--Depth < 0)
            {
                return false;
            }
        }
        else if (C == ',' && Depth == 0)
        {
            OutItems.push_back(FStringUtil::TrimStartAndEnd(Inner.substr(Start, I - Start)));
            Start = I + 1;
        }
    }
    // On failure OutItems may already hold some items, so callers must not use it.
    if (bInQuotes || Depth != 0)
    {
        return false;
    }
    const FStringView Last = FStringUtil::TrimStartAndEnd(Inner.substr(Start));
    // "()" gives no items, but "(1,)" gives two, the second one empty, because a comma promises
    // another item.
    if (!Last.empty() || !OutItems.empty())
    {
        OutItems.push_back(Last);
    }
    return true;
}
} // namespace

// Writes the form that UnquoteString reads. Quotes and backslashes are escaped so that they cannot
// end the text early, and line breaks so that the value stays on one config line.
FString FPropertyText::QuoteString(FStringView Text)
{
    FString Out;
    Out.reserve(Text.size() + 2);
    Out.push_back('"');
    for (const char C : Text)
    {
        switch (C)
        {
        case '"':
            Out += "\\\"";
            break;
        case '\\':
            Out += "\\\\";
            break;
        case '\n':
            Out += "\\n";
            break;
        case '\r':
            Out += "\\r";
            break;
        case '\t':
            Out += "\\t";
            break;
        default:
            // Where char is signed, the bytes of non-ASCII UTF-8 text are negative. Without the
            // cast they would compare below 0x20 and be dropped.
            if (static_cast<unsigned char>(C) < 0x20)
            {
                // Other control characters would be invisible in the file; drop them.
                break;
            }
            Out.push_back(C);
        }
    }
    Out.push_back('"');
    return Out;
}

// Returns how many characters were used, both quotes included, so the caller can look at what
// follows: "ab" with its quotes gives 4. Zero means that the text does not start with a quote or
// never closes it, and OutValue is then unchanged.
size_t FPropertyText::UnquoteString(FStringView Text, FString& OutValue)
{
    if (Text.empty() || Text.front() != '"')
    {
        return 0;
    }
    FString Value;
    for (size_t I = 1; I < Text.size(); ++I)
    {
        const char C = Text[I];
        if (C == '"')
        {
            OutValue = std::move(Value);
            return I + 1;
        }
        // A backslash at the very end has nothing to escape and is taken as it stands; the text is
        // then unterminated and the result is 0.
        if (C == '\\' && I + 1 < Text.size())
        {
            const char E = Text[++I];
            switch (E)
            {
            case 'n':
                Value.push_back('\n');
                break;
            case 'r':
                Value.push_back('\r');
                break;
            case 't':
                Value.push_back('\t');
                break;
            default:
                // This also handles \" and \\, which stand for the character itself, as does a
                // letter with no special meaning.
                Value.push_back(E);
                break;
            }
            continue;
        }
        Value.push_back(C);
    }
    return 0;
}

FString FPropertyText::FloatToText(float Value)
{
    return ShortestText(Value);
}

FString FPropertyText::DoubleToText(double Value)
{
    return ShortestText(Value);
}

namespace
{
FString ExportFields(const UStruct& Struct, const void* Container)
{
    FString Out = "(";
    bool bFirst = true;
    for (const FProperty* Field : Struct.GetAllProperties())
    {
        if (!bFirst)
        {
            Out.push_back(',');
        }
        bFirst = false;
        Out += Field->Name.ToString();
        Out.push_back('=');
        // Each field's address is worked out from the container, then exported by its own type, so
        // a struct inside a struct becomes a nested list.
        Out += FPropertyText::ExportText(*Field, Field->ContainerPtrToValuePtr(Container));
    }
    Out.push_back(')');
    return Out;
}
} // namespace

// Value must point to storage of the property's own type. The casts below trust Property.Type and
// check nothing.
FString FPropertyText::ExportText(const FProperty& Property, const void* Value)
{
    switch (Property.Type)
    {
    case EPropertyType::Bool:
        return *static_cast<const bool*>(Value) ? "True" : "False";
    case EPropertyType::Int32:
        return std::to_string(*static_cast<const int32*>(Value));
    case EPropertyType::Byte:
        return std::to_string(*static_cast<const uint8*>(Value));
    case EPropertyType::Float:
        return FloatToText(*static_cast<const float*>(Value));
    case EPropertyType::Double:
        return DoubleToText(*static_cast<const double*>(Value));
    case EPropertyType::Enum:
    {
        const int64 Number = Property.GetEnumValue(Value);
        // The name is preferred, and digits are used when the property has no enum or the value
        // has no entry.
        const FString Name = Property.Enum ? Property.Enum->GetNameStringByValue(Number) : FString();
        return Name.empty() ? std::to_string(Number) : Name;
    }
    case EPropertyType::Name:
    {
        const FName& Name = *static_cast<const FName*>(Value);
        return Name.IsNone() ? FString() : QuoteString(Name.ToString());
    }
    case EPropertyType::String:
        return QuoteString(*static_cast<const FString*>(Value));
    case EPropertyType::Vector:
    {
        const FVector& V = *static_cast<const FVector*>(Value);
        return "(X=" + DoubleToText(V.X) + ",Y=" + DoubleToText(V.Y) + ",Z=" + DoubleToText(V.Z) + ")";
    }
    case EPropertyType::Rotator:
    {
        const FRotator& R = *static_cast<const FRotator*>(Value);
        return "(Pitch=" + DoubleToText(R.Pitch) + ",Yaw=" + DoubleToText(R.Yaw) +
               ",Roll=" + DoubleToText(R.Roll) + ")";
    }
    // This form is for output: ImportText refuses both Transform and Object properties.
    case EPropertyType::Transform:
    {
        const FTransform& T = *static_cast<const FTransform*>(Value);
        const FQuat Q = T.GetRotation();
        const FVector L = T.GetLocation();
        const FVector S = T.GetScale3D();
        return "(Rotation=(X=" + DoubleToText(Q.X) + ",Y=" + DoubleToText(Q.Y) + ",Z=" + DoubleToText(Q.Z) +
               ",W=" + DoubleToText(Q.W) + "),Translation=(X=" + DoubleToText(L.X) +
               ",Y=" + DoubleToText(L.Y) + ",Z=" + DoubleToText(L.Z) + "),Scale3D=(X=" + DoubleToText(S.X) +
               ",Y=" + DoubleToText(S.Y) + ",Z=" + DoubleToText(S.Z) + "))";
    }
    case EPropertyType::Object:
    {
        const UObject* Object = *static_cast<const UObject* const*>(Value);
        // The null reference is written without quotes, which keeps it apart from a real object
        // whose path is "None".
        return Object ? QuoteString(Object->GetPathName()) : FString("None");
    }
    case EPropertyType::Struct:
        if (!Property.Struct)
        {
            return "()";
        }
        // A type's own text functions come before the field list. ImportText makes the same choice
        // in the same order, so the two must be changed together.
        if (Property.Struct->HasTextFunctions())
        {
            FString Text;
            Property.Struct->ExportText(Value, Text);
            return Text;
        }
        return ExportFields(*Property.Struct, Value);
    case EPropertyType::Array:
    {
        FString Out = "(";
        const int32 Num = Property.GetArrayNum(Value);
        for (int32 I = 0; I < Num; ++I)
        {
            if (I > 0)
            {
                Out.push_back(',');
            }
            // GetArrayElement wants a non-const pointer, but the element is just read. Strings
            // arrive quoted, so a comma inside one does not split the list when it is read back.
            Out += ExportText(*Property.Inner, Property.GetArrayElement(const_cast<void*>(Value), I));
        }
        Out.push_back(')');
        return Out;
    }
    }
    return {};
}

namespace
{
bool ImportVectorLike(FStringView Text, std::initializer_list<std::pair<const char*, double*>> Fields,
                      FString& OutError)
{
    std::vector<FStringView> Items;
    if (!SplitList(Text, Items))
    {
        // The first field's name is used in the message, so Fields must not be empty.
        OutError = "expected (" + FString(Fields.begin()->first) + "=...)";
        return false;
    }
    // Work starts from the current values and goes back to the targets after every item has been
    // read. With (1,2,3) in place, "(Y=5)" gives (1,5,3), while "(Y=5,Z=oops)" changes nothing.
    std::vector<double> Values;
    for (const auto& Field : Fields)
    {
        Values.push_back(*Field.second);
    }
    for (FStringView Item : Items)
    {
        const size_t Equals = Item.find('=');
        if (Equals == FStringView::npos)
        {
            OutError = "expected Name=Value in \"" + FString(Item) + "\"";
            return false;
        }
        const FStringView Name = FStringUtil::TrimStartAndEnd(Item.substr(0, Equals));
        size_t Index = 0;
        for (const auto& Field : Fields)
        {
            if (FStringUtil::EqualsIgnoreCase(Name, Field.first))
            {
                break;
            }
            ++Index;
        }
        // An unknown name leaves Index at Fields.size(), and testing that first keeps
        // Values[Index] in range. Unlike struct fields, unknown names are an error here.
        if (Index == Fields.size() || !ParseNumber(Item.substr(Equals + 1), Values[Index]))
        {
            OutError = "cannot read \"" + FString(Item) + "\"";
            return false;
        }
    }
    // Values was filled in the order of Fields, so the same walk pairs them again.
    size_t Index = 0;
    for (const auto& Field : Fields)
    {
        *Field.second = Values[Index++];
    }
    return true;
}

// Fields by name, in any order; a field not given keeps its value.
bool ImportStructFields(const UScriptStruct& Struct, void* Value, FStringView Text, FString& OutError)
{
    std::vector<FStringView> Items;
    if (!SplitList(Text, Items))
    {
        OutError = "expected (Field=Value,...), not \"" + FString(Text) + "\"";
        return false;
    }
    // Fields this version does not know (a newer file) are passed over; a value that does not
    // read, or a list without any known field, fails the struct.
    int32 NumRead = 0;
    for (FStringView Item : Items)
    {
        // The first '=' ends the name, so "B=(X=1,Y=2)" keeps the inner signs in its value.
        const size_t Equals = Item.find('=');
        if (Equals == FStringView::npos)
        {
            OutError = "expected Field=Value, not \"" + FString(Item) + "\"";
            return false;
        }
        const FProperty* Field =
            Struct.FindPropertyByName(FName(FStringUtil::TrimStartAndEnd(Item.substr(0, Equals))));
        if (!Field)
        {
            continue;
        }
        FString FieldError;
        // The field is written straight into Value, so a later failure leaves earlier fields
        // changed. ImportText therefore passes a scratch copy where the struct can be copied.
        if (!FPropertyText::ImportText(*Field, Field->ContainerPtrToValuePtr(Value), Item.substr(Equals + 1),
                                       FieldError))
        {
            // Messages grow from the inside out, for example: Min: X: expected a number, not
            // "abc".
            OutError = Field->Name.ToString() + ": " + FieldError;
            return false;
        }
        ++NumRead;
    }
    // Both "()" and a list of nothing but unknown names end here as failures.
    if (NumRead == 0)
    {
        OutError = "no field of " + Struct.GetName() + " in \"" + FString(Text) + "\"";
        return false;
    }
    return true;
}

// A bare value: quoted text is unquoted, anything else is taken trimmed as it stands.
bool ReadTextValue(FStringView Text, FString& Out)
{
    Text = FStringUtil::TrimStartAndEnd(Text);
    if (!Text.empty() && Text.front() == '"')
    {
        FString Value;
        const size_t Used = FPropertyText::UnquoteString(Text, Value);
        // Nothing but white space may follow the closing quote, so "a" "b" is refused rather than
        // cut to its first part.
        if (Used == 0 || !FStringUtil::TrimStartAndEnd(Text.substr(Used)).empty())
        {
            return false;
        }
        Out = std::move(Value);
        return true;
    }
    // Text without quotes cannot fail, and empty text gives an empty value.
    Out.assign(Text);
    return true;
}
} // namespace

// On failure OutError says why. Simple values, vectors and rotators are then unchanged, but an
// array may have been partly replaced.
bool FPropertyText::ImportText(const FProperty& Property, void* Value, FStringView Text, FString& OutError)
{
    Text = FStringUtil::TrimStartAndEnd(Text);
    switch (Property.Type)
    {
    case EPropertyType::Bool:
        if (!ParseBool(Text, *static_cast<bool*>(Value)))
        {
            OutError = "expected True or False, not \"" + FString(Text) + "\"";
            return false;
        }
        return true;
    case EPropertyType::Int32:
        if (!ParseNumber(Text, *static_cast<int32*>(Value)))
        {
            OutError = "expected a whole number, not \"" + FString(Text) + "\"";
            return false;
        }
        return true;
    case EPropertyType::Byte:
        // The range 0 to 255 is enforced by parsing as uint8: "256" is out of range, and "-1"
        // fails because unsigned parsing takes no minus sign.
        if (!ParseNumber(Text, *static_cast<uint8*>(Value)))
        {
            OutError = "expected a whole number from 0 to 255, not \"" + FString(Text) + "\"";
            return false;
        }
        return true;
    case EPropertyType::Float:
        if (!ParseNumber(Text, *static_cast<float*>(Value)))
        {
            OutError = "expected a number, not \"" + FString(Text) + "\"";
            return false;
        }
        return true;
    case EPropertyType::Double:
        if (!ParseNumber(Text, *static_cast<double*>(Value)))
        {
            OutError = "expected a number, not \"" + FString(Text) + "\"";
            return false;
        }
        return true;
    case EPropertyType::Enum:
    {
        // By name (plain or qualified) or by number; the loop bound of an enum ("Count", "MAX")
        // is not a value.
        int64 Number = 0;
        // Names are tried before digits. A number is accepted only if some entry has that value,
        // so a stray number cannot put an undeclared value into the property.
        const bool bFound =
            Property.Enum &&
            (Property.Enum->TryGetValueByName(Text, Number) ||
             (ParseNumber(Text, Number) && !Property.Enum->GetNameStringByValue(Number).empty()));
        // The name is looked up again from the value, so the loop bound is refused when given as
        // digits too: with Count equal to 3, both "Count" and "3" fail.
        const FString EntryName = bFound ? Property.Enum->GetNameStringByValue(Number) : FString();
        if (!bFound || FStringUtil::EqualsIgnoreCase(EntryName, "Count") ||
            FStringUtil::EqualsIgnoreCase(EntryName, "MAX"))
        {
            OutError = "\"" + FString(Text) + "\" is not a value of " +
                       (Property.Enum ? Property.Enum->GetName() : FString("the enum"));
            return false;
        }
        Property.SetEnumValue(Value, Number);
        return true;
    }
    case EPropertyType::Name:
    case EPropertyType::String:
    {
        FString Read;
        if (!ReadTextValue(Text, Read))
        {
            OutError = "unterminated text";
            return false;
        }
        if (Property.Type == EPropertyType::Name)
        {
            *static_cast<FName*>(Value) = FName(Read);
        }
        else
        {
            *static_cast<FString*>(Value) = std::move(Read);
        }
        return true;
    }
    case EPropertyType::Vector:
    {
        FVector& V = *static_cast<FVector*>(Value);
        // The helper writes through these member pointers after the whole text has been read, so
        // no scratch copy is needed.
        return ImportVectorLike(Text, {{"X", &V.X}, {"Y", &V.Y}, {"Z", &V.Z}}, OutError);
    }
    case EPropertyType::Rotator:
    {
        FRotator& R = *static_cast<FRotator*>(Value);
        return ImportVectorLike(Text, {{"Pitch", &R.Pitch}, {"Yaw", &R.Yaw}, {"Roll", &R.Roll}}, OutError);
    }
    case EPropertyType::Transform:
    case EPropertyType::Object:
        // Not kept in config files.
        OutError = "this kind of value is not read from config text";
        return false;
    case EPropertyType::Struct:
    {
        if (!Property.Struct)
        {
            OutError = "unknown struct";
            return false;
        }
        if (Property.Struct->HasTextFunctions())
        {
            // The struct's own reader reports just success or failure, so the message is made
            // here.
            if (!Property.Struct->ImportText(Value, Text))
            {
                OutError = "\"" + FString(Text) + "\" is not a " + Property.Struct->GetName();
                return false;
            }
            return true;
        }
        // Read into a copy, so a broken value leaves the whole struct as it was.
        if (Property.Struct->HasStructOps())
        {
            void* Scratch = Property.Struct->NewValue();
            // Starting from the current value lets fields missing from the text keep what they
            // had.
            Property.Struct->CopyValue(Scratch, Value);
            const bool bRead = ImportStructFields(*Property.Struct, Scratch, Text, OutError);
            if (bRead)
            {
                Property.Struct->CopyValue(Value, Scratch);
            }
            // The scratch value is released whether or not the text was read. Do not add a return
            // between NewValue and this call.
            Property.Struct->DestroyValue(Scratch);
            return bRead;
        }
        // Without struct operations no copy can be made, so the fields are read in place.
        return ImportStructFields(*Property.Struct, Value, Text, OutError);
    }
    case EPropertyType::Array:
    {
        std::vector<FStringView> Items;
        if (!SplitList(Text, Items))
        {
            OutError = "expected (Value,...)";
            return false;
        }
        // Emptying the array first drops the old elements. Otherwise a struct element given with
        // some of its fields would keep the rest from whatever stood at that index before.
        Property.ResizeArray(Value, 0);
        Property.ResizeArray(Value, int32(Items.size()));
        for (size_t I = 0; I < Items.size(); ++I)
        {
            FString ItemError;
            if (!ImportText(*Property.Inner, Property.GetArrayElement(Value, int32(I)), Items[I], ItemError))
            {
                // The index counts from 0, so a bad second item is reported as "[1]: ...". The
                // array already has its new size, with the items before this one filled in.
                OutError = "[" + std::to_string(I) + "]: " + ItemError;
                return false;
            }
        }
        return true;
    }
    }
    OutError = "unsupported property type";
    return false;
}

void FConfigProperties::Load(UObject& Object, FStringView ConfigName, FStringView Section)
{
    const FConfigSection* Values = FConfigCacheIni::Get().GetConfig(ConfigName).FindSection(Section);
    // With no section for the class, the object keeps the values it has.
    if (!Values)
    {
        return;
    }
    // "<file>:<line>: " of the line that gave the property's value, for the warnings.
    const auto Where = [Values](const FProperty& Property)
    {
        const FString* Origin = Values->FindOrigin(Property.Name.ToString());
        return Origin ? *Origin + ": " : FString();
    };
    for (const FProperty* Property : Object.GetClass()->GetAllProperties())
    {
        if (!Property->HasAnyPropertyFlags(CPF_Config))
        {
            continue;
        }
        // A missing key differs from a key with no lines: the first leaves an array at its
        // default, the second empties it below.
        const std::vector<FString>* Lines = Values->Find(Property->Name.ToString());
        if (!Lines)
        {
            continue;
        }
        void* Value = Property->ContainerPtrToValuePtr(&Object);
        if (Property->Type == EPropertyType::Array)
        {
            // One line per element; an element that does not read is left out, the others stay.
            Property->ResizeArray(Value, 0);
            // Num counts the elements read so far and is also the slot for the next one. Lines
            // "1", "x" and "3" of an integer array give the elements 1 and 3: "x" fails, its slot
            // is removed, and "3" goes to index 1.
            int32 Num = 0;
            for (const FString& Line : *Lines)
            {
                Property->ResizeArray(Value, Num + 1);
                FString Error;
                if (FPropertyText::ImportText(*Property->Inner, Property->GetArrayElement(Value, Num), Line,
                                              Error))
                {
                    ++Num;
                }
                else
                {
                    UE_LOG(LogConfig, Warning, "{}[{}] {}: an element was skipped ({})", Where(*Property),
                           FString(Section), Property->Name.ToString(), Error);
                    // Removing the slot drops what a failed read may have left in it, so the next
                    // line starts on a new element.
                    Property->ResizeArray(Value, Num);
                }
            }
            continue;
        }
        // back() below needs at least one line.
        if (Lines->empty())
        {
            continue;
        }
        // A value that does not read leaves the property as it was (its default).
        FString Error;
        // If a single-valued key has several lines, the last one counts.
        if (!FPropertyText::ImportText(*Property, Value, Lines->back(), Error))
        {
            UE_LOG(LogConfig, Warning, "{}[{}] {}: {}", Where(*Property), FString(Section),
                   Property->Name.ToString(), Error);
        }
    }
}

void FConfigProperties::Save(const UObject& Object, FStringView ConfigName, FStringView Section,
                             const std::function<bool(const FProperty&)>& ShouldSave)
{
    FConfigCacheIni& Config = FConfigCacheIni::Get();
    for (const FProperty* Property : Object.GetClass()->GetAllProperties())
    {
        if (!Property->HasAnyPropertyFlags(CPF_Config))
        {
            continue;
        }
        const FString Key = Property->Name.ToString();
        // An empty ShouldSave means that every config property is saved. A refused one has its key
        // removed, so an old value does not come back at the next Load.
        if (ShouldSave && !ShouldSave(*Property))
        {
            Config.RemoveKey(Section, Key, ConfigName);
            continue;
        }
        const void* Value = Property->ContainerPtrToValuePtr(&Object);
        if (Property->Type == EPropertyType::Array)
        {
            std::vector<FString> Lines;
            const int32 Num = Property->GetArrayNum(Value);
            for (int32 I = 0; I < Num; ++I)
            {
                // Each element becomes one complete line that Load hands to ImportText by itself,
                // without the brackets and commas an array has inside other text.
                Lines.push_back(FPropertyText::ExportText(
                    *Property->Inner, Property->GetArrayElement(const_cast<void*>(Value), I)));
            }
            Config.SetArray(Section, Key, std::move(Lines), ConfigName);
        }
        else
        {
            // Nothing is flushed here; UObject::SaveConfig does that after this function returns,
            // and other callers must do it themselves.
            Config.SetString(Section, Key, FPropertyText::ExportText(*Property, Value), ConfigName);
        }
    }
}
