// A second process for the cross-process tests. Reads commands from stdin, one per line, and
// answers each with one line on stdout. Exits when stdin closes.

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/GlobalAtoms.h"
#include "platform/win/RegisteredMessages.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

namespace {

void Answer(const std::string& s) {
    std::cout << s << '\n' << std::flush;
}

} // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd, arg;
        in >> cmd;
        std::getline(in >> std::ws, arg);
        UnicodeString warg = U16(arg);
        if (cmd == "register") {
            Answer(std::to_string(win::ipc::RegisterSharedWindowMessage(warg)));
        } else if (cmd == "addatom") {
            Answer(std::to_string(GlobalAddAtomW(warg.c_str())));
        } else if (cmd == "findatom") {
            Answer(std::to_string(GlobalFindAtomW(warg.c_str())));
        } else if (cmd == "delatom") {
            Answer(std::to_string(GlobalDeleteAtomW(ATOM(std::stoul(arg)))));
        } else if (cmd == "atomname") {
            WideChar buf[256];
            UINT n = GlobalGetAtomNameW(ATOM(std::stoul(arg)), buf, 256);
            Answer(n ? U8(UnicodeStringView(buf, n)) : "<none>");
        } else if (cmd == "ping") {
            Answer("pong");
        } else {
            Answer("?");
        }
    }
    return 0;
}
