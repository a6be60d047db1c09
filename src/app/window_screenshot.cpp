// Renders the launcher window into a PNG file, without a display (run it on
// Qt's offscreen platform): scripts/screenshot uses it for the pictures in
// the README. The window is drawn as it looks at start, after a successful
// build of the starter site, after a build with warnings, or after a failed
// build; on a dark desktop palette or at another desktop font size if asked.
// "dialog" draws the site folder's chooser over the window instead.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>

#include <QApplication>
#include <QColor>
#include <QFileDialog>
#include <QFont>
#include <QLocale>
#include <QPalette>
#include <QPixmap>
#include <QString>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>

#include "app/zbsite_creator.h"

namespace fs = std::filesystem;

namespace {

// The dark palette that desktops such as KDE and qt6ct give Fusion.
QPalette dark_palette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor("#202326"));
    p.setColor(QPalette::WindowText, QColor("#fcfcfc"));
    p.setColor(QPalette::Base, QColor("#141618"));
    p.setColor(QPalette::AlternateBase, QColor("#1d1f22"));
    p.setColor(QPalette::Text, QColor("#fcfcfc"));
    p.setColor(QPalette::Button, QColor("#292c30"));
    p.setColor(QPalette::ButtonText, QColor("#fcfcfc"));
    p.setColor(QPalette::Highlight, QColor("#3daee9"));
    p.setColor(QPalette::HighlightedText, QColor("#fcfcfc"));
    p.setColor(QPalette::ToolTipBase, QColor("#292c30"));
    p.setColor(QPalette::ToolTipText, QColor("#fcfcfc"));
    p.setColor(QPalette::PlaceholderText, QColor("#a1a9b1"));
    return p;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Qt's dialogs in Russian, as on a Russian desktop.
    QTranslator qt_translation;
    if (zb::qt_translation_loading(qt_translation, QLocale("ru_RU")))
        QApplication::installTranslator(&qt_translation);
    const std::string_view usage =
        "usage: zbsite_window_screenshot OUTPUT.png [start|success|warnings|failure|dialog] "
        "[dark] [POINTSpt]\n";
    if (argc < 2) {
        std::cerr << usage;
        return 2;
    }
    const fs::path output = fs::absolute(argv[1]);
    std::string_view state = "start";
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "dark") {
            QApplication::setStyle(QStyleFactory::create("Fusion"));
            QApplication::setPalette(dark_palette());
        } else if (arg.ends_with("pt") && arg.size() > 2) {
            QFont font = QApplication::font();
            font.setPointSize(std::atoi(std::string(arg.substr(0, arg.size() - 2)).c_str()));
            QApplication::setFont(font);
        } else if (arg == "start" || arg == "success" || arg == "warnings" || arg == "failure" ||
                   arg == "dialog") {
            state = arg;
        } else {
            std::cerr << usage;
            return 2;
        }
    }

    // The builds run in a folder of their own, with short relative paths for
    // the labels to show.
    QTemporaryDir scratch;
    std::error_code ignored;
    const fs::path old_cwd = fs::current_path();
    fs::current_path(scratch.path().toStdString());

    zb::launcher_window launcher;
    std::ostream null_stream(nullptr);
    launcher.out = &null_stream;
    launcher.err = &null_stream;
    launcher.window.show();
    QPixmap picture;
    if (state == "dialog") {
        // The site folder's chooser over the window, a new folder's name typed.
        fs::create_directories(fs::u8path("Документы/Заметки"));
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            dialog->setDirectory(QString::fromUtf8("Документы"));
            dialog->selectFile(QString::fromUtf8("Сайт"));
            QTimer::singleShot(200, [&, dialog] {
                picture = dialog->grab();
                dialog->reject();
            });
        });
        zb::folder_dialog_choosing(launcher.window, "Выберите папку для сайта", true);
    } else if (state != "start") {
        std::string source = "Документы/Заметки";
        std::string site = "Документы/Сайт";
        if (state == "warnings") {
            // Notes that nothing refers to, and a link to a page that is not there.
            source = "Документы/Черновики";
            fs::create_directories(fs::u8path(source));
            std::ofstream(fs::u8path(source + "/index.text"))
                << "Главная.\nСмотрите ~[раздел]~.\n|~> /Раздел.text\n"
                   "|*1 а\n|*2 б\n|*3 в\n|*4 г\n";
        }
        if (state == "failure") {
            // A folder that holds other files is not a site: the build refuses it.
            site = "Документы/Письма";
            fs::create_directories(fs::u8path(site));
            std::ofstream(fs::u8path(site + "/письмо.txt")) << "не удалять\n";
        }
        launcher.choose_folder = [&](QWidget&, const std::string& caption, bool) {
            return caption == "Выберите папку исходника" ? source : site;
        };
        open_in_folder(launcher);
        open_out_folder(launcher);
        click_run(launcher);
        while (launcher.building) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QApplication::processEvents();
    if (picture.isNull()) picture = launcher.window.grab();
    const bool saved = picture.save(QString::fromStdString(output.string()), "PNG");
    fs::current_path(old_cwd, ignored);
    if (!saved) {
        std::cerr << "zbsite_window_screenshot: error: " << output.string()
                  << ": cannot write the picture\n";
        return 1;
    }
    return 0;
}
