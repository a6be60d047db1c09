// The launcher window: choose the source and site folders, start a build, see
// how it went.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QSize>
#include <QWidget>

#include "base/diagnostic.h"

class QLabel;
class QListWidget;
class QLocale;
class QTranslator;
class QPushButton;

namespace zb {

class preview_server;

// Asks the user for a folder; returns its path with "/" separators, or an
// empty text when the user cancels. `caption` is the chooser's title; with
// `may_be_new` the user may also name a folder that does not exist yet.
using folder_chooser =
    std::function<std::string(QWidget& parent, const std::string& caption, bool may_be_new)>;

// Qt's folder dialog. An existing folder is chosen as the platform's chooser
// does; with `may_be_new`, Qt's own dialog also accepts the name of a folder
// that does not exist (a build makes it).
std::string folder_dialog_choosing(QWidget& parent, const std::string& caption, bool may_be_new);

// The window with its six widgets and the status line below them, the two
// kept paths, and what the actions talk to: the folder chooser and the
// console. The actions are the plain functions below; the buttons call them.
// Destroying or closing the window waits for a running build to end and
// stops the preview server.
struct launcher_window {
    launcher_window();
    ~launcher_window();
    launcher_window(const launcher_window&) = delete;
    launcher_window& operator=(const launcher_window&) = delete;

    QWidget window;
    QLabel* heading = nullptr;            // 1: the window's heading
    QPushButton* source_button = nullptr; // 2: choose the source folder
    QLabel* source_label = nullptr;       // 3: the chosen source folder
    QPushButton* site_button = nullptr;   // 4: choose the site folder
    QLabel* site_label = nullptr;         // 5: the chosen site folder
    QPushButton* run_button = nullptr;    // 6: start the build (the default button)
    // Serves the built site on a loopback port and opens it in the browser;
    // enabled after a successful build.
    QPushButton* preview_button = nullptr;
    // How the last attempt went: the reminder, the preview's address, the
    // pages and time of a finished build with the count of its warnings, or
    // the error of a failed one (in the error colour). Plain text, left-
    // aligned, word-wrapped, selectable; empty until the first attempt.
    QLabel* status_label = nullptr;
    // The warnings of the last build (in the warning colour) or the errors
    // of a failed one (in the error colour), one a line, left-aligned, the
    // whole text in each line's tooltip: the first `diagnostics_shown`, or
    // all of them once "Показать все" is pressed. Hidden when there are none.
    QListWidget* diagnostics_list = nullptr;
    // "Показать все (N)": shown while the list holds only the first few.
    QPushButton* show_all_button = nullptr;

    // The two paths, kept across builds; empty until chosen.
    std::string source_path;
    std::string site_path;

    folder_chooser choose_folder = folder_dialog_choosing;
    // Opens an address in the default browser (QDesktopServices).
    std::function<void(const std::string& url)> open_url;
    std::ostream* out; // progress lines, "ok" and the reminder
    // The warnings and errors that a build finds, as `zbsite build` prints
    // them (written by the build thread while it runs: nothing else writes
    // here meanwhile), and the error line of a failed build.
    std::ostream* err;

    // What the build thread runs: a build of the run button, or the start of
    // the preview server (its first build included) for the preview button.
    enum class job_kind { build, preview };
    // The build thread while it runs, if it does (the window's thread only):
    // one job at a time.
    std::thread build;
    bool building = false;
    // What the build thread hands back; read once it has ended.
    struct build_result {
        job_kind job = job_kind::build;
        std::string source, site; // the folders it was for
        bool ok = false;
        std::string message; // a failure's
        std::size_t pages = 0;
        double seconds = 0;
        // What the build found, in the order it was printed: the count of
        // warnings and of errors, and the first `diagnostics_kept` of each.
        std::size_t warnings = 0, errors = 0;
        std::vector<diagnostic> first_warnings, first_errors;
        std::unique_ptr<preview_server> preview; // a started server
    } result;
    // Set by a failed build, cleared by the next finished one.
    bool failed = false;
    // The lines that "Показать все" puts into the list, and whether they
    // are errors; the list shows the first few of them until then.
    std::vector<std::string> diagnostic_texts;
    std::size_t diagnostics_more = 0; // past the kept ones
    bool diagnostics_are_errors = false;
    // The size the window was last fitted to its texts; a window the user
    // resized since is not made smaller.
    QSize fitted;

    // The preview server of the chosen folders while it runs; it rebuilds the
    // site itself, so the run button asks it to instead of building beside it.
    std::unique_ptr<preview_server> preview;

    std::unique_ptr<QObject> watcher; // the window's resize, key and close events
};

// How many warnings (or, after a failure, errors) the list shows until
// "Показать все" is pressed, and how many it keeps for that.
inline constexpr std::size_t diagnostics_shown = 3;
inline constexpr std::size_t diagnostics_kept = 1000;

// The window's size at start, and the smallest it is fitted to.
inline constexpr int start_width = 300;
inline constexpr int start_height = 300;

// The window's background, whatever the desktop palette.
inline constexpr const char* background_colour = "#eeeeee";
// The error colour of the status line and the error list: dark red, 7:1
// against the background.
inline constexpr const char* error_colour = "#a40000";
// The colour of listed warnings: dark amber, 5.6:1 against the background.
inline constexpr const char* warning_colour = "#8a4f00";
// The labels' text colour, whatever the desktop palette: 17:1 against #eee.
inline constexpr const char* text_colour = "#1a1a1a";

// Chooses the source folder: the chooser's answer becomes the kept source
// path and the text of label 3, elided in the middle to the window's width
// with the whole path as its tooltip (a cancelled chooser clears both).
// Choosing stops a running preview server (its address leaves the status
// line) and disables the preview button; once both folders are chosen, the
// reminder leaves the status line.
void open_in_folder(launcher_window& w);
// The same for the site folder and label 5; the site folder may be one that
// does not exist yet.
void open_out_folder(launcher_window& w);
// When both paths are chosen and no build runs, disables the run button and
// starts the build on a thread of its own; the window's thread learns the end
// through its event loop, writes "ok" and the summary ("Готово: N страниц за
// S с") into the status line, or, for a failure, "zbsite: error: MESSAGE" to
// `err` and the message into the status line, and enables the button again.
// Each warning and error that the build finds goes to `err` as it is found,
// exactly as `zbsite build` prints it; the status line then gives the count
// of warnings ("2 предупреждения:") and the list the first
// `diagnostics_shown` of them as "PATH:LINE: MESSAGE", PATH relative to the
// source folder, with "Показать все (N)" for the rest. A failed build lists
// its errors so.
// A missing path writes the reminder to `out` and the status line instead.
// While the preview server runs, asks it to rebuild and builds nothing.
void click_run(launcher_window& w);
// Unless the preview server runs, starts it for the chosen folders on a free
// loopback port, on the build thread (its first build is a build), with its
// rebuild lines going to `err`; then, on the window's thread, opens its address
// with `open_url` and shows it in the status line. While it runs, opens the
// address again. A server that cannot start shows its error as a failed build
// does. Nothing while a build runs.
void click_preview(launcher_window& w);
// Stops the preview server, if it runs, and clears the status area of it.
void preview_stopping(launcher_window& w);
// Puts every kept warning or error into the list and hides "Показать все".
void show_all_diagnostics(launcher_window& w);
// Waits for a running build or preview start to end and shows its result (the
// window's thread); a preview server started meanwhile is kept, its address
// not opened.
void build_waiting(launcher_window& w);

// The status line's words for a finished build: "Готово: 7 страниц за 0,12 с".
std::string build_summary_text(std::size_t pages, double seconds);

// The count of warnings in Russian: "1 предупреждение", "2 предупреждения",
// "5 предупреждений", "21 предупреждение".
std::string warning_count_text(std::size_t count);

// Loads Qt's own translations for `locale` (its dialogs' buttons and labels,
// such as the folder chooser's) into `translator`; false when they are not
// installed, and the dialogs then speak English.
bool qt_translation_loading(QTranslator& translator, const QLocale& locale);

// Builds the window, runs the event loop and returns the exit status when the
// window is closed. Without a display to show it on (none set, or one that
// no server answers on), prints an error line pointing to `zbsite build` and
// returns 1 before touching Qt.
int graph_is(int argc, char** argv);

} // namespace zb
