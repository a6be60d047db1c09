#include "app/zbsite_creator.h"

#include <exception>
#include <iostream>

#include <QApplication>
#include <QFileDialog>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>

#include "site/main.h"

namespace zb {

namespace {

constexpr const char* window_title = "Zimbrel-site creator";
constexpr const char* reminder_text = "Выберите оба пути: откуда брать данные и куда сохранять";

// The window's own background; scoped to its object name so that the labels
// and buttons inside keep the toolkit's colours.
constexpr const char* window_name = "zimbrel_site_creator";
constexpr const char* window_style = "QWidget#zimbrel_site_creator { background-color: #eee; }";

QFont heading_font()
{
    return QFont("Arial", 12);
}
QFont button_font()
{
    return QFont("Arial", 10, QFont::Bold);
}

QLabel* label_adding(QVBoxLayout& layout, const char* text, int vertical_padding)
{
    auto* label = new QLabel(QString::fromUtf8(text));
    label->setContentsMargins(0, vertical_padding, 0, vertical_padding);
    layout.addWidget(label, 0, Qt::AlignHCenter);
    return label;
}

QPushButton* button_adding(QVBoxLayout& layout, const char* text)
{
    auto* button = new QPushButton(QString::fromUtf8(text));
    button->setFont(button_font());
    layout.addWidget(button, 0, Qt::AlignHCenter);
    return button;
}

// Keeps the chooser's answer as the path and shows it in the label.
void folder_choosing(launcher_window& w, std::string& path, QLabel& label,
                     const QPushButton& button)
{
    path = w.choose_folder(w.window, button.text().toStdString());
    label.setText(QString::fromStdString(path));
}

} // namespace

std::string folder_dialog_choosing(QWidget& parent, const std::string& caption)
{
    return QFileDialog::getExistingDirectory(&parent, QString::fromStdString(caption))
        .toStdString();
}

launcher_window::launcher_window() : out(&std::cout), err(&std::cerr)
{
    window.setObjectName(window_name);
    window.setStyleSheet(window_style);
    window.setWindowTitle(window_title);
    window.resize(300, 300);

    // The widgets stand one below the other from the top, centred across.
    auto* layout = new QVBoxLayout(&window);
    heading = label_adding(*layout, "Создание сайта из зимбрел-текстов", 20);
    heading->setFont(heading_font());
    source_button = button_adding(*layout, "Выберите папку исходника");
    source_label = label_adding(*layout, "Папка с зимбрел-файлами не выбрана", 10);
    site_button = button_adding(*layout, "Выберите папку для сайта");
    site_label = label_adding(*layout, "Папка для сохранения сайта не выбрана", 10);
    run_button = button_adding(*layout, "Сгенерировать сайт");
    layout->addStretch(1);

    QObject::connect(source_button, &QPushButton::clicked, &window,
                     [this] { open_in_folder(*this); });
    QObject::connect(site_button, &QPushButton::clicked, &window,
                     [this] { open_out_folder(*this); });
    QObject::connect(run_button, &QPushButton::clicked, &window, [this] { click_run(*this); });
}

void open_in_folder(launcher_window& w)
{
    folder_choosing(w, w.source_path, *w.source_label, *w.source_button);
}

void open_out_folder(launcher_window& w)
{
    folder_choosing(w, w.site_path, *w.site_label, *w.site_button);
}

void click_run(launcher_window& w)
{
    if (w.source_path.empty() || w.site_path.empty()) {
        *w.out << reminder_text << std::endl;
        return;
    }
    // Nothing may leave a button's action: a failed build is reported like the
    // command line reports it, and the window stays open for another attempt.
    try {
        zimbrel_website_creating(w.source_path, w.site_path, *w.out);
        *w.out << "ok" << std::endl;
    } catch (const std::exception& e) {
        w.out->flush();
        *w.err << "zbsite: error: " << e.what() << std::endl;
    }
}

int graph_is(int argc, char** argv)
{
    QApplication application(argc, argv);
    launcher_window launcher;
    launcher.window.show();
    return application.exec();
}

} // namespace zb
