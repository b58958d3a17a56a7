/*
 * Keeps a process-wide table of modules, each with its registered units and the units whose inits
 * have run. InitializeModule copies the registered units, sorts the copy and runs the inits; the
 * units that succeeded become the list that FinalizeModule later takes away and walks backwards.
 * One mutex guards the table, but it is released before any init or final runs, since those
 * procedures may call back into these functions and the mutex is not recursive.
 */
#include "platform/rtl/ModuleInit.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct Unit {
    int order;
    long sequence; // registration order, for equal keys
    std::string name;
    rtl::UnitProc init, final;
};

struct Module {
    std::vector<Unit> units;
    std::vector<Unit> initialized; // in the order the inits ran
    bool active = false;
};

struct ModuleTable {
    std::mutex lock;
    std::map<std::string, Module> modules;
    long sequence = 0;
};

// Never destroyed: registrations are withdrawn by other modules' static destructors.
ModuleTable& TheModuleTable() {
    static ModuleTable* r = new ModuleTable;
    return *r;
}

// Works on its own copy of the list, so the table may change while finals run. Units without a
// final are skipped.
void RunFinals(std::vector<Unit> done) {
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
        if (!it->final) continue;
        try {
            it->final();
        } catch (...) {
            // A failing final must not keep the other units from finalizing.
        }
    }
}

} // namespace

namespace rtl {

void RegisterUnit(const char* module, int order, const char* unit, UnitProc init, UnitProc final) {
    ModuleTable& r = TheModuleTable();
    Unit u{order, 0, unit ? unit : "", init, final};
    {
        std::lock_guard<std::mutex> hold(r.lock);
        u.sequence = r.sequence++;
        Module& m = r.modules[module];
        m.units.push_back(u);
        // Before initialization the unit just waits in the list for InitializeModule.
        if (!m.active) return;
    }
    // Late arrival in an initialized module: initialize it now.
    if (u.init) u.init();
    std::lock_guard<std::mutex> hold(r.lock);
    r.modules[module].initialized.push_back(u);
}

void UnregisterUnit(const char* module, const char* unit) {
    ModuleTable& r = TheModuleTable();
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.modules.find(module);
    // Looking up with find keeps a withdrawal from creating an entry for an unknown module.
    if (it == r.modules.end()) return;
    auto drop = [&](std::vector<Unit>& v) {
        v.erase(std::remove_if(v.begin(), v.end(), [&](const Unit& u) { return u.name == unit; }), v.end());
    };
    drop(it->second.units);
    drop(it->second.initialized);
}

void InitializeModule(const char* module) {
    ModuleTable& r = TheModuleTable();
    std::vector<Unit> order;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        Module& m = r.modules[module];
        if (m.active) return;
        // Set before the inits run: a unit registered by one of them is missing from the copy
        // taken below, and this flag makes RegisterUnit initialize it at once.
        m.active = true;
        order = m.units;
    }
    // Units registered with keys 300, 100, 300 run as 100, then the first 300, then the second.
    std::stable_sort(order.begin(), order.end(), [](const Unit& a, const Unit& b) {
        return a.order != b.order ? a.order < b.order : a.sequence < b.sequence;
    });
    std::vector<Unit> done;
    try {
        for (const Unit& u : order) {
            if (u.init) u.init();
            // Recorded only after its init returned, so a unit whose init throws does not get its
            // final run.
            done.push_back(u);
        }
    } catch (...) {
        RunFinals(done);
        std::lock_guard<std::mutex> hold(r.lock);
        // Cleared after the rollback, so a later InitializeModule can try again.
        r.modules[module].active = false;
        throw;
    }
    std::lock_guard<std::mutex> hold(r.lock);
    Module& m = r.modules[module];
    // Late registrations during the inits have already been recorded; keep the run order.
    done.insert(done.end(), m.initialized.begin(), m.initialized.end());
    m.initialized = std::move(done);
}

void FinalizeModule(const char* module) {
    ModuleTable& r = TheModuleTable();
    std::vector<Unit> done;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        auto it = r.modules.find(module);
        if (it == r.modules.end() || !it->second.active) return;
        it->second.active = false;
        // The swap empties the run list under the lock. The registrations stay in units, so the
        // module can be initialized again later.
        done.swap(it->second.initialized);
    }
    RunFinals(std::move(done));
}

// Already true while the inits are still running, because the flag is set before the first of
// them.
bool IsModuleInitialized(const char* module) {
    ModuleTable& r = TheModuleTable();
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.modules.find(module);
    return it != r.modules.end() && it->second.active;
}

// Keeps its own copies of both names, so the destructor does not depend on the caller's pointers.
UnitRegistration::UnitRegistration(const char* module, int order, const char* unit, UnitProc init,
                                   UnitProc final)
    : module_(module), unit_(unit) {
    RegisterUnit(module, order, unit, init, final);
}

UnitRegistration::~UnitRegistration() {
    UnregisterUnit(module_.c_str(), unit_.c_str());
}

} // namespace rtl
