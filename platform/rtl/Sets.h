#pragma once
// Sets of enumeration members as bit flags: member with ordinal n is bit n, as the class
// system stores sets (so a set's mask is what published-property access and streams see).

#include <cstdint>
#include <initializer_list>
#include <type_traits>

template <class E, class Mask = std::uint32_t> class TSet {
    static_assert(std::is_enum_v<E>, "TSet holds enumeration members");

public:
    using Member = E;
    using MaskType = Mask;

    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> members) {
        for (E m : members)
            mask_ |= Bit(m);
    }
    static constexpr TSet FromMask(Mask mask) {
        TSet s;
        s.mask_ = mask;
        return s;
    }

    constexpr Mask ToMask() const { return mask_; }
    constexpr bool Contains(E m) const { return (mask_ & Bit(m)) != 0; }
    constexpr bool Empty() const { return mask_ == 0; }
    constexpr TSet& Include(E m) {
        mask_ |= Bit(m);
        return *this;
    }
    constexpr TSet& Exclude(E m) {
        mask_ &= ~Bit(m);
        return *this;
    }

    // Union, difference and intersection, as the class system's +, - and *.
    friend constexpr TSet operator+(TSet a, TSet b) { return FromMask(a.mask_ | b.mask_); }
    friend constexpr TSet operator-(TSet a, TSet b) { return FromMask(a.mask_ & ~b.mask_); }
    friend constexpr TSet operator*(TSet a, TSet b) { return FromMask(a.mask_ & b.mask_); }
    friend constexpr TSet operator+(TSet a, E m) { return a.Include(m); }
    friend constexpr TSet operator-(TSet a, E m) { return a.Exclude(m); }
    constexpr TSet& operator+=(TSet b) { return *this = *this + b; }
    constexpr TSet& operator-=(TSet b) { return *this = *this - b; }
    constexpr TSet& operator*=(TSet b) { return *this = *this * b; }
    constexpr TSet& operator+=(E m) { return Include(m); }
    constexpr TSet& operator-=(E m) { return Exclude(m); }
    // a <= b: every member of a is in b.
    friend constexpr bool operator<=(TSet a, TSet b) { return (a.mask_ & ~b.mask_) == 0; }
    friend constexpr bool operator==(TSet, TSet) = default;

private:
    static constexpr Mask Bit(E m) { return Mask(1) << static_cast<unsigned>(m); }
    Mask mask_ = 0;
};
