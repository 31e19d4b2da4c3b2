// Build-time tool: turns a shader file into a header holding it as a string constant,
// so shaders are edited as .glsl files yet ship inside the plug-in.
// Usage: qz_embed <output.h> <constant name> <input file>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: qz_embed <output.h> <constant name> <input file>\n";
        return 2;
    }
    std::ifstream in(argv[3], std::ios::binary);
    if (!in) {
        std::cerr << "qz_embed: cannot read " << argv[3] << "\n";
        return 1;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    const std::string delim = "QZGLSL";
    if (text.find(")" + delim + "\"") != std::string::npos) {
        std::cerr << "qz_embed: " << argv[3] << " contains the raw-string delimiter\n";
        return 1;
    }
    std::ostringstream out;
    out << "// Generated from " << argv[3] << "; edit the shader file, not this header.\n"
        << "#pragma once\n"
        << "inline constexpr char " << argv[2] << "[] =\n";
    // Some compilers cap one literal piece near 16 KiB; adjacent pieces concatenate.
    constexpr size_t kPiece = 8000;
    size_t pos = 0;
    if (text.empty()) out << "    \"\"";
    while (pos < text.size()) {
        size_t end = pos + kPiece;
        if (end < text.size()) {
            const size_t nl = text.rfind('\n', end);
            end = (nl != std::string::npos && nl > pos) ? nl + 1 : end;
        } else {
            end = text.size();
        }
        out << "    R\"" << delim << "(" << text.substr(pos, end - pos) << ")" << delim << "\"\n";
        pos = end;
    }
    out << ";\n";
    std::ofstream o(argv[1], std::ios::binary);
    o << out.str();
    return o ? 0 : 1;
}
