/*
 * Turns JSON text into a tree of values and such a tree back into text. When reading, nlohmann's
 * SAX parser calls the tree builder once per event, and the builder keeps a stack of open
 * containers to know where the next value belongs. When writing, the writer walks the tree
 * recursively and appends to the caller's string. Both directions count nesting against the same
 * limit. The public functions clear their output before they start and hand over a result only
 * after complete success, so a failure leaves neither half a tree nor half a text.
 */
#include "Json/JsonSerializer.h"

#include "Json/JsonNumberText.h"
#include "Json/JsonObject.h"
#include "Json/JsonValue.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
// Builds the value tree straight from the parser's events, so the text is read once and every string
// is moved, not copied, into its value.
class FJsonTreeBuilder
{
public:
    using FNlohmann = nlohmann::json;

    // Filled as soon as the outermost value starts, so after a failed parse it may hold a partial
    // tree; it counts only when sax_parse returned true.
    std::shared_ptr<FJsonValue> Root;

    bool null() { return Insert(FJsonValue::MakeNull()); }
    bool boolean(bool Value) { return Insert(FJsonValue::MakeBool(Value)); }
    // The parser sends negative integers here and the others to number_unsigned; integers too
    // large for 64 bits arrive in number_float.
    bool number_integer(FNlohmann::number_integer_t Value)
    {
        return Insert(FJsonValue::MakeNumber(static_cast<double>(Value)));
    }
    bool number_unsigned(FNlohmann::number_unsigned_t Value)
    {
        return Insert(FJsonValue::MakeNumber(static_cast<double>(Value)));
    }
    bool number_float(FNlohmann::number_float_t Value, const FNlohmann::string_t&)
    {
        // The parser already refuses overflowing literals; this keeps the tree finite regardless.
        return std::isfinite(Value) && Insert(FJsonValue::MakeNumber(Value));
    }
    bool string(FNlohmann::string_t& Value) { return Insert(FJsonValue::MakeString(std::move(Value))); }
    // Part of the SAX interface, but raised only for binary formats, never for JSON text.
    bool binary(FNlohmann::binary_t&) { return false; }

    // The new object goes into its parent before it is filled, so it takes PendingKey before its
    // own keys overwrite it. Stack.size() counts the containers already open: the 512th nested one
    // is accepted and the 513th refused. The false return sets no ErrorText, which is how
    // DeserializeValue recognizes this case.
    bool start_object(std::size_t)
    {
        if (Stack.size() >= static_cast<size_t>(JsonMaxDepth))
        {
            return false;
        }
        auto Object = std::make_shared<FJsonObject>();
        // The tree owns the object from Insert on, so the raw pointer in the frame stays valid
        // while the object is open.
        FJsonObject* Raw = Object.get();
        if (!Insert(FJsonValue::MakeObject(std::move(Object))))
        {
            return false;
        }
        FFrame Frame;
        Frame.Object = Raw;
        Stack.push_back(std::move(Frame));
        return true;
    }
    // The key waits here for the value that follows it. One slot is enough, because objects use it
    // up when they open and arrays save it in their frame.
    bool key(FNlohmann::string_t& Key)
    {
        PendingKey = std::move(Key);
        return true;
    }
    // Nothing to insert: the object has stood in its parent since start_object.
    bool end_object()
    {
        Stack.pop_back();
        return true;
    }
    bool start_array(std::size_t)
    {
        if (Stack.size() >= static_cast<size_t>(JsonMaxDepth))
        {
            return false;
        }
        // The elements are gathered in the frame and become a value when the array closes; nothing
        // else enters the parent meanwhile, so the parent's order is kept.
        FFrame Frame;
        // Keys inside the elements overwrite PendingKey, so the array's own key is saved. In
        // {"a":[{"b":1}]} the slot holds "b" when the array closes, and end_array puts "a" back.
        Frame.ArrayKey = std::move(PendingKey);
        Stack.push_back(std::move(Frame));
        return true;
    }
    bool end_array()
    {
        // The frame is moved out and popped first, so that Insert sees the parent on top of the
        // stack and not the array itself.
        FFrame Frame = std::move(Stack.back());
        Stack.pop_back();
        PendingKey = std::move(Frame.ArrayKey);
        return Insert(FJsonValue::MakeArray(std::move(Frame.Elements)));
    }
    // Called by the parser for a syntax error or a number out of range. The false return becomes
    // the result of sax_parse, and the non-empty ErrorText tells this failure from a refused
    // depth.
    bool parse_error(std::size_t Position, const std::string&, const nlohmann::detail::exception& Exception)
    {
        ErrorPosition = Position;
        ErrorText = Exception.what();
        return false;
    }

    // Set by parse_error: the count of bytes read when it failed, and the parser's message.
    std::size_t ErrorPosition = 0;
    FString ErrorText;

private:
    // An open object (filled in place) or an open array (its elements so far).
    struct FFrame
    {
        // Null marks the frame as an array; Insert chooses between the two by this pointer alone.
        FJsonObject* Object = nullptr;
        FJsonValueArray Elements;
        FString ArrayKey;
    };

    // Puts a finished value or a just opened object where it belongs: Root, the open object under
    // PendingKey, or the open array's elements. It returns true in each case so that the event
    // handlers can pass the result on as "continue".
    bool Insert(std::shared_ptr<FJsonValue> Value)
    {
        if (Stack.empty())
        {
            Root = std::move(Value);
            return true;
        }
        FFrame& Top = Stack.back();
        if (Top.Object)
        {
            // A repeated key (in any case) keeps its first position and takes the last value.
            Top.Object->Values.Add(PendingKey, std::move(Value));
        }
        else
        {
            Top.Elements.push_back(std::move(Value));
        }
        return true;
    }

    // Outermost container first; its size is the current nesting depth.
    std::vector<FFrame> Stack;
    FString PendingKey;
};

// Appends the text of a value tree to a string owned by the caller. Depth is the number of
// containers around the value being written, and it sets both the indentation and the nesting
// check. A false return means the tree is too deep; the text written so far is then left in Out
// for Serialize to clear.
class FJsonWriter
{
public:
    FJsonWriter(FString& InOut, bool bInPretty) : Out(InOut), bPretty(bInPretty) {}

    bool WriteValue(const FJsonValue* Value, int32 Depth)
    {
        // A null pointer inside a tree, such as an array element, is written as null and is not a
        // failure.
        if (!Value)
        {
            Out += "null";
            return true;
        }
        switch (Value->Type)
        {
        case EJson::String:
            WriteString(Value->AsString());
            return true;
        case EJson::Number:
        {
            const double Number = Value->AsNumber();
            // JSON has no spelling for infinity or NaN.
            if (std::isfinite(Number))
            {
                JsonNumberText::Append(Out, Number);
            }
            else
            {
                Out += "null";
            }
            return true;
        }
        case EJson::Boolean:
            Out += Value->AsBool() ? "true" : "false";
            return true;
        case EJson::Array:
            return WriteArray(Value->AsArray(), Depth);
        case EJson::Object:
        {
            // The dereference below relies on MakeObject, which turns a null object pointer into a
            // JSON null, so a value of kind Object always has an object.
            const std::shared_ptr<FJsonObject>* Object = nullptr;
            Value->TryGetObject(Object);
            return WriteObject(**Object, Depth);
        }
        case EJson::None:
        case EJson::Null:
            break;
        }
        Out += "null";
        return true;
    }

    // The depth is tested before emptiness, so an empty object at depth 512 fails too, just as the
    // reader refuses it. The test also ends the walk through an object that contains itself, since
    // each round adds to Depth.
    bool WriteObject(const FJsonObject& Object, int32 Depth)
    {
        if (Depth >= JsonMaxDepth)
        {
            return false;
        }
        if (Object.Values.IsEmpty())
        {
            Out += "{}";
            return true;
        }
        Out += '{';
        bool bFirst = true;
        for (const auto& [Key, Value] : Object.Values)
        {
            BeginElement(bFirst, Depth + 1);
            WriteString(Key);
            Out += bPretty ? ": " : ":";
            if (!WriteValue(Value.get(), Depth + 1))
            {
                return false;
            }
        }
        // Indented one level less than the fields, so the brace lines up with the line that opened
        // the object.
        EndContainer(Depth, '}');
        return true;
    }

private:
    bool WriteArray(const FJsonValueArray& Array, int32 Depth)
    {
        if (Depth >= JsonMaxDepth)
        {
            return false;
        }
        if (Array.empty())
        {
            Out += "[]";
            return true;
        }
        Out += '[';
        bool bFirst = true;
        for (const std::shared_ptr<FJsonValue>& Element : Array)
        {
            BeginElement(bFirst, Depth + 1);
            if (!WriteValue(Element.get(), Depth + 1))
            {
                return false;
            }
        }
        EndContainer(Depth, ']');
        return true;
    }

    // Writes the comma before an element and not after it, so no trailing comma can appear. In
    // pretty form {"a":1} at depth 0 becomes a brace, a line break, one tab, "a": 1, a line break
    // and the closing brace.
    void BeginElement(bool& bFirst, int32 Indent)
    {
        if (!bFirst)
        {
            Out += ',';
        }
        bFirst = false;
        if (bPretty)
        {
            Out += '\n';
            Out.append(static_cast<size_t>(Indent), '\t');
        }
    }

    void EndContainer(int32 Indent, char Close)
    {
        if (bPretty)
        {
            Out += '\n';
            Out.append(static_cast<size_t>(Indent), '\t');
        }
        Out += Close;
    }

    // Length of the valid UTF-8 sequence at Pos, or 0 when the bytes there are not one.
    static size_t Utf8SequenceLength(FStringView Text, size_t Pos)
    {
        // Through uint8, because char may be signed and bytes from 0x80 up would then compare as
        // negative.
        const auto Byte = [&](size_t I) { return static_cast<uint8>(Text[I]); };
        const uint8 Lead = Byte(Pos);
        size_t Length = 0;
        // Only the second byte's range depends on the lead byte; later bytes may be anything from
        // 0x80 to 0xBF.
        uint8 SecondMin = 0x80;
        uint8 SecondMax = 0xBF;
        // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only start overlong forms,
        // so none of them may lead.
        if (Lead >= 0xC2 && Lead <= 0xDF)
        {
            Length = 2;
        }
        else if (Lead >= 0xE0 && Lead <= 0xEF)
        {
            Length = 3;
            SecondMin = Lead == 0xE0 ? 0xA0 : 0x80; // no overlong forms
            SecondMax = Lead == 0xED ? 0x9F : 0xBF; // no surrogates
        }
        else if (Lead >= 0xF0 && Lead <= 0xF4)
        {
            Length = 4;
            SecondMin = Lead == 0xF0 ? 0x90 : 0x80;
            SecondMax = Lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
        }
        else
        {
            return 0;
        }
        // The length is tested first; the short circuit keeps Byte(Pos + 1) from reading past the
        // end of a truncated sequence.
        if (Pos + Length > Text.size() || Byte(Pos + 1) < SecondMin || Byte(Pos + 1) > SecondMax)
        {
            return 0;
        }
        for (size_t I = 2; I < Length; ++I)
        {
            if (Byte(Pos + I) < 0x80 || Byte(Pos + I) > 0xBF)
            {
                return 0;
            }
        }
        return Length;
    }

    void WriteString(FStringView Text)
    {
        static constexpr char Hex[] = "0123456789abcdef";
        Out += '"';
        size_t Pos = 0;
        while (Pos < Text.size())
        {
            const uint8 C = static_cast<uint8>(Text[Pos]);
            if (C >= 0x80)
            {
                const size_t Length = Utf8SequenceLength(Text, Pos);
                if (Length == 0)
                {
                    Out += "\xEF\xBF\xBD"; // U+FFFD for each byte that starts no valid sequence
                    // Only one byte is skipped, so the next one is judged afresh: a text ending in
                    // the truncated pair E2 82 gives two replacement characters.
                    ++Pos;
                }
                else
                {
                    Out.append(Text.substr(Pos, Length));
                    Pos += Length;
                }
                continue;
            }
            switch (C)
            {
            case '"':
                Out += "\\\"";
                break;
            case '\\':
                Out += "\\\\";
                break;
            case '\b':
                Out += "\\b";
                break;
            case '\f':
                Out += "\\f";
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
                if (C < 0x20)
                {
                    Out += "\\u00";
                    Out += Hex[C >> 4];
                    Out += Hex[C & 0xF];
                }
                else
                {
                    Out += static_cast<char>(C);
                }
                break;
            }
            ++Pos;
        }
        Out += '"';
    }

    FString& Out;
    const bool bPretty;
};
} // namespace

namespace
{
// The parser's own text without its code and place: "syntax error while parsing ...".
FString PlainParseMessage(const FString& What)
{
    // Cuts at the first ": " only, so any later one inside the message is kept; a text without one
    // is returned whole.
    const size_t Colon = What.find(": ");
    return Colon == FString::npos ? What : What.substr(Colon + 2);
}

// Common path of the Deserialize overloads: parses one value of any kind. OutError may be null and
// is written only on failure.
bool DeserializeValue(FStringView Text, std::shared_ptr<FJsonValue>& Out, FJsonReadError* OutError)
{
    Out.reset();
    try
    {
        FJsonTreeBuilder Builder;
        const char* const Begin = Text.data();
        // sax_parse is strict by default, so anything but whitespace after the value is an error
        // too.
        if (!nlohmann::json::sax_parse(Begin, Begin + Text.size(), &Builder) || !Builder.Root)
        {
            if (OutError)
            {
                *OutError = FJsonReadError();
                // No parser message means that a handler stopped the parse, and for JSON text that
                // is the depth check.
                if (Builder.ErrorText.empty())
                {
                    OutError->Message = "nesting deeper than " + std::to_string(JsonMaxDepth) + " levels";
                }
                else
                {
                    // The position counts the bytes read, the failing one included.
                    const size_t End = std::min(Builder.ErrorPosition, Text.size());
                    const size_t At = End > 0 ? End - 1 : 0;
                    const FStringView Before = Text.substr(0, At);
                    const size_t LineStart = Before.rfind('\n');
                    OutError->Line = 1 + static_cast<int32>(std::count(Before.begin(), Before.end(), '\n'));
                    OutError->Column =
                        1 + static_cast<int32>(LineStart == FStringView::npos ? At : At - LineStart - 1);
                    OutError->Message = PlainParseMessage(Builder.ErrorText);
                }
            }
            return false;
        }
        Out = std::move(Builder.Root);
        return true;
    }
    catch (...)
    {
        // Syntax errors come through parse_error and not as exceptions, so what is caught here is
        // reported as a failed allocation.
        Out.reset();
        if (OutError)
        {
            *OutError = FJsonReadError();
            OutError->Message = "out of memory";
        }
        return false;
    }
}
} // namespace

FString FJsonReadError::ToString() const
{
    return Line > 0 ? "line " + std::to_string(Line) + ", column " + std::to_string(Column) + ": " + Message
                    : Message;
}

bool FJsonSerializer::Deserialize(FStringView Text, std::shared_ptr<FJsonValue>& Out)
{
    return DeserializeValue(Text, Out, nullptr);
}

bool FJsonSerializer::Deserialize(FStringView Text, std::shared_ptr<FJsonObject>& Out,
                                  FJsonReadError& OutError)
{
    Out.reset();
    std::shared_ptr<FJsonValue> Value;
    const std::shared_ptr<FJsonObject>* Object = nullptr;
    if (!DeserializeValue(Text, Value, &OutError))
    {
        return false;
    }
    // Value is not null here, since DeserializeValue succeeds only with a Root.
    if (!Value->TryGetObject(Object))
    {
        OutError = FJsonReadError();
        OutError.Message = "the top level is not an object";
        return false;
    }
    // Object points into Value, which dies on return; copying the shared pointer keeps the object
    // alive.
    Out = *Object;
    return true;
}

bool FJsonSerializer::Deserialize(FStringView Text, std::shared_ptr<FJsonObject>& Out)
{
    Out.reset();
    std::shared_ptr<FJsonValue> Value;
    const std::shared_ptr<FJsonObject>* Object = nullptr;
    // The type of Value selects the overload that accepts any top level, so this is not a
    // recursive call.
    if (!Deserialize(Text, Value) || !Value->TryGetObject(Object))
    {
        return false;
    }
    Out = *Object;
    return true;
}

bool FJsonSerializer::Serialize(const std::shared_ptr<FJsonObject>& Object, FString& Out, bool bPretty)
{
    Out.clear();
    if (!Object)
    {
        return false;
    }
    try
    {
        FJsonWriter Writer(Out, bPretty);
        if (Writer.WriteObject(*Object, 0))
        {
            return true;
        }
    }
    catch (...)
    {
    }
    // Reached when the tree is too deep or an exception was caught; drops the partial text.
    Out.clear();
    return false;
}

// A null pointer fails here, whereas a value of kind Null is valid and gives the text null.
bool FJsonSerializer::Serialize(const std::shared_ptr<FJsonValue>& Value, FString& Out, bool bPretty)
{
    Out.clear();
    if (!Value)
    {
        return false;
    }
    try
    {
        FJsonWriter Writer(Out, bPretty);
        if (Writer.WriteValue(Value.get(), 0))
        {
            return true;
        }
    }
    catch (...)
    {
    }
    Out.clear();
    return false;
}
