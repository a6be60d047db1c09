#include "app/zbsite_creator.h"

#include <QApplication>
#include <QLabel>

namespace zb {

int graph_is(int argc, char** argv)
{
    QApplication application(argc, argv);
    QLabel label("Zimbrel-site creator");
    label.show();
    return application.exec();
}

} // namespace zb
