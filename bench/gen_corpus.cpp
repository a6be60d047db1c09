// Writes the benchmark corpus: a source tree of N pages, or one large document.
//
//   gen_corpus site PAGES SEED DIR    source tree of PAGES pages in DIR
//   gen_corpus doc BYTES SEED FILE    one document of about BYTES bytes, and
//                                     beside it (FILE with the extension
//                                     ".md") the same document in Markdown
//   gen_corpus dense BYTES SEED FILE  the same for a document dense in links,
//                                     notes, inline code and emphasis
//
// The same arguments always give the same bytes.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "corpus.h"

namespace {

int usage()
{
    std::cerr << "usage: gen_corpus site PAGES SEED DIR\n"
                 "       gen_corpus doc BYTES SEED FILE\n"
                 "       gen_corpus dense BYTES SEED FILE\n";
    return 2;
}

bool parse_number(const char* text, std::uint64_t& value)
{
    char* end = nullptr;
    value = std::strtoull(text, &end, 10);
    return end != text && *end == '\0';
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) return usage();
    std::string what = argv[1];
    std::uint64_t count = 0, seed = 0;
    if (!parse_number(argv[2], count) || !parse_number(argv[3], seed)) return usage();
    auto path = std::filesystem::u8path(argv[4]);
    try {
        if (what == "site") {
            auto s = zb::bench::write_site_corpus(path, count, seed);
            std::cout << s.pages << " pages, " << s.folders << " folders, " << s.text_bytes
                      << " bytes of documents, " << s.pictures << " pictures (" << s.picture_bytes
                      << " bytes) in " << argv[4] << "\n";
        } else if (what == "doc" || what == "dense") {
            auto markdown_path = path;
            markdown_path.replace_extension(".md");
            for (bool markdown : {false, true}) {
                const auto& file = markdown ? markdown_path : path;
                auto text = what == "doc" ? zb::bench::large_document(count, seed, markdown)
                                          : zb::bench::dense_document(count, seed, markdown);
                std::ofstream f(file, std::ios::binary);
                f.write(text.data(), static_cast<std::streamsize>(text.size()));
                if (!f) throw std::runtime_error("cannot write " + file.string());
                std::cout << text.size() << " bytes in " << file.string() << "\n";
            }
        } else {
            return usage();
        }
    } catch (const std::exception& e) {
        std::cerr << "gen_corpus: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
