#pragma once
// Module lifetime: explicit initialization and finalization order per module (library, plug-in
// or program) instead of scattered static constructors.
//
// Each unit that has process-wide state registers an init/final pair under its module's name
// with an order key (RTL_REGISTER_UNIT, or RegisterUnit). Registration does no work, so the order
// in which the linker runs the registrations does not matter. The module's entry calls
// InitializeModule, which runs the inits in ascending key order (registration order among equal
// keys), and FinalizeModule, which runs the finals of the units that were initialized in reverse
// order. So "A is freed before B" means A's key is greater than B's.
//
// - A program calls InitializeModule for the libraries it uses and for itself at the start of
//   main, and FinalizeModule in reverse before it returns; a plug-in does the same from its entry
//   and exit functions. InitializeModule must not be called from a static initializer.
// - When an init raises, the units initialized so far are finalized (reverse order) and the
//   exception propagates. An exception from a final is swallowed so that the rest still run.
// - Initializing an initialized module, or finalizing one that is not, does nothing.
// - A unit registered after its module was initialized is initialized at once (through
//   UnitRegistration an exception from that init is dropped, since it runs at load time).
// - Unloading a module withdraws its registrations without running finals: finalize first.
//
// Threading: registration may happen on any thread (one lock); InitializeModule and
// FinalizeModule run the unit procedures outside the lock, on the calling thread (the main
// thread for the system's modules).

#include <string>

namespace rtl {

using UnitProc = void (*)();

void RegisterUnit(const char* module, int order, const char* unit, UnitProc init, UnitProc final);
void UnregisterUnit(const char* module, const char* unit);

void InitializeModule(const char* module);
void FinalizeModule(const char* module);
bool IsModuleInitialized(const char* module);

// Registers for the lifetime of the object (the module's image); see RTL_REGISTER_UNIT.
class UnitRegistration {
public:
    UnitRegistration(const char* module, int order, const char* unit, UnitProc init, UnitProc final);
    ~UnitRegistration();
    UnitRegistration(const UnitRegistration&) = delete;
    UnitRegistration& operator=(const UnitRegistration&) = delete;

private:
    std::string module_, unit_;
};

} // namespace rtl

// At namespace scope in the unit's source:
//   RTL_REGISTER_UNIT("ZOLV.Runtime", 300, "VUX.MessageWindow", &InitMessageWindow, &DoneMessageWindow);
#define RTL_REGISTER_UNIT_CAT2(a, b) a##b
#define RTL_REGISTER_UNIT_CAT(a, b) RTL_REGISTER_UNIT_CAT2(a, b)
#define RTL_REGISTER_UNIT(module, order, unit, init, final)                                                  \
    namespace {                                                                                              \
    const ::rtl::UnitRegistration RTL_REGISTER_UNIT_CAT(rtlUnitRegistration_,                                \
                                                        __COUNTER__)(module, order, unit, init, final);      \
    }
