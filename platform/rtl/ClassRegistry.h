#pragma once
// The class registry: classes registered by name (from unit initialization) can be found and
// created by name, as component streams and skin schemas do. Names compare ignoring ASCII case.
// Thread-safe: registrations may come from the static initialization of any library.

#include "platform/rtl/Object.h"

#include <initializer_list>

// Registers a class (again registering the same class does nothing). A different class under
// a name already taken raises EFilerError "A class named %s already exists".
void RegisterClass(TClass cls);
void RegisterClasses(std::initializer_list<TClass> classes);
void RegisterClassAlias(TClass cls, UnicodeStringView alias);
void UnRegisterClass(TClass cls);
// The registered class of that name, or null.
TClass GetClass(UnicodeStringView name);
// As GetClass, but raises EClassNotFound "Class %s not found".
TClass FindClass(UnicodeStringView name);

// Registers a class from static initialization: ZOLV_REGISTER_CLASS(TFoo) at namespace scope.
#define ZOLV_REGISTER_CLASS(Class)                                                                           \
    namespace {                                                                                              \
    [[maybe_unused]] const bool zolvRegistered_##Class = (RegisterClass(Class::ClassId()), true);            \
    }
