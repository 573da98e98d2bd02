/*
 * Exercises the object system: finding classes by name, creating objects, weak pointers,
 * iteration, and access to members through reflected properties. It uses three small classes, a
 * parent with its child and one unrelated to them, which register themselves through
 * IMPLEMENT_CLASS. The tests share one registry of live objects, so whatever one test left behind
 * would show up in the iteration of another. The fixture therefore marks the remaining test
 * objects as garbage and collects them after each test.
 */
#include "CoreUObject.h"

#include <gtest/gtest.h>

namespace
{
class UTestThing : public UObject
{
    DECLARE_CLASS(UTestThing, UObject)

public:
    int32 Count = 3;
    float Speed = 1.5f;
    FName Label;
    std::vector<FName> Labels;
};

class UTestSpecialThing : public UTestThing
{
    DECLARE_CLASS(UTestSpecialThing, UTestThing)
};

class UTestOther : public UObject
{
    DECLARE_CLASS(UTestOther, UObject)
};
} // namespace

// A member can be found by name once it is added here with its member pointer. The property test
// expects exactly these four, also when it asks through the child class, which adds none of its
// own.
IMPLEMENT_CLASS(UTestThing, "PlatformTests")
{
    Class.AddProperty("Count", &UTestThing::Count);
    Class.AddProperty("Speed", &UTestThing::Speed);
    Class.AddProperty("Label", &UTestThing::Label);
    Class.AddProperty("Labels", &UTestThing::Labels);
}

IMPLEMENT_CLASS(UTestSpecialThing, "PlatformTests") {}

IMPLEMENT_CLASS(UTestOther, "PlatformTests") {}

namespace
{
template <typename T> std::vector<UObject*> Iterate()
{
    std::vector<UObject*> Result;
    for (TObjectIterator<T> It; It; ++It)
    {
        Result.push_back(*It);
    }
    return Result;
}

class ObjectRegistry : public ::testing::Test
{
protected:
    // gtest runs this even when a failed ASSERT ended the test early. Marking does not free an
    // object, so the loop can go on; the collection waits until the iterator is done.
    void TearDown() override
    {
        for (TObjectIterator<UObject> It; It; ++It)
        {
            if (It->IsA<UTestThing>() || It->IsA<UTestOther>())
            {
                It->MarkAsGarbage();
            }
        }
        CollectGarbage();
    }
};
} // namespace

TEST_F(ObjectRegistry, ClassesAreFoundByScriptPathAndShortName)
{
    // The path holds the class name without its U, while the short form is found with or without
    // it. Case is ignored, but the package has to match.
    EXPECT_EQ(UClass::FindClass("/Script/PlatformTests.TestThing"), UTestThing::StaticClass());
    EXPECT_EQ(UClass::FindClass("/script/platformtests.testspecialthing"), UTestSpecialThing::StaticClass());
    EXPECT_EQ(UClass::FindClass("TestThing"), UTestThing::StaticClass());
    EXPECT_EQ(UClass::FindClass("UTestThing"), UTestThing::StaticClass());
    EXPECT_EQ(UClass::FindClass("/Script/Other.TestThing"), nullptr);
    EXPECT_EQ(UClass::FindClass(""), nullptr);
    EXPECT_EQ(UTestSpecialThing::StaticClass()->GetSuperClass(), UTestThing::StaticClass());
    EXPECT_TRUE(UTestSpecialThing::StaticClass()->IsChildOf<UObject>());
    EXPECT_FALSE(UTestThing::StaticClass()->IsChildOf<UTestSpecialThing>());
}

TEST_F(ObjectRegistry, NewObjectSetsNameOuterClassAndMakesUniqueNames)
{
    UTestThing* Outer = NewObject<UTestThing>(nullptr, "Holder");
    // No name is given here or for the next object, so the two siblings must receive generated
    // names that differ.
    UTestSpecialThing* Inner = NewObject<UTestSpecialThing>(Outer);
    UTestThing* Second = NewObject<UTestThing>(Outer);
    EXPECT_EQ(Outer->GetName(), "Holder");
    EXPECT_EQ(Inner->GetOuter(), Outer);
    EXPECT_EQ(Inner->GetClass(), UTestSpecialThing::StaticClass());
    EXPECT_TRUE(Inner->IsA<UTestThing>());
    EXPECT_FALSE(Outer->IsA<UTestSpecialThing>());
    EXPECT_NE(Second->GetFName(), NAME_None);
    EXPECT_NE(Second->GetFName(), Inner->GetFName());
    EXPECT_EQ(Inner->GetPathName(), "Holder." + Inner->GetName());
    // Going through UObject* makes the result depend on the object's class at run time, not on the
    // pointer's static type.
    EXPECT_EQ(Cast<UTestSpecialThing>(static_cast<UObject*>(Second)), nullptr);
    EXPECT_EQ(Cast<UTestThing>(static_cast<UObject*>(Inner)), Inner);
    // A class that is not a subclass of the requested type makes nothing.
    EXPECT_EQ(NewObject<UTestThing>(nullptr, UTestOther::StaticClass()), nullptr);
    // The first argument is the outer to search in. The holder does not contain itself, and null
    // finds it because it was created without an outer.
    EXPECT_EQ(FindObject<UTestThing>(Outer, "Holder"), nullptr);
    EXPECT_EQ(FindObject<UTestThing>(nullptr, "Holder"), Outer);
}

TEST_F(ObjectRegistry, WeakPointerGoesStaleOnGarbageAndStaysStaleWhenTheSlotIsReused)
{
    UTestThing* Doomed = NewObject<UTestThing>();
    const int32 Slot = Doomed->GetUniqueID();
    TWeakObjectPtr<UTestThing> Weak(Doomed);
    TWeakObjectPtr<UObject> Widened(Weak);
    ASSERT_EQ(Weak.Get(), Doomed);
    EXPECT_TRUE(Widened.IsValid());

    Doomed->MarkAsGarbage();
    EXPECT_EQ(Weak.Get(), nullptr) << "garbage is invisible at once";
    // Passing true also returns an object that is marked as garbage but not yet collected.
    EXPECT_EQ(Weak.Get(true), Doomed);
    EXPECT_TRUE(Weak.IsStale());

    CollectGarbage();
    // The freed slot is taken by the next object.
    UTestThing* Reuser = NewObject<UTestThing>();
    // The checks below prove something only if the slot really was reused, hence the ASSERT. The
    // slot now holds a live object of the same class, so the weak pointer must tell the two apart
    // by more than the slot number.
    ASSERT_EQ(Reuser->GetUniqueID(), Slot);
    EXPECT_EQ(Weak.Get(), nullptr);
    EXPECT_EQ(Weak.Get(true), nullptr);
    EXPECT_FALSE(Widened.IsValid());
    EXPECT_EQ(TWeakObjectPtr<UTestThing>(Reuser).Get(), Reuser);
    EXPECT_FALSE(TWeakObjectPtr<UTestThing>().IsStale());
}

TEST_F(ObjectRegistry, IterationCoversSubclassesInCreationOrderAndSkipsDefaultsAndGarbage)
{
    // Fill freed slots first, so creation order and slot order differ.
    UTestOther* Gap = NewObject<UTestOther>();
    Gap->MarkAsGarbage();
    CollectGarbage();

    UTestSpecialThing* First = NewObject<UTestSpecialThing>();
    UTestThing* Second = NewObject<UTestThing>();
    NewObject<UTestOther>();
    UTestThing* Removed = NewObject<UTestThing>();
    UTestSpecialThing* Last = NewObject<UTestSpecialThing>();
    // If no default object existed, its absence from the lists below would show nothing.
    ASSERT_NE(UTestThing::StaticClass()->GetDefaultObject(), nullptr);
    ASSERT_TRUE(UTestThing::StaticClass()->GetDefaultObject()->HasAnyFlags(RF_ClassDefaultObject));
    // Marked but not collected, so the iterator itself has to skip it.
    Removed->MarkAsGarbage();

    EXPECT_EQ(Iterate<UTestThing>(), (std::vector<UObject*>{First, Second, Last}));
    EXPECT_EQ(Iterate<UTestSpecialThing>(), (std::vector<UObject*>{First, Last}));
}

TEST_F(ObjectRegistry, PropertiesAreReachedByNameThroughTheClassChain)
{
    UTestSpecialThing* Thing = NewObject<UTestSpecialThing>();
    const FProperty* Count = UTestSpecialThing::StaticClass()->FindPropertyByName("count");
    const FProperty* Labels = UTestSpecialThing::StaticClass()->FindPropertyByName("Labels");
    ASSERT_NE(Count, nullptr);
    ASSERT_NE(Labels, nullptr);
    EXPECT_EQ(Count->Type, EPropertyType::Int32);
    EXPECT_EQ(UTestSpecialThing::StaticClass()->FindPropertyByName("Missing"), nullptr);

    *static_cast<int32*>(Count->ContainerPtrToValuePtr(static_cast<UObject*>(Thing))) = 42;
    EXPECT_EQ(Thing->Count, 42);

    ASSERT_EQ(Labels->Type, EPropertyType::Array);
    ASSERT_EQ(Labels->Inner->Type, EPropertyType::Name);
    void* Array = Labels->ContainerPtrToValuePtr(static_cast<UObject*>(Thing));
    // The array must grow before element 1 is asked for. The property does this through a plain
    // void pointer, without the caller naming the vector's type.
    Labels->ResizeArray(Array, 2);
    *static_cast<FName*>(Labels->GetArrayElement(Array, 1)) = FName("Second");
    EXPECT_EQ(Labels->GetArrayNum(Array), 2);
    EXPECT_EQ(Thing->Labels[1], FName("second"));
    EXPECT_EQ(UTestThing::StaticClass()->GetAllProperties().size(), 4u);
}
