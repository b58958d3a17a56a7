/*
 * Converts between one command-line string and a list of arguments, in both directions. The
 * splitter and the two quoting functions mirror each other: a change to how backslashes or quotes
 * are read must be matched in how they are written. The process's own line is built once by
 * joining, and the exported splitter packs its list into a single allocation for the caller.
 */
#include "platform/win/CommandLine.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Modules.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace win {

namespace {
bool IsBlank(WideChar c) {
    return c == u' ' || c == u'\t';
}
} // namespace

std::vector<UnicodeString> SplitCommandLine(UnicodeStringView s) {
    std::vector<UnicodeString> argv;
    std::size_t i = 0, n = s.size();
    // The program name.
    UnicodeString prog;
    // A leading quote is dropped and blanks up to the next quote belong to the name. Without a
    // closing quote the name runs to the end of the string.
    if (i < n && s[i] == u'"') {
        ++i;
        while (i < n && s[i] != u'"')
            prog += s[i++];
        if (i < n) ++i;
    } else {
        while (i < n && !IsBlank(s[i]))
            prog += s[i++];
    }
    argv.push_back(std::move(prog));
    while (i < n && IsBlank(s[i]))
        ++i;
    if (i >= n) return argv;

    UnicodeString arg;
    // Tells an empty argument from none: "" sets this without adding a character, so an empty
    // string is still pushed.
    bool inArg = false;
    int quotes = 0; // 1 while inside quotes
    // Backslashes are held back here until the next character shows whether they are literal or
    // escape a quote.
    std::size_t backslashes = 0;
    while (i < n) {
        WideChar c = s[i];
        if (IsBlank(c) && quotes == 0) {
            arg.append(backslashes, u'\\');
            backslashes = 0;
            if (inArg) argv.push_back(std::move(arg));
            arg.clear();
            inArg = false;
            while (i < n && IsBlank(s[i]))
                ++i;
            continue;
        }
        inArg = true;
        if (c == u'\\') {
            ++backslashes;
            ++i;
            continue;
        }
        if (c == u'"') {
            // Three backslashes and a quote give one backslash and a literal quote (3 / 2 = 1,
            // remainder 1). Two give one backslash, and the quote then counts as a delimiter.
            arg.append(backslashes / 2, u'\\');
            bool literal = backslashes % 2 == 1;
            backslashes = 0;
            ++i;
            if (literal) {
                arg += u'"';
                continue;
            }
            // An unescaped quote: count the run of quotes that follows it.
            ++quotes;
            // In "a""b" the quote after a raises the count to 2 and the next one to 3, which adds
            // a literal quote and leaves quoted mode, so b is read unquoted.
            while (i < n && s[i] == u'"') {
                if (++quotes == 3) {
                    arg += u'"';
                    quotes = 0;
                }
                ++i;
            }
            // Two means opened and closed again, as in a bare "" or at the quote that ends a
            // quoted part.
            if (quotes == 2) quotes = 0;
            continue;
        }
        arg.append(backslashes, u'\\');
        backslashes = 0;
        arg += c;
        ++i;
    }
    arg.append(backslashes, u'\\');
    if (inArg) argv.push_back(std::move(arg));
    return argv;
}

UnicodeString QuoteArgument(UnicodeStringView a) {
    // An empty argument must be quoted, or the splitter would see only blanks and lose it.
    if (!a.empty() && a.find_first_of(u" \t\n\v\"") == UnicodeStringView::npos) return UnicodeString(a);
    UnicodeString out = u"\"";
    std::size_t backslashes = 0;
    for (WideChar c : a) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            // Doubling keeps the backslashes and the extra one escapes the quote: one backslash
            // before a quote becomes three, which the splitter halves back to one.
            out.append(backslashes * 2 + 1, u'\\');
            out += u'"';
        } else {
            out.append(backslashes, u'\\');
            out += c;
        }
        backslashes = 0;
    }
    // Undoubled, an odd number of trailing backslashes would turn the closing quote into a literal
    // one.
    out.append(backslashes * 2, u'\\'); // before the closing quote
    out += u'"';
    return out;
}

UnicodeString QuoteProgramName(UnicodeStringView program) {
    UnicodeString p;
    for (WideChar c : program)
        if (c != u'"') p += c;
    if (p.empty() || p.find_first_of(u" \t") != UnicodeString::npos) return u"\"" + p + u"\"";
    return p;
}

UnicodeString JoinCommandLine(const std::vector<UnicodeString>& argv) {
    UnicodeString out;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i) out += u' ';
        // The first entry has its own form because the splitter takes backslashes in the program
        // name literally.
        out += i == 0 ? QuoteProgramName(argv[i]) : QuoteArgument(argv[i]);
    }
    return out;
}

} // namespace win

LPCWSTR GetCommandLineW() {
    // Initialised once, even with concurrent first calls, and never changed, so the returned
    // pointer stays valid. If the file cannot be opened the line is empty.
    static const UnicodeString line = [] {
        std::string raw;
        int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char buf[4096];
            ssize_t n;
            // The kernel caps the argument area, so this ends.
            while ((n = ::read(fd, buf, sizeof buf)) > 0)
                raw.append(buf, std::size_t(n));
            ::close(fd);
        }
        std::vector<UnicodeString> argv;
        std::size_t i = 0;
        // Each argument ends with a zero byte, so two in a row yield an empty argument, which is
        // kept.
        while (i < raw.size()) {
            std::size_t j = raw.find('\0', i);
            if (j == std::string::npos) j = raw.size();
            argv.push_back(rtl::Utf8ToUtf16(std::string_view(raw).substr(i, j - i)));
            i = j + 1;
        }
        return win::JoinCommandLine(argv);
    }();
    return line.c_str();
}

LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* numArgs) {
    if (!numArgs) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<UnicodeString> argv;
    if (!commandLine || !*commandLine)
        argv.push_back(win::ModuleFileName(nullptr));
    else
        argv = win::SplitCommandLine(commandLine);
    // One block: the pointer array, then the strings, as Windows does, so LocalFree frees all.
    std::size_t bytes = (argv.size() + 1) * sizeof(LPWSTR);
    for (auto& a : argv)
        bytes += (a.size() + 1) * sizeof(WideChar);
    auto* block = static_cast<char*>(std::malloc(bytes));
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto** ptrs = reinterpret_cast<LPWSTR*>(block);
    // The strings can follow the pointers without padding, since WideChar needs no stricter
    // alignment than a pointer.
    auto* text = reinterpret_cast<WideChar*>(block + (argv.size() + 1) * sizeof(LPWSTR));
    for (std::size_t i = 0; i < argv.size(); ++i) {
        ptrs[i] = text;
        std::memcpy(text, argv[i].c_str(), (argv[i].size() + 1) * sizeof(WideChar));
        text += argv[i].size() + 1;
    }
    ptrs[argv.size()] = nullptr;
    *numArgs = int(argv.size());
    return ptrs;
}

void* LocalFree(void* memory) {
    std::free(memory);
    return nullptr;
}
