#pragma once
// The resource-script compiler that runs at build time (zolv_add_resource_script). It reads the
// part of the resource-script language our scripts use (UTF-8 text, #define/#include/#if of id
// headers, dialogs, menus, accelerators, string tables, toolbars and file references) and writes
// each resource in the platform's binary layout. It stands alone: no library of ours, so it is
// built before everything that needs it.
//
// Errors carry "file:line: " and stop the compile; nothing is dropped with a warning.

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace rcc {

// Where a token came from: an index into the preprocessor's file list and a 1-based line.
struct Location {
    int file = -1;
    int line = 0;
};

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

enum class Tok { Ident, Number, String, Punct };

struct Token {
    Tok kind = Tok::Punct;
    std::string text;        // identifier, punctuation, or a number's spelling
    std::uint64_t value = 0; // a number's value
    std::u16string str;      // a string's text, escapes done
    bool spaceBefore = false;
    Location loc;
};

// Reads a script and the files it includes, runs the directives and expands the macros: the
// statements' tokens in order.
class Preprocessor {
public:
    Preprocessor(std::vector<std::string> includeDirs, const std::vector<std::string>& defines);

    std::vector<Token> Run(const std::string& path);

    // "file:line" of a location; Fail throws "file:line: error: what".
    std::string Place(Location loc) const;
    [[noreturn]] void Fail(Location loc, const std::string& what) const;
    // A file a statement names: beside the file that names it, then in the include folders.
    std::string FindFile(const std::string& name, Location from) const;
    // Every file read (scripts, headers, resource files), for the build's dependency list.
    void NoteDependency(const std::string& path) { deps_.insert(path); }
    const std::set<std::string>& Dependencies() const { return deps_; }

private:
    struct Macro {
        std::vector<Token> body;
    };
    struct Line {
        int number = 0;
        std::string text;
    };

    void ProcessFile(const std::string& path, Location from, int depth);
    std::vector<Line> SplitLines(const std::string& bytes, int file);
    std::vector<Token> Lex(const std::string& text, Location loc) const;
    void LexString(const std::string& text, std::size_t& i, Location loc, Token& t) const;
    void LexNumber(const std::string& text, std::size_t& i, Location loc, Token& t) const;
    void Expand(const std::vector<Token>& in, std::vector<Token>& out, std::set<std::string>& active,
                Location use) const;
    bool EvalCondition(const std::vector<Token>& tokens, Location loc) const;
    std::string ResolveInclude(const std::string& name, bool quoted, Location from) const;

    std::vector<std::string> includeDirs_;
    std::vector<std::string> files_;
    std::map<std::string, Macro> macros_;
    std::set<std::string> onceFiles_;
    std::set<std::string> deps_;
    std::vector<Token> out_;
};

// A resource name or type: an integer id or an upper-cased name.
struct ResName {
    bool isId = true;
    std::uint16_t id = 0;
    std::string name;
    bool operator<(const ResName& o) const {
        return isId != o.isId ? isId : (isId ? id < o.id : name < o.name);
    }
    std::string Text() const { return isId ? std::to_string(id) : name; }
};

struct Resource {
    ResName type;
    ResName name;
    std::vector<std::uint8_t> data;
};

// The statements of a preprocessed script, each resource in the platform's layout.
std::vector<Resource> Compile(const std::vector<Token>& tokens, Preprocessor& pp);

// UTF-8 to UTF-16; false on a malformed sequence.
bool Utf8ToUtf16(const std::string& in, std::u16string& out);

} // namespace rcc
