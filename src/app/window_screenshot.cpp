// Renders the launcher window as it looks at start into a PNG file, without a
// display (run it on Qt's offscreen platform): scripts/screenshot uses it for
// the picture in the README.
#include <iostream>

#include <QApplication>
#include <QPixmap>
#include <QString>

#include "app/zbsite_creator.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: zbsite_window_screenshot OUTPUT.png\n";
        return 2;
    }
    zb::launcher_window launcher;
    launcher.window.show();
    QApplication::processEvents();
    if (!launcher.window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::cerr << "zbsite_window_screenshot: error: " << argv[1]
                  << ": cannot write the picture\n";
        return 1;
    }
    return 0;
}
