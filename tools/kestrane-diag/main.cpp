// kestrane-diag: the support tool for the Kestrane Office add-in.

#include <iostream>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tools/kestrane-diag/commands/diag.h"

using namespace kestrane;

#ifdef _WIN32
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    // The tool writes UTF-8; otherwise the console would read the bytes in its own code page and
    // garble names outside ASCII.
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> args;
    // Starts after the program name, so args[0] is the command.
    for (int i = 1; i < argc; ++i) args.push_back(ToUtf8(argv[i]));
    return diag::RunDiag(args, std::cout, std::cerr);
}
#else
int main(int argc, char** argv) { return diag::RunDiag({argv + 1, argv + argc}, std::cout, std::cerr); }
#endif
