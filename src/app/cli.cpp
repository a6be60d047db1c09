#include "app/cli.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "site/document.h"
#include "site/main.h"

#ifdef ZBSITE_WITH_GUI
#include "app/zbsite_creator.h"
#endif

namespace zb {

namespace {

// Runs one command; a failure becomes the single error line and status 1.
template <typename Command>
int guarded(Command&& command)
{
    try {
        command();
        std::cout.flush();
        return 0;
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "zbsite: error: " << e.what() << '\n';
        return 1;
    }
}

} // namespace

int run_cli(int argc, char** argv)
{
    CLI::App app{"Builds a static HTML site from a folder tree of Zimbrel documents.", "zbsite"};
    app.set_version_flag("--version", std::string("zbsite ") + ZBSITE_VERSION);
    app.require_subcommand(0, 1);

    std::string source, site, input, output;
    auto* build = app.add_subcommand("build", "Build the site SITE from the source folder SOURCE");
    build->add_option("SOURCE", source, "Source folder of Zimbrel documents")->required();
    build->add_option("SITE", site, "Site folder to write")->required();

    auto* convert = app.add_subcommand("convert", "Convert one Zimbrel document into a page fragment");
    convert->add_option("INPUT", input, "Zimbrel text file")->required();
    convert->add_option("OUTPUT", output, "Page fragment to write")->required();

    auto* gui = app.add_subcommand("gui", "Open the launcher window (the default)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e, std::cerr, std::cerr);
        return 2;
    }

    if (*build)
        return guarded([&] { zimbrel_website_creating(source, site, std::cout); });
    if (*convert)
        return guarded([&] {
            convert_to_html_fromfile(std::filesystem::u8path(input), std::filesystem::u8path(output),
                                     std::cout);
        });

    (void)gui;
#ifdef ZBSITE_WITH_GUI
    return graph_is(argc, argv);
#else
    std::cerr << "zbsite: error: this build has no launcher window; use `zbsite build SOURCE SITE`\n";
    return 1;
#endif
}

} // namespace zb
