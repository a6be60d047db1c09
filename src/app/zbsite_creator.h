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

#include <QWidget>

#include "base/diagnostic.h"

class QLabel;
class QPushButton;

namespace zb {

class preview_server;

// Asks the user for a folder; returns its path with "/" separators, or an
// empty text when the user cancels. `caption` is the chooser's title.
using folder_chooser = std::function<std::string(QWidget& parent, const std::string& caption)>;

// The platform's folder chooser (Qt's folder dialog).
std::string folder_dialog_choosing(QWidget& parent, const std::string& caption);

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
    // How the last attempt went: the reminder, the pages and time of a
    // finished build with the count of its warnings and the first of them,
    // or the error of a failed one (in the error colour) with the first
    // errors that the build found. Plain text, word-wrapped, selectable;
    // empty until the first attempt.
    QLabel* status_label = nullptr;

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
        // warnings and of errors, and the first few of each.
        std::size_t warnings = 0, errors = 0;
        std::vector<diagnostic> first_warnings, first_errors;
        std::unique_ptr<preview_server> preview; // a started server
    } result;
    // Set by a failed build, cleared by the next finished one.
    bool failed = false;

    // The preview server of the chosen folders while it runs; it rebuilds the
    // site itself, so the run button asks it to instead of building beside it.
    std::unique_ptr<preview_server> preview;

    std::unique_ptr<QObject> watcher; // the window's resize, key and close events
};

// How many warnings (or, after a failure, errors) the status line lists; the
// rest are on the console only.
inline constexpr std::size_t diagnostics_shown = 3;

// The error colour of the status line: dark red, 7:1 against the background.
inline constexpr const char* error_colour = "#a40000";
// The labels' text colour, whatever the desktop palette: 17:1 against #eee.
inline constexpr const char* text_colour = "#1a1a1a";

// Chooses the source folder: the chooser's answer becomes the kept source
// path and the text of label 3, elided in the middle to the window's width
// with the whole path as its tooltip (a cancelled chooser clears both).
// Choosing stops a running preview server and disables the preview button.
void open_in_folder(launcher_window& w);
// The same for the site folder and label 5.
void open_out_folder(launcher_window& w);
// When both paths are chosen and no build runs, disables the run button and
// starts the build on a thread of its own; the window's thread learns the end
// through its event loop, writes "ok" and the summary ("Готово: N страниц за
// S с") into the status line, or, for a failure, "zbsite: error: MESSAGE" to
// `err` and the message into the status line, and enables the button again.
// Each warning and error that the build finds goes to `err` as it is found,
// exactly as `zbsite build` prints it; the status line then gives the count
// of warnings ("2 предупреждения:") and the first `diagnostics_shown` of them
// as "PATH:LINE: MESSAGE", PATH relative to the source folder, and how many
// more the console holds. A failed build lists its first errors so.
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
// Stops the preview server, if it runs.
void preview_stopping(launcher_window& w);
// Waits for a running build or preview start to end and shows its result (the
// window's thread); a preview server started meanwhile is kept, its address
// not opened.
void build_waiting(launcher_window& w);

// The status line's words for a finished build: "Готово: 7 страниц за 0,12 с".
std::string build_summary_text(std::size_t pages, double seconds);

// The count of warnings in Russian: "1 предупреждение", "2 предупреждения",
// "5 предупреждений", "21 предупреждение".
std::string warning_count_text(std::size_t count);

// Builds the window, runs the event loop and returns the exit status when the
// window is closed. Without a display to show it on, prints an error line
// pointing to `zbsite build` and returns 1 before touching Qt.
int graph_is(int argc, char** argv);

} // namespace zb
