#pragma once
// Compile-time checks of a C library's interface declared by hand (bound at run time, so the
// product never reads its header) against the library's real header, in the ABI tests.
//
// Our declarations may say less than the header: a record the code never looks into is `void*`,
// an enum result is `int`. They may not say something else: a parameter of another size,
// signedness or kind, another count of parameters, or `const` data the library writes.
//
//     ZOLV_ABI_CHECK(ourApi.set_channels, FLAC__stream_encoder_set_channels);
//     template <> inline constexpr bool zolv::testing::abi::kMapped<TOurRecord, their_record> = true;

#include <type_traits>

namespace zolv::testing::abi {

// Records of our own declared as the library's, once their layout is checked.
template <class Ours, class Theirs> inline constexpr bool kMapped = false;

// Which way a value goes: to the library (our arguments, our callbacks and their results) or from
// it (its results, its functions we bound, the arguments our callbacks get). Data we hand over as
// const must be const in the library's eyes; data it hands us as const must be const in ours.
enum class Flow { ToLibrary, FromLibrary };

constexpr Flow Reverse(Flow f) {
    return f == Flow::ToLibrary ? Flow::FromLibrary : Flow::ToLibrary;
}

template <class T> inline constexpr bool kScalar = std::is_arithmetic_v<T> || std::is_enum_v<T>;

template <class T> struct Repr { using type = T; };
template <class T>
requires std::is_enum_v<T>
struct Repr<T> {
    using type = std::underlying_type_t<T>;
};

template <class Ours, class Theirs, Flow F> struct Compatible;

template <class Ours, class Theirs, Flow F>
inline constexpr bool kCompatible = Compatible<Ours, Theirs, F>::value;

// Numbers pass alike when they have the size and kind of the header's; a C enum stands for an
// int whatever the compiler's choice of its underlying type's signedness.
template <class Ours, class Theirs> constexpr bool ScalarsMatch() {
    using O = typename Repr<Ours>::type;
    using T = typename Repr<Theirs>::type;
    if constexpr (std::is_same_v<Ours, bool> || std::is_same_v<Theirs, bool>)
        return std::is_same_v<Ours, Theirs>;
    else if constexpr (sizeof(O) != sizeof(T) || std::is_floating_point_v<O> != std::is_floating_point_v<T>)
        return false;
    else if constexpr (std::is_enum_v<Ours> || std::is_enum_v<Theirs> || std::is_floating_point_v<O>)
        return true;
    else
        return std::is_signed_v<O> == std::is_signed_v<T>;
}

template <class Ours, class Theirs, Flow F> constexpr bool PointeesMatch() {
    using O = std::remove_cv_t<Ours>;
    using T = std::remove_cv_t<Theirs>;
    constexpr bool constOk = F == Flow::ToLibrary ? (!std::is_const_v<Ours> || std::is_const_v<Theirs>)
                                                  : (!std::is_const_v<Theirs> || std::is_const_v<Ours>);
    if constexpr (!constOk)
        return false;
    else if constexpr (std::is_void_v<O>) // an opaque record, or bytes
        return !std::is_function_v<T>;
    else
        return kCompatible<O, T, F>;
}

template <class Ours, class Theirs, Flow F> struct Compatible {
    static constexpr bool value = [] {
        if constexpr (std::is_same_v<Ours, Theirs> || kMapped<Ours, Theirs>)
            return true;
        else if constexpr (kScalar<Ours> && kScalar<Theirs>)
            return ScalarsMatch<Ours, Theirs>();
        else if constexpr (std::is_pointer_v<Ours> && std::is_pointer_v<Theirs>)
            return PointeesMatch<std::remove_pointer_t<Ours>, std::remove_pointer_t<Theirs>, F>();
        else
            return false;
    }();
};

// Functions: the same count of parameters, each compatible, and a compatible result. A function
// that flows from the library (one we bound) is called by us, so its arguments go to it; one that
// flows to it (a callback) is called by the library, so its arguments come from it. Either way the
// result flows as the function does.
template <class OR, class... OA, class TR, class... TA, Flow F>
struct Compatible<OR (*)(OA...), TR (*)(TA...), F> {
    static constexpr bool value = [] {
        if constexpr (sizeof...(OA) != sizeof...(TA))
            return false;
        else
            return kCompatible<OR, TR, F> && (kCompatible<OA, TA, Reverse(F)> && ...);
    }();
};

// A function we call through a pointer we bound: its arguments go to the library.
template <class Ours, class Theirs>
inline constexpr bool kCallable = kCompatible<Ours, Theirs, Flow::FromLibrary>;

} // namespace zolv::testing::abi

// Checks one bound function (a member of our table of pointers) against the header's function.
#define ZOLV_ABI_CHECK(ours, theirs)                                                                         \
    static_assert(::zolv::testing::abi::kCallable<decltype(ours), decltype(&theirs)>,                        \
                  #ours " is not declared as " #theirs " is")

// Checks a callback type of ours against the header's.
#define ZOLV_ABI_CHECK_CALLBACK(Ours, Theirs)                                                                \
    static_assert(::zolv::testing::abi::kCompatible<Ours, Theirs, ::zolv::testing::abi::Flow::ToLibrary>,    \
                  #Ours " is not declared as " #Theirs " is")
