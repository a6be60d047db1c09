// The launcher window: choose the source and site folders, start a build.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include <QWidget>

class QLabel;
class QPushButton;

namespace zb {

// Asks the user for a folder; returns its path with "/" separators, or an
// empty text when the user cancels. `caption` is the chooser's title.
using folder_chooser = std::function<std::string(QWidget& parent, const std::string& caption)>;

// The platform's folder chooser (Qt's folder dialog).
std::string folder_dialog_choosing(QWidget& parent, const std::string& caption);

// The window with its six widgets, the two kept paths, and what the actions
// talk to: the folder chooser and the console. The actions are the plain
// functions below; the buttons call them.
struct launcher_window {
    launcher_window();
    launcher_window(const launcher_window&) = delete;
    launcher_window& operator=(const launcher_window&) = delete;

    QWidget window;
    QLabel* heading = nullptr;            // 1: the window's heading
    QPushButton* source_button = nullptr; // 2: choose the source folder
    QLabel* source_label = nullptr;       // 3: the chosen source folder
    QPushButton* site_button = nullptr;   // 4: choose the site folder
    QLabel* site_label = nullptr;         // 5: the chosen site folder
    QPushButton* run_button = nullptr;    // 6: start the build

    // The two paths, kept across builds; empty until chosen.
    std::string source_path;
    std::string site_path;

    folder_chooser choose_folder = folder_dialog_choosing;
    std::ostream* out; // progress lines, "ok" and the reminder
    std::ostream* err; // the error line of a failed build
};

// Chooses the source folder: the chooser's answer becomes the kept source
// path and the text of label 3 (a cancelled chooser clears both).
void open_in_folder(launcher_window& w);
// The same for the site folder and label 5.
void open_out_folder(launcher_window& w);
// Runs the build on the calling (window's) thread when both paths are chosen
// and writes "ok" after it; otherwise writes the reminder and starts nothing.
// A failed build writes "zbsite: error: MESSAGE" to `err` and returns.
void click_run(launcher_window& w);

// Builds the window, runs the event loop and returns the exit status when the
// window is closed.
int graph_is(int argc, char** argv);

} // namespace zb
