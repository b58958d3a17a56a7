/*
 * Holds the main form factory in a function-local static, built on first use and empty until one
 * is set.
 */
#include "player/program/ZOLVMainFormSeam.h"

namespace {
TZOLVMainFormFactory& FactorySlot() {
    static TZOLVMainFormFactory factory;
    return factory;
}
} // namespace

void ZOLVSetMainFormFactory(TZOLVMainFormFactory factory) {
    FactorySlot() = std::move(factory);
}

const TZOLVMainFormFactory& ZOLVMainFormFactory() {
    return FactorySlot();
}
