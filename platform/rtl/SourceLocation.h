#pragma once
// The caller's place in the source, for guards that record which method failed. The standard
// type where the library has it; the clang of the fuzz build lacks the builtin it needs, and gets
// the plain function name from the older builtins instead.

#include <version>

#if defined(__cpp_lib_source_location)
#include <source_location>
namespace rtl {
using SourceLocation = std::source_location;
}
#else
namespace rtl {
class SourceLocation {
public:
    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            const char* function = __builtin_FUNCTION(),
                                            unsigned line = __builtin_LINE()) noexcept {
        SourceLocation where;
        where.file_ = file;
        where.function_ = function;
        where.line_ = line;
        return where;
    }
    constexpr const char* file_name() const noexcept { return file_; }
    constexpr const char* function_name() const noexcept { return function_; }
    constexpr unsigned line() const noexcept { return line_; }
    constexpr unsigned column() const noexcept { return 0; }

private:
    const char* file_ = "";
    const char* function_ = "";
    unsigned line_ = 0;
};
} // namespace rtl
#endif
