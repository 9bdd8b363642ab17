// Build tool: writes the installed, scrambled about page from its HTML source.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "about_key.h"

// Reads the whole source into memory, scrambles it in place and writes the same number of bytes
// out; a wrong argument count returns 2, a file error 1.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: scramble_about SOURCE.htm OUT.xht\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "scramble_about: cannot read %s\n", argv[1]);
        return 1;
    }
    // The parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    lx::intl::ScrambleAbout(bytes.data(), bytes.size());
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Also catches a failed open, since writing leaves the stream failed.
    if (!out) {
        std::fprintf(stderr, "scramble_about: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
