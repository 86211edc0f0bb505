// Packs a directory of UI files into the Shell's built-in asset table.
//
// Writes three files next to each other:
//   PREFIX.bin        every file brotli-compressed, one after another
//   PREFIX.S          pulls PREFIX.bin into the read-only data section with .incbin, so the
//                     compiler never sees megabytes of initializer lists
//   PREFIX_index.cpp  a compact sorted index (key, offset, packed size, raw size) and a
//                     function SYMBOL() returning the table
//
// Usage: asset_packer INPUT_DIR OUTPUT_PREFIX SYMBOL
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct PackedFile {
    std::string key;
    std::uint64_t offset = 0;
    std::uint64_t packedSize = 0;
    std::uint64_t rawSize = 0;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string compress(const std::string& raw, const std::string& key) {
    std::size_t outSize = BrotliEncoderMaxCompressedSize(raw.size());
    if (outSize == 0) {
        outSize = raw.size() + 1024;
    }
    std::string out(outSize, '\0');
    const bool text = key.ends_with(".html") || key.ends_with(".js") || key.ends_with(".css") ||
                      key.ends_with(".svg") || key.ends_with(".txt") || key.ends_with(".json");
    if (BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                              text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, raw.size(),
                              reinterpret_cast<const std::uint8_t*>(raw.data()), &outSize,
                              reinterpret_cast<std::uint8_t*>(out.data())) != BROTLI_TRUE) {
        throw std::runtime_error("brotli failed on " + key);
    }
    out.resize(outSize);
    return out;
}

// Keys become C++ string literals: escape everything outside plain printable ASCII.
std::string cppLiteral(const std::string& text) {
    std::ostringstream out;
    out << '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out << '\\' << c;
        } else if (c < 0x20 || c >= 0x7f || c == '?') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out << buf;
        } else {
            out << c;
        }
    }
    out << '"';
    return out.str();
}

bool validSymbol(const std::string& symbol) {
    return !symbol.empty() && std::all_of(symbol.begin(), symbol.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

void writeIfChanged(const fs::path& path, const std::string& content) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
        const std::string old{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (old == content) {
            return;
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: asset_packer INPUT_DIR OUTPUT_PREFIX SYMBOL\n";
        return 2;
    }
    const fs::path input = argv[1];
    const fs::path prefix = argv[2];
    const std::string symbol = argv[3];
    try {
        if (!validSymbol(symbol)) {
            throw std::runtime_error("symbol must be a C identifier: " + symbol);
        }
        if (!fs::is_directory(input)) {
            throw std::runtime_error("UI build output not found: " + input.string() +
                                     " (build the Deck UI first)");
        }
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(input)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
        std::vector<PackedFile> index;
        std::string blob;
        std::uint64_t rawTotal = 0;
        for (const auto& file : files) {
            PackedFile packed;
            packed.key = "/" + fs::relative(file, input).generic_string();
            const std::string raw = readFile(file);
            const std::string data = compress(raw, packed.key);
            packed.offset = blob.size();
            packed.packedSize = data.size();
            packed.rawSize = raw.size();
            rawTotal += raw.size();
            blob += data;
            index.push_back(std::move(packed));
        }
        // Sorted by key so that lookup is a binary search over the exact key.
        std::sort(index.begin(), index.end(),
                  [](const PackedFile& a, const PackedFile& b) { return a.key < b.key; });
        if (index.empty()) {
            throw std::runtime_error("no files in " + input.string());
        }

        const fs::path binPath = prefix.string() + ".bin";
        writeIfChanged(binPath, blob);

        std::ostringstream asmText;
        asmText << "// Generated by asset_packer; do not edit.\n"
                << "    .section .rodata." << symbol << "_blob,\"a\"\n"
                << "    .balign 16\n"
                << "    .global " << symbol << "_blob\n"
                << symbol << "_blob:\n"
                << "    .incbin " << cppLiteral(fs::absolute(binPath).string()) << "\n"
                << "    .global " << symbol << "_blob_end\n"
                << symbol << "_blob_end:\n"
                << "    .byte 0\n"
                << "    .section .note.GNU-stack,\"\",@progbits\n";
        writeIfChanged(prefix.string() + ".S", asmText.str());

        std::ostringstream cpp;
        cpp << "// Generated by asset_packer; do not edit.\n"
            << "#include \"assets/asset_table.h\"\n\n"
            << "extern \"C\" const unsigned char " << symbol << "_blob[];\n"
            << "extern \"C\" const unsigned char " << symbol << "_blob_end[];\n\n"
            << "namespace {\n"
            << "// blob: " << blob.size() << " bytes packed from " << rawTotal << " raw bytes\n"
            << "constexpr helmbay::assets::AssetEntry kEntries[] = {\n";
        for (const auto& e : index) {
            cpp << "    {" << cppLiteral(e.key) << ", " << e.offset << "u, " << e.packedSize
                << "u, " << e.rawSize << "u},\n";
        }
        cpp << "};\n"
            << "}  // namespace\n\n"
            << "helmbay::assets::AssetTable " << symbol << "() {\n"
            << "    return helmbay::assets::AssetTable(\n"
            << "        kEntries, {" << symbol << "_blob, static_cast<std::size_t>(" << symbol
            << "_blob_end - " << symbol << "_blob)}, " << rawTotal << "u);\n"
            << "}\n";
        writeIfChanged(prefix.string() + "_index.cpp", cpp.str());

        std::cout << "asset_packer: " << index.size() << " files, " << rawTotal << " raw bytes -> "
                  << blob.size() << " packed bytes\n";
    } catch (const std::exception& error) {
        std::cerr << "asset_packer: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
