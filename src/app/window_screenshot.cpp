// Renders the launcher window into a PNG file, without a display (run it on
// Qt's offscreen platform): scripts/screenshot uses it for the pictures in
// the README. The window is drawn as it looks at start, after a successful
// build of the starter site, or after a failed build.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>

#include <QApplication>
#include <QPixmap>
#include <QString>
#include <QTemporaryDir>

#include "app/zbsite_creator.h"

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const std::string_view state = argc == 3 ? argv[2] : "start";
    if (argc < 2 || argc > 3 || (state != "start" && state != "success" && state != "failure")) {
        std::cerr << "usage: zbsite_window_screenshot OUTPUT.png [start|success|failure]\n";
        return 2;
    }
    const fs::path output = fs::absolute(argv[1]);

    // The builds run in a folder of their own, with short relative paths for
    // the labels to show.
    QTemporaryDir scratch;
    std::error_code ignored;
    const fs::path old_cwd = fs::current_path();
    if (state != "start") fs::current_path(scratch.path().toStdString());

    zb::launcher_window launcher;
    std::ostream null_stream(nullptr);
    launcher.out = &null_stream;
    launcher.err = &null_stream;
    launcher.window.show();
    if (state != "start") {
        std::string site = "Документы/Сайт";
        // The build makes a missing site folder, but not the folder it goes in.
        fs::create_directories(fs::u8path("Документы"));
        if (state == "failure") {
            // A folder that holds other files is not a site: the build refuses it.
            site = "Документы/Письма";
            fs::create_directories(fs::u8path(site));
            std::ofstream(fs::u8path(site + "/письмо.txt")) << "не удалять\n";
        }
        launcher.choose_folder = [&](QWidget&, const std::string& caption) {
            return caption == "Выберите папку исходника" ? std::string("Документы/Заметки") : site;
        };
        open_in_folder(launcher);
        open_out_folder(launcher);
        click_run(launcher);
        while (launcher.building) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QApplication::processEvents();
    const bool saved = launcher.window.grab().save(QString::fromStdString(output.string()), "PNG");
    fs::current_path(old_cwd, ignored);
    if (!saved) {
        std::cerr << "zbsite_window_screenshot: error: " << output.string()
                  << ": cannot write the picture\n";
        return 1;
    }
    return 0;
}
