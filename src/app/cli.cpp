#include "app/cli.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/new_site.h"
#include "app/program_version.h"
#include "base/error.h"
#include "base/messages.h"
#include "base/text.h"
#include "serve/serve.h"
#include "site/build.h"
#include "site/document.h"
#include "site/initial.h"
#include "site/settings.h"
#include "site/site_checks.h"
#include "site/theme_update.h"

namespace zb {

namespace {

// Runs one command; a failure becomes the single error line and status 1,
// its control characters escaped (a name with a line feed cannot forge a
// second line, nor an escape sequence reach the terminal).
template <typename Command> int guarded(Command&& command)
{
    try {
        command();
        std::cout.flush();
        return 0;
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "zbsite: error: " << printable_text(e.what()) << '\n';
        return 1;
    }
}

// A stream buffer that drops what is written to it: the console of a quiet build.
class discarding_buffer : public std::streambuf {
  protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// A build's warnings on standard error, in the order `zbsite check` lists
// them (by path, line and column) whatever the order the pages were made in:
// gathered (see sorted_diagnostics), and written after the console's lines
// (on destruction when the build fails, before its error line), in large
// pieces rather than one system call each.
class build_warnings {
  public:
    build_warnings() = default;
    build_warnings(const build_warnings&) = delete;
    build_warnings& operator=(const build_warnings&) = delete;
    ~build_warnings()
    {
        try {
            write_out();
        } catch (const std::exception&) {
            // The build's own error follows; the warnings that could not be
            // read back are left out.
        }
    }

    void add(const diagnostic& d) { held_.add(d); }

    // Writes the warnings gathered so far; throws zb::error when they cannot
    // be read back.
    void write_out()
    {
        if (held_.empty()) return;
        std::cout.flush();
        held_.write_to(std::cerr);
    }

  private:
    sorted_diagnostics held_;
};

// The options that override the site settings file, for build, serve and
// check; a base URL that cannot be used is a usage error.
void add_settings_options(CLI::App& command, settings_overrides& overrides)
{
    command
        .add_option("--base-url", overrides.base_url,
                    tr("Address the site is published at, https://example.org/notes/ or /notes/ "
                       "(overrides base_url of zbsite.toml)"))
        ->check(
            [](const std::string& url) -> std::string {
                try {
                    parse_base_url(url, "--base-url");
                    return {};
                } catch (const error& e) {
                    // CLI11 names the option itself.
                    return std::string(e.what()).substr(std::string_view("--base-url: ").size());
                }
            },
            "URL");
    command.add_flag("--relative-urls", overrides.relative_urls,
                     tr("Addresses inside the site relative to each page, so that it also opens "
                        "from the disk (overrides relative_urls of zbsite.toml)"));
}

// One subcommand: its parser, and what runs when the command line chose it.
struct command {
    CLI::App* parser;
    std::function<int()> run;
};

// The end of a subcommand's help: a one-line example, then what the command
// creates, deletes or refuses.
std::string help_footer(std::string_view example, std::string_view effects)
{
    return tr("Example:") + std::string("\n  ") + std::string(example) + "\n\n" +
           std::string(effects);
}

// The command path of a parser, as its usage line shows it ("zbsite build").
std::string command_path(const CLI::App& parser)
{
    std::string path = parser.get_name();
    for (const CLI::App* p = parser.get_parent(); p != nullptr; p = p->get_parent())
        path = p->get_name() + " " + path;
    return path;
}

// `formatter` with the words of the help's own layout in the reader's language.
template <typename Formatter> Formatter&& labelled(Formatter&& formatter)
{
    for (const char* label : {tr_noop("Usage"), tr_noop("OPTIONS"), tr_noop("SUBCOMMAND"),
                              tr_noop("SUBCOMMANDS"), tr_noop("Positionals"), tr_noop("REQUIRED")})
        formatter.label(label, tr(label));
    return std::forward<Formatter>(formatter);
}

// The last line of `zbsite check`: "1 error, 2 warnings in 3 documents".
std::string summary_line(std::size_t errors, std::size_t warnings, std::size_t documents)
{
    const std::string e =
        filled(tr_plural("{1} error", "{1} errors", errors), {std::to_string(errors)});
    const std::string w =
        filled(tr_plural("{1} warning", "{1} warnings", warnings), {std::to_string(warnings)});
    const std::string d =
        filled(tr_plural("{1} document", "{1} documents", documents), {std::to_string(documents)});
    return filled(tr("{1}, {2} in {3}"), {e, w, d}) + "\n";
}

// A usage error of `parser`: the message, its usage line and where to read
// more, for standard error.
std::string usage_error_text(const CLI::App& parser, std::string_view message)
{
    const std::string path = command_path(parser);
    const bool top = parser.get_parent() == nullptr;
    return "zbsite: error: " + printable_text(message) + "\n" +
           labelled(CLI::Formatter()).make_usage(&parser, path) +
           filled(tr("Run `{1}` for more."),
                  {top ? "zbsite help" : "zbsite help " + parser.get_name()}) +
           "\n";
}

// " (did you mean `zbsite build`?)" for the first word of the command line
// that `parser` did not expect, when a command or option of `parser` has a
// near name (a likely typing mistake); empty otherwise.
std::string near_word_hint(const CLI::App& parser)
{
    const std::vector<std::string> left = parser.remaining();
    if (left.empty()) return {};
    const std::string& typed = left.front();
    const bool option = typed.starts_with('-');
    const std::string word = option ? typed.substr(0, typed.find('=')) : typed;
    std::vector<std::string> names;
    if (option) {
        for (const CLI::Option* opt : parser.get_options()) {
            for (const std::string& n : opt->get_lnames()) names.push_back("--" + n);
            for (const std::string& n : opt->get_snames()) names.push_back("-" + n);
        }
    } else {
        for (const CLI::App* sub : parser.get_subcommands({})) names.push_back(sub->get_name());
    }
    const std::string near = nearest_name(word, names);
    if (near.empty() || near == word) return {};
    return " " + filled(tr("(did you mean `{1}`?)"), {command_path(parser) + " " + near});
}

// The command line parser's own words for a usage error, in the reader's
// language where they are the usual ones ("SITE is required"). Each pattern
// is the parser's English message with its variable parts as places; the
// more particular patterns come first.
std::string parse_error_words(std::string_view said)
{
    static constexpr const char* known[] = {
        tr_noop("{1} is required"),
        tr_noop("The following argument was not expected: {1}"),
        tr_noop("The following arguments were not expected: {1}"),
        tr_noop("{1}: Value {2} not in range {3} to {4}"),
        tr_noop("{1}: {2} not in {{3}}"),
        tr_noop("Could not convert: {1} = {2}"),
        tr_noop("{1}: {2} required {3} missing"),
        tr_noop("{1}: At Most {2} required but received {3}"),
    };
    for (const char* pattern : known)
        if (const auto places = places_of(pattern, said)) {
            const std::vector<std::string>& p = *places;
            const auto at = [&p](std::size_t i) { return i < p.size() ? p[i] : std::string(); };
            return filled(tr(pattern), {at(0), at(1), at(2), at(3)});
        }
    return std::string(said);
}

// CLI11's check that a number lies from `low` to `high`, described in the
// help ("UINT in [1 - 1024]") in the reader's language.
template <typename Number> CLI::Validator number_range(Number low, Number high)
{
    const char* type = std::is_unsigned_v<Number> ? "UINT" : "INT";
    return CLI::Range(low, high).description(
        filled(tr("{1} in [{2} - {3}]"), {type, std::to_string(low), std::to_string(high)}));
}

// The deepest subcommand that a failed parse reached; the program itself when
// it reached none.
const CLI::App& reached_parser(const CLI::App& app)
{
    const CLI::App* at = &app;
    while (!at->get_subcommands().empty()) at = at->get_subcommands().front();
    return *at;
}

command add_gui(CLI::App& app, int argc, char** argv, const window_and_preview& runners)
{
    auto* gui = app.add_subcommand("gui", tr("Open the launcher window (the default)"));
    gui->footer(
        help_footer("zbsite gui",
                    tr("Opens a window in which to choose the source and site folders; its button\n"
                       "runs the same build as `zbsite build`, which creates, deletes and refuses\n"
                       "the same. Needs a display.")));
    return {gui, [argc, argv, &runners] {
                if (runners.window) return runners.window(argc, argv);
                std::cerr << "zbsite: error: "
                          << tr("this build has no launcher window; use `zbsite build SOURCE "
                                "SITE`")
                          << '\n';
                return 1;
            }};
}

command add_build(CLI::App& app)
{
    struct options {
        std::string source, site;
        bool quiet = false;
        unsigned jobs = 0;
        settings_overrides overrides;
    };
    auto o = std::make_shared<options>();
    auto* build =
        app.add_subcommand("build", tr("Build the site SITE from the source folder SOURCE"));
    build->add_option("SOURCE", o->source, tr("Source folder of Zimbrel documents"))->required();
    build->add_option("SITE", o->site, tr("Site folder to write"))->required();
    build->add_flag("-q,--quiet", o->quiet,
                    tr("Nothing on standard output; errors still go to standard error"));
    build
        ->add_option("-j,--jobs", o->jobs,
                     tr("Pages made on N threads at once (default: the cores that are free, "
                        "fewer for a small site); the site and the output are the same for any N"))
        ->check(number_range(1u, 1024u));
    add_settings_options(*build, o->overrides);
    build->footer(help_footer(
        "zbsite build notes notes-site",
        tr("Creates what is missing: the source folder (from the starter documents), the\n"
           "site folder, and its theme and page template (from the starter theme).\n"
           "Deletes everything in the site folder except its theme folder, then writes\n"
           "the whole site again.\n"
           "Refuses, before it creates or deletes anything: source and site folders that\n"
           "are the same folder or lie one inside the other, and a site folder that is\n"
           "not empty and holds no theme folder (it is not a site that zbsite made).\n\n"
           "Settings come from SOURCE/zbsite.toml when it exists (never copied into the\n"
           "site): title, language, base_url, relative_urls and search; --base-url and\n"
           "--relative-urls override it. With a base URL that has a host the build also\n"
           "writes sitemap.xml and robots.txt. To publish under a sub-path:\n"
           "  zbsite build --base-url https://example.org/notes/ notes notes-site\n"
           "To read the site from the disk:\n"
           "  zbsite build --relative-urls notes notes-site")));
    return {build, [o] {
                return guarded([&] {
                    discarding_buffer nowhere;
                    std::ostream quiet(&nowhere);
                    // Warnings go to standard error at the end, sorted as check lists them.
                    build_warnings warnings;
                    build_options options =
                        build_options::with_console(o->quiet ? quiet : std::cout, o->jobs);
                    options.diagnostics = [&](const diagnostic& d) { warnings.add(d); };
                    options.overrides = o->overrides;
                    zimbrel_website_creating(o->source, o->site, options);
                    warnings.write_out();
                });
            }};
}

command add_serve(CLI::App& app, const window_and_preview& runners)
{
    auto o = std::make_shared<serve_command>();
    auto* serve = app.add_subcommand(
        "serve",
        tr("Build SITE from SOURCE, serve it on localhost and rebuild it on every change"));
    serve->add_option("SOURCE", o->source, tr("Source folder of Zimbrel documents"))->required();
    serve->add_option("SITE", o->site, tr("Site folder to write and serve"))->required();
    serve
        ->add_option("--port", o->port,
                     tr("Port to listen on (default 8000, or the next free one up to 8099; 0: any "
                        "free port)"))
        ->check(number_range(0, 65535));
    serve->add_option("--bind", o->bind, tr("Address to listen on (default 127.0.0.1)"));
    serve->add_flag("--open", o->open, tr("Open the site in the default browser"));
    add_settings_options(*serve, o->overrides);
    serve->footer(help_footer(
        "zbsite serve notes notes-site",
        tr("Builds as `zbsite build` does (creates, deletes and refuses the same), then\n"
           "serves SITE at the address it prints and rebuilds it after every change of\n"
           "SOURCE or of the theme; open pages reload by themselves and show build errors.\n"
           "A rebuild writes only the files that change, and nothing when it fails.\n"
           "Stops with Ctrl-C (or SIGTERM, SIGHUP).")));
    return {serve, [o, &runners] { return runners.serve(*o); }};
}

command add_check(CLI::App& app)
{
    struct options {
        std::string source, site;
        bool werror = false;
        std::string format = "text";
        unsigned jobs = 0;
        settings_overrides overrides;
    };
    auto o = std::make_shared<options>();
    auto* check = app.add_subcommand(
        "check", tr("Report the mistakes of the source folder SOURCE; writes nothing"));
    check->add_option("SOURCE", o->source, tr("Source folder of Zimbrel documents"))->required();
    check->add_option("SITE", o->site,
                      tr("Site folder whose page template is checked too (optional)"));
    check->add_flag("--werror", o->werror, tr("Count warnings as errors (exit status 1)"));
    check->add_option("--format", o->format, tr("text (the default) or json (JSON Lines)"))
        ->check(CLI::IsMember({"text", "json"}));
    check
        ->add_option("-j,--jobs", o->jobs,
                     tr("Documents checked on N threads at once (default: the cores that are "
                        "free, fewer for a small site); the report is the same for any N"))
        ->check(number_range(1u, 1024u));
    add_settings_options(*check, o->overrides);
    check->footer(help_footer(
        "zbsite check notes",
        tr("Plans the site and reads and checks every document in memory, then prints each\n"
           "warning and error as PATH:LINE:COLUMN: warning: MESSAGE [CODE], sorted by\n"
           "path and line, and a summary line. With SITE, the page template of its theme\n"
           "is checked too. Exit status 1 when there is an error.\n"
           "Names on standard error, as notes, the scratch files a build leaves out.")));
    return {check, [o] {
                bool failed = false;
                const int status = guarded([&] {
                    const check_report report =
                        check_source(o->source, o->jobs, o->site, o->overrides);
                    const bool json = o->format == "json";
                    // What a build leaves out is said beside the findings, not among them.
                    for (const std::string& path : report.skipped)
                        std::cerr << "zbsite: note: " << printable_text(path) << ": "
                                  << tr("a scratch file of an editor or the desktop; never "
                                        "published")
                                  << '\n';
                    std::size_t errors = 0, warnings = 0;
                    for (const diagnostic& d : report.diagnostics) {
                        (d.level == severity::error ? errors : warnings) += 1;
                        std::cout << (json ? diagnostic_json(d) : diagnostic_text(d));
                    }
                    if (!json) std::cout << summary_line(errors, warnings, report.documents);
                    failed = errors != 0 || (o->werror && warnings != 0);
                });
                return status != 0 || failed ? 1 : 0;
            }};
}

command add_convert(CLI::App& app)
{
    struct options {
        std::string input, output;
    };
    auto o = std::make_shared<options>();
    auto* convert =
        app.add_subcommand("convert", tr("Convert one Zimbrel document into a page fragment"));
    convert->add_option("INPUT", o->input, tr("Zimbrel text file"))->required();
    convert->add_option("OUTPUT", o->output, tr("Page fragment to write; - for standard output"))
        ->required();
    convert->footer(help_footer(
        "zbsite convert notes/index.text index.htm",
        tr("Creates OUTPUT, or replaces it when it exists, through a temporary file, so a\n"
           "failure leaves an existing OUTPUT as it was; the folder it goes in must exist.\n"
           "Changes nothing else. The document's link addresses are printed on standard\n"
           "output; with OUTPUT -, the fragment is, and the addresses go to standard error.\n"
           "A replaced OUTPUT keeps its permissions and owner.\n"
           "Refuses an INPUT that is not a regular file (a folder, pipe or device), an\n"
           "OUTPUT that is INPUT itself (the same file, or a link to it), and an OUTPUT\n"
           "that is a symbolic link or exists and is not a regular file (a folder, device,\n"
           "pipe or socket).")));
    return {convert, [o] {
                return guarded([&] {
                    const auto input = std::filesystem::u8path(o->input);
                    // What the checks find goes to standard error, as a build prints it.
                    std::vector<diagnostic> found;
                    // Standard error is unbuffered: the lines go out in one write.
                    auto report = [&] {
                        std::cout.flush();
                        std::stable_sort(found.begin(), found.end(), diagnostic_order_less);
                        std::string lines;
                        for (const diagnostic& d : found) lines.append(diagnostic_text(d));
                        std::cerr << lines;
                    };
                    if (o->output != "-") {
                        convert_to_html_fromfile(input, std::filesystem::u8path(o->output),
                                                 std::cout, &found);
                        report();
                        return;
                    }
                    convert_to_html_streams(input, std::cout, std::cerr, &found);
                    if (!std::cout)
                        throw error(
                            filled(tr("{1}: cannot write the fragment to standard output"), {"-"}));
                    report();
                });
            }};
}

// What `zbsite new` prints once `folder` (given so; `made` is its absolute
// path) holds the starter documents: the next two commands, with `program`
// naming the program. With `serves`, the preview server is the way to look.
void print_next_commands(const std::string& program, const std::string& folder,
                         const std::string& made, bool serves)
{
    const std::string name = std::filesystem::u8path(folder).filename().string();
    const std::string source = shell_word(folder);
    const std::string site = shell_word(suggested_site_folder(folder));
    const std::string shown = printable_text(name == "." || name == ".." ? made : folder);
    if (serves)
        std::cout << filled(tr("The starter documents are in {1}. Next, look at the site while "
                               "you edit them, or build it once:"),
                            {shown})
                  << "\n  " << program << " serve " << source << ' ' << site << "    # "
                  << tr("then open the address it prints") << "\n  " << program << " build "
                  << source << ' ' << site << '\n';
    else
        std::cout << filled(tr("The starter documents are in {1}. Next, build the site and look "
                               "at it:"),
                            {shown})
                  << "\n  " << program << " build " << source << ' ' << site << '\n'
                  << "  python3 -m http.server --directory " << site << " 8000    # "
                  << tr("then open http://localhost:8000/") << '\n';
}

// `program` is how the printed commands name the program.
command add_new(CLI::App& app, std::string program)
{
    auto folder = std::make_shared<std::string>();
    auto* make = app.add_subcommand("new", tr("Make a new source folder FOLDER with the starter "
                                              "documents"));
    make->add_option("FOLDER", *folder, tr("Source folder to make"))->required();
    make->footer(help_footer(
        "zbsite new notes",
        tr("Creates FOLDER (and the folders it goes in) holding the starter documents,\n"
           "a short guide to the markup ready to be edited; then prints the next two\n"
           "commands: the one that builds the site and the one that shows it.\n"
           "Refuses a FOLDER that exists and is not an empty folder. Deletes nothing and\n"
           "changes no existing file.")));
    return {make, [&app, folder, program] {
                return guarded([&] {
                    const std::string made = new_source_folder(*folder);
                    const bool serves = !app.get_subcommands([](const CLI::App* sub) {
                                                return sub->get_name() == "serve";
                                            })
                                             .empty();
                    print_next_commands(program, *folder, made, serves);
                });
            }};
}

command add_update_theme(CLI::App& app)
{
    auto site = std::make_shared<std::string>();
    auto* update = app.add_subcommand(
        "update-theme", tr("Replace the theme of the site folder SITE with the starter theme"));
    update->add_option("SITE", *site, tr("Site folder that zbsite build wrote"))->required();
    update->footer(help_footer(
        "zbsite update-theme notes-site",
        tr("Moves SITE/theme to a backup folder beside SITE, named after SITE and the time\n"
           "(notes-site.theme-backup-20261215-093000), and puts a copy of the starter theme\n"
           "in its place; files of your own in the old theme (fonts, pictures, a changed\n"
           "template) stay in the backup, to copy back by hand. The new theme is copied\n"
           "first and moved into place last, so a failure leaves the old theme as it was;\n"
           "an update stopped half way is finished by the next command.\n"
           "Deletes nothing. Refuses a SITE that does not exist or holds no theme folder.")));
    return {update, [site] {
                return guarded([&] {
                    // What a stopped run left and is put right is said on
                    // standard error.
                    build_options options;
                    options.diagnostics = [](const diagnostic& d) {
                        std::cerr << diagnostic_text(d);
                    };
                    const std::string backup = update_theme(*site, options);
                    std::cout << filled(tr("The theme of {1} is now the starter theme; the "
                                           "old one is kept in {2}"),
                                        {printable_text(*site), printable_text(backup)})
                              << '\n';
                });
            }};
}

command add_help(CLI::App& app)
{
    auto topic = std::make_shared<std::string>();
    auto* help = app.add_subcommand("help", tr("Show the help of the program or of COMMAND"));
    help->add_option("COMMAND", *topic, tr("The command to explain"));
    help->footer(help_footer("zbsite help build", tr("Creates, deletes and refuses nothing.")));
    return {help, [&app, topic] {
                if (topic->empty()) {
                    // Not app.help(), which would explain this chosen command.
                    std::cout << app.get_formatter()->make_help(&app, app.get_name(),
                                                                CLI::AppFormatMode::Normal);
                    return 0;
                }
                for (const CLI::App* sub : app.get_subcommands({}))
                    if (sub->get_name() == *topic) {
                        std::cout << sub->help(app.get_name());
                        return 0;
                    }
                std::vector<std::string> names;
                for (const CLI::App* sub : app.get_subcommands({}))
                    names.push_back(sub->get_name());
                const std::string near = nearest_name(*topic, names);
                std::cerr << usage_error_text(
                    app, filled(tr("there is no command {1}"), {*topic}) +
                             (near.empty() ? std::string()
                                           : " " + filled(tr("(did you mean `{1}`?)"),
                                                          {"zbsite help " + near})));
                return 2;
            }};
}

command add_version(CLI::App& app)
{
    auto* version = app.add_subcommand("version", tr("Show the version (as --version does)"));
    version->footer(help_footer("zbsite version", tr("Creates, deletes and refuses nothing.")));
    return {version, [] {
                std::cout << version_line() << '\n';
                return 0;
            }};
}

} // namespace

int run_cli(int argc, char** argv, const window_and_preview& runners)
{
    use_locale_messages(message_catalogue_folder());
    CLI::App app{tr("Builds a static HTML site from a folder tree of Zimbrel documents."),
                 "zbsite"};
    // Set before the commands are added, which share the program's formatter
    // and take the titles of their groups in the help from the program.
    labelled(*app.get_formatter());
    app.option_defaults()->group(tr("Options"));
    app.group(tr("Subcommands"));
    app.set_help_flag("-h,--help", tr("Print this help message and exit"));
    app.set_version_flag("-V,--version", version_line(),
                         tr("Display program version information and exit"));
    app.require_subcommand(0, 1);
    app.footer(tr("Run `zbsite help COMMAND` for a command's options, an example and what it\n"
                  "creates, deletes or refuses; `man zbsite` for the manual.\n"
                  "Exit status: 0 on success; 1 when the command fails (one line\n"
                  "`zbsite: error: MESSAGE` on standard error); 2 on a usage error."));
    app.failure_message([](const CLI::App* top, const CLI::Error& e) {
        const CLI::App& reached = reached_parser(*top);
        return usage_error_text(reached, parse_error_words(e.what()) + near_word_hint(reached));
    });

    // Printed commands name the program as it was started when that was by a path.
    const std::string program =
        argc > 0 && std::string_view(argv[0]).find('/') != std::string_view::npos
            ? shell_word(argv[0])
            : "zbsite";

    // The commands in the order the help lists them; the first is the default.
    // A new command is one more add_ function that returns its parser and
    // what it runs.
    const std::vector<command> commands = {
        add_gui(app, argc, argv, runners),
        add_build(app),
        add_serve(app, runners),
        add_check(app),
        add_convert(app),
        add_new(app, program),
        add_update_theme(app),
        add_help(app),
        add_version(app),
    };
    // A command's help flag is made before it takes the program's defaults.
    for (const command& c : commands)
        if (CLI::Option* help = c.parser->get_help_ptr()) help->group(tr("Options"));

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

    for (const command& c : commands)
        if (*c.parser) return c.run();
    return commands.front().run();
}

} // namespace zb
