/*
 * Checks references that outlive their object, and the type records that answer for names, base
 * types and lookup by full name.
 */
#include "engine/object.h"

#include <gtest/gtest.h>

namespace {

struct Base : engine::Object {
    SELVANE_OBJECT(Base, engine::Object, "Test.Base")
};
struct Derived : Base {
    SELVANE_OBJECT(Derived, Base, "Test.Ns.Derived")
};

TEST(Object, RefReadsNullOnceTheObjectDiesAndKeepsIdentity) {
    auto* d = new Derived;
    engine::Ref<Derived> ref(d);
    engine::Ref<engine::Object> asObject = ref;
    engine::Ref<engine::Object> other(d);
    EXPECT_TRUE(ref);
    EXPECT_TRUE(asObject.As<Base>());
    delete d;
    EXPECT_FALSE(ref);
    EXPECT_EQ(asObject, nullptr);
    // Both references read null by now, so comparing what they point to would prove nothing;
    // SameObject still tells that they were made from one object.
    EXPECT_TRUE(asObject.SameObject(other));
}

TEST(Object, TypesKnowTheirNamesAndBases) {
    const auto& t = Derived::StaticType();
    EXPECT_EQ(t.fullName, "Test.Ns.Derived");
    EXPECT_EQ(t.ShortName(), "Derived");
    EXPECT_TRUE(t.IsA(Base::StaticType()));
    EXPECT_FALSE(Base::StaticType().IsA(t));
    EXPECT_EQ(engine::TypeInfo::Find("Test.Ns.Derived"), &t);
    EXPECT_EQ(engine::TypeInfo::Find("Test.Missing"), nullptr);
}

}  // namespace
