// Prints, for each line of standard input, the line and the stems the search
// index gives its words ("STEM" or "STEM/VARIANT"), separated by tabs: what the theme's script must
// give for the same line.
#include <iostream>
#include <string>

#include "site/search_index.h"

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::cout << line;
        for (const std::string& word : zb::search_words(line)) {
            const std::string stem = zb::search_stem(word);
            std::cout << '\t' << stem;
            if (auto variant = zb::search_stem_variant(stem)) std::cout << '/' << *variant;
        }
        std::cout << '\n';
    }
    return 0;
}
