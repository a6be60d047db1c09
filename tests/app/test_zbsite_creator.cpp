// The launcher window on Qt's offscreen platform: its widgets, the folder
// choosers (replaced by scripted answers), and builds through the run button.
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <QApplication>
#include <QColor>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QLocale>
#include <QPalette>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/zbsite_creator.h"
#include "serve/preview.h"

namespace fs = std::filesystem;

namespace {

const std::string reminder = "Выберите оба пути: откуда брать данные и куда сохранять\n";

void file_writing(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string u8(const fs::path& p)
{
    auto s = p.generic_u8string();
    return std::string(s.begin(), s.end());
}

bool starts_with(const std::string& s, const std::string& prefix)
{
    return s.rfind(prefix, 0) == 0;
}

bool ends_with(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A shown window whose console is captured and whose folder chooser gives
// the scripted answers in turn.
class launcher_window : public ::testing::Test {
  protected:
    void SetUp() override
    {
        w.out = &out;
        w.err = &err;
        w.choose_folder = [this](QWidget& parent, const std::string& caption, bool may_be_new) {
            EXPECT_EQ(&parent, &w.window);
            captions.push_back(caption);
            // Only the site folder may be one that does not exist yet.
            EXPECT_EQ(may_be_new, caption == "Выберите папку для сайта");
            EXPECT_FALSE(answers.empty()) << "the chooser was opened once too often";
            if (answers.empty()) return std::string();
            std::string answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        };
        w.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    }

    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Presses the run button and lets the event loop run until the build has
    // ended and its result is shown.
    void run()
    {
        click(w.run_button);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !w.building; }, 60000));
    }

    std::string status() const { return w.status_label->text().toStdString(); }
    // The lines of the list of warnings or errors.
    std::vector<std::string> listed() const
    {
        std::vector<std::string> lines;
        for (int i = 0; i < w.diagnostics_list->count(); ++i)
            lines.push_back(w.diagnostics_list->item(i)->text().toStdString());
        return lines;
    }

    zb::launcher_window w;
    std::ostringstream out, err;
    std::vector<std::string> answers;
    std::vector<std::string> captions;
};

// A working folder holding the starter files, so that a build finds them;
// the test runs inside it and returns to the old working folder at the end.
class launcher_build : public launcher_window {
  protected:
    void SetUp() override
    {
        old_cwd = fs::current_path();
        root = fs::temp_directory_path() /
               ("zbsite_window_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        file_writing(root / "initial_files/content/index.text", "Стартовая страница\n");
        file_writing(root / "initial_files/theme/.template/template.html",
                     "<html><head><title>\n{{title}}\n</title></head>\n"
                     "<body><nav>\n{{nav}}\n</nav><main>\n{{content}}\n</main></body></html>\n");
        file_writing(root / "initial_files/theme/style.css", "body { margin: 0; }\n");
        file_writing(root / "source/index.text", "Главная страница сайта.\n");
        fs::current_path(root);
        launcher_window::SetUp();
    }

    void TearDown() override
    {
        fs::current_path(old_cwd);
        fs::remove_all(root);
    }

    fs::path old_cwd, root;
};

TEST_F(launcher_window, has_title_and_start_size_and_can_be_resized)
{
    EXPECT_EQ(w.window.windowTitle().toStdString(), "Zimbrel-site creator");
    EXPECT_EQ(w.window.size(), QSize(300, 300));
    w.window.resize(420, 380);
    EXPECT_EQ(w.window.size(), QSize(420, 380));
    w.window.resize(290, 290);
    EXPECT_EQ(w.window.size(), QSize(290, 290));
}

TEST_F(launcher_window, shows_six_widgets_one_below_the_other_centred_in_order)
{
    struct expected {
        QWidget* widget;
        bool is_button;
        std::string text;
    };
    const std::vector<expected> rows = {
        {w.heading, false, "Создание сайта из зимбрел-текстов"},
        {w.source_button, true, "Выберите папку исходника"},
        {w.source_label, false, "Папка с зимбрел-файлами не выбрана"},
        {w.site_button, true, "Выберите папку для сайта"},
        {w.site_label, false, "Папка для сохранения сайта не выбрана"},
        {w.run_button, true, "Сгенерировать сайт"},
    };

    QLayout* layout = w.window.layout();
    ASSERT_NE(layout, nullptr);
    std::vector<QWidget*> in_layout;
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* widget = layout->itemAt(i)->widget()) in_layout.push_back(widget);
    // The six, then the preview button, the status line, the list of
    // warnings and its "Показать все" button.
    ASSERT_EQ(in_layout.size(), rows.size() + 4);
    EXPECT_EQ(in_layout[rows.size()], w.preview_button);
    EXPECT_EQ(in_layout[rows.size() + 1], w.status_label);
    EXPECT_EQ(in_layout[rows.size() + 2], w.diagnostics_list);
    EXPECT_EQ(in_layout[rows.size() + 3], w.show_all_button);
    EXPECT_FALSE(w.diagnostics_list->isVisible());
    EXPECT_FALSE(w.show_all_button->isVisible());
    EXPECT_EQ(w.preview_button->text().toStdString(), "Просмотр");
    EXPECT_FALSE(w.preview_button->isEnabled());

    int previous_bottom = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("widget " + std::to_string(i + 1));
        QWidget* widget = rows[i].widget;
        ASSERT_EQ(in_layout[i], widget);
        if (rows[i].is_button) {
            auto* button = qobject_cast<QPushButton*>(widget);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text().toStdString(), rows[i].text);
        } else {
            auto* label = qobject_cast<QLabel*>(widget);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text().toStdString(), rows[i].text);
        }
        EXPECT_TRUE(widget->isVisible());
        EXPECT_GT(widget->geometry().top(), previous_bottom);
        previous_bottom = widget->geometry().bottom();
        const int centre_twice = widget->geometry().left() + widget->geometry().right() + 1;
        EXPECT_LE(std::abs(centre_twice - w.window.width()), 1);
    }
    EXPECT_LE(previous_bottom, w.window.height());
    EXPECT_GT(w.preview_button->geometry().top(), previous_bottom);
    EXPECT_TRUE(w.preview_button->isVisible());
    // The status line is hidden until there is something to say.
    EXPECT_FALSE(w.status_label->isVisible());
    EXPECT_TRUE(w.status_label->wordWrap());
    EXPECT_TRUE(w.status_label->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(status(), "");
    EXPECT_TRUE(w.run_button->isDefault());
}

TEST_F(launcher_window, uses_arial_fonts_for_heading_and_buttons_and_the_default_elsewhere)
{
    EXPECT_EQ(w.heading->font().family().toStdString(), "Arial");
    EXPECT_EQ(w.heading->font().pointSize(), 12);
    EXPECT_FALSE(w.heading->font().bold());
    for (QPushButton* button : {w.source_button, w.site_button, w.run_button}) {
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_EQ(button->font().family().toStdString(), "Arial");
        EXPECT_EQ(button->font().pointSize(), 10);
        EXPECT_TRUE(button->font().bold());
    }
    for (QLabel* label : {w.source_label, w.site_label})
        EXPECT_EQ(label->font(), QApplication::font(label));
}

TEST_F(launcher_window, pads_heading_by_twenty_and_path_labels_by_ten_pixels_vertically)
{
    const std::vector<std::pair<QLabel*, int>> paddings = {
        {w.heading, 20}, {w.source_label, 10}, {w.site_label, 10}};
    for (const auto& [label, padding] : paddings) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_EQ(label->contentsMargins().top(), padding);
        EXPECT_EQ(label->contentsMargins().bottom(), padding);
        // The padding lies inside the label: it is that much taller than its text.
        EXPECT_EQ(label->height() - label->contentsRect().height(), 2 * padding);
        EXPECT_GE(label->contentsRect().height(), label->fontMetrics().height());
    }
}

// WCAG contrast ratio of two opaque colours.
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The background is light grey whatever the desktop palette, so the labels'
// text is set dark; the buttons keep the toolkit's colours.
TEST(launcher_colours, labels_read_on_the_light_grey_under_light_and_dark_palettes)
{
    const QPalette saved = QApplication::palette();
    QPalette dark = saved;
    dark.setColor(QPalette::Window, QColor("#202020"));
    dark.setColor(QPalette::WindowText, QColor("#f0f0f0"));
    dark.setColor(QPalette::Text, QColor("#f0f0f0"));
    dark.setColor(QPalette::Button, QColor("#303030"));
    dark.setColor(QPalette::ButtonText, QColor("#f0f0f0"));
    for (const bool dark_desktop : {false, true}) {
        SCOPED_TRACE(dark_desktop ? "dark palette" : "light palette");
        QApplication::setPalette(dark_desktop ? dark : saved);
        zb::launcher_window w;
        w.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
        const QImage picture = w.window.grab().toImage();
        // A corner below the last widget shows the window's own background.
        EXPECT_EQ(picture.pixelColor(picture.width() - 3, picture.height() - 3), QColor("#eeeeee"));
        for (QLabel* label : {w.heading, w.source_label, w.site_label, w.status_label}) {
            SCOPED_TRACE(label->text().toStdString());
            const QColor text = label->palette().color(QPalette::WindowText);
            EXPECT_EQ(text, QColor(zb::text_colour));
            EXPECT_GE(contrast(text, QColor("#eeeeee")), 4.5);
        }
        for (QPushButton* button : {w.source_button, w.site_button, w.run_button}) {
            SCOPED_TRACE(button->text().toStdString());
            const QPalette toolkit = QApplication::palette(button);
            EXPECT_EQ(button->palette().color(QPalette::Button), toolkit.color(QPalette::Button));
            EXPECT_EQ(button->palette().color(QPalette::ButtonText),
                      toolkit.color(QPalette::ButtonText));
        }
        // The darkest pixel of the heading is its text, in the dark colour.
        const QImage heading = w.heading->grab().toImage();
        int darkest = 255;
        for (int y = 0; y < heading.height(); ++y)
            for (int x = 0; x < heading.width(); ++x)
                darkest = std::min(darkest, qGray(heading.pixel(x, y)));
        EXPECT_LE(darkest, 0x40);
    }
    QApplication::setPalette(saved);
    for (const char* colour : {zb::error_colour, zb::warning_colour})
        EXPECT_GE(contrast(QColor(colour), QColor("#eeeeee")), 4.5) << colour;
}

// The window's colours stay on its own widgets: a dialog opened over it, such
// as Qt's folder chooser, takes the desktop's dark palette, not the window's
// dark text on light grey.
TEST(launcher_colours, dialogs_over_the_window_keep_the_desktop_palette)
{
    const QPalette saved = QApplication::palette();
    QPalette dark = saved;
    dark.setColor(QPalette::Window, QColor("#222222"));
    dark.setColor(QPalette::WindowText, QColor("#f0f0f0"));
    dark.setColor(QPalette::Base, QColor("#181818"));
    dark.setColor(QPalette::Text, QColor("#f0f0f0"));
    QApplication::setPalette(dark);
    {
        zb::launcher_window w;
        w.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
        QFileDialog dialog(&w.window, "Выберите папку для сайта");
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
        ASSERT_FALSE(labels.isEmpty());
        for (QLabel* label : labels) {
            SCOPED_TRACE(label->text().toStdString());
            EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor("#f0f0f0"));
        }
        EXPECT_EQ(dialog.palette().color(QPalette::Window), QColor("#222222"));
        EXPECT_EQ(w.heading->palette().color(QPalette::WindowText), QColor(zb::text_colour));
        dialog.reject();
    }
    QApplication::setPalette(saved);
}

// In a Russian locale Qt's own dialogs, such as the site folder's chooser,
// speak Russian: the window loads Qt's translations.
TEST(launcher_translations, qt_dialogs_speak_the_locales_language)
{
    QTranslator translator;
    const bool loaded = zb::qt_translation_loading(translator, QLocale("ru_RU"));
    if (!loaded && !std::getenv("CI"))
        GTEST_SKIP() << "Qt's translations are not installed (scripts/install-deps installs them)";
    ASSERT_TRUE(loaded);
    QApplication::installTranslator(&translator);
    std::vector<std::string> buttons;
    {
        QFileDialog dialog(nullptr, "Выберите папку для сайта");
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::Directory);
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            buttons.push_back(button->text().remove('&').toStdString());
    }
    QApplication::removeTranslator(&translator);
    EXPECT_NE(std::find(buttons.begin(), buttons.end(), "Отмена"), buttons.end())
        << testing::PrintToString(buttons);
    EXPECT_FALSE(zb::qt_translation_loading(translator, QLocale("xx_YY")));
}

// At desktop font sizes from 9 to 14 pt no text of the window is cut: the
// window grows to fit them, and shrinks back when the font is small again.
TEST(launcher_fonts, texts_are_never_cut_and_the_window_grows_and_shrinks_back)
{
    const QFont saved = QApplication::font();
    zb::launcher_window w;
    w.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    for (const int points : {9, 11, 14, 9}) {
        SCOPED_TRACE(std::to_string(points) + " pt");
        QFont font = saved;
        font.setPointSize(points);
        QApplication::setFont(font);
        QApplication::processEvents();
        QApplication::processEvents();
        for (QLabel* label : {w.heading, w.source_label, w.site_label}) {
            SCOPED_TRACE(label->text().toStdString());
            EXPECT_GE(label->contentsRect().width(),
                      label->fontMetrics().horizontalAdvance(label->text()));
            EXPECT_GE(label->geometry().left(), 0);
            EXPECT_LE(label->geometry().right(), w.window.width());
        }
        for (QPushButton* button :
             {w.source_button, w.site_button, w.run_button, w.preview_button}) {
            SCOPED_TRACE(button->text().toStdString());
            EXPECT_GE(button->width(), button->sizeHint().width());
        }
        const QSize need = w.window.layout()->minimumSize();
        EXPECT_EQ(w.window.width(), std::max(zb::start_width, need.width()));
        if (points == 14) {
            EXPECT_GT(w.window.width(), zb::start_width);
        }
    }
    // Back at the small font, the window is back at its start size.
    EXPECT_EQ(w.window.size(), QSize(zb::start_width, zb::start_height));
    QApplication::setFont(saved);
}

// A long path is elided in the middle to the window's width, its whole text
// in the tooltip; the window does not grow for it.
TEST_F(launcher_window, long_paths_are_elided_in_the_middle_and_keep_the_window_width)
{
    std::string deep = "/home/автор";
    for (int i = 0; i < 12; ++i) deep += "/очень-длинное-имя-папки-" + std::to_string(i);
    answers = {deep, deep + "/сайт"};
    click(w.source_button);
    click(w.site_button);
    QApplication::processEvents();
    EXPECT_EQ(w.window.width(), 300);
    for (QLabel* label : {w.source_label, w.site_label}) {
        const std::string text = label->text().toStdString();
        SCOPED_TRACE(text);
        EXPECT_NE(text.find("…"), std::string::npos);
        EXPECT_TRUE(starts_with(text, "/home/"));
        EXPECT_LE(label->geometry().right(), w.window.width());
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), w.window.width());
    }
    EXPECT_TRUE(ends_with(w.source_label->text().toStdString(), "-11"));
    EXPECT_TRUE(ends_with(w.site_label->text().toStdString(), "/сайт"));
    EXPECT_EQ(w.source_label->toolTip().toStdString(), deep);
    EXPECT_EQ(w.site_label->toolTip().toStdString(), deep + "/сайт");
    EXPECT_EQ(w.source_path, deep);

    // A wider window shows more of the path.
    const int shown = w.source_label->text().size();
    w.window.resize(800, 300);
    QApplication::processEvents();
    EXPECT_GT(w.source_label->text().size(), shown);
}

TEST_F(launcher_window, chosen_folders_become_the_paths_and_the_label_texts)
{
    answers = {"/home/автор/Документы/сайт-исходник", "/var/www/мой сайт"};
    click(w.source_button);
    click(w.site_button);

    EXPECT_EQ(w.source_path, "/home/автор/Документы/сайт-исходник");
    EXPECT_EQ(w.source_label->text().toStdString(), "/home/автор/Документы/сайт-исходник");
    EXPECT_EQ(w.site_path, "/var/www/мой сайт");
    EXPECT_EQ(w.site_label->text().toStdString(), "/var/www/мой сайт");
    EXPECT_EQ(captions,
              (std::vector<std::string>{"Выберите папку исходника", "Выберите папку для сайта"}));
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "");
}

TEST_F(launcher_window, cancelled_chooser_clears_the_path_and_the_label)
{
    answers = {"/data/source", "/data/site", "", ""};
    click(w.source_button);
    click(w.site_button);
    click(w.source_button);
    EXPECT_EQ(w.source_path, "");
    EXPECT_EQ(w.source_label->text().toStdString(), "");
    EXPECT_EQ(w.site_path, "/data/site");
    click(w.site_button);
    EXPECT_EQ(w.site_path, "");
    EXPECT_EQ(w.site_label->text().toStdString(), "");

    // With both cleared, the run button only reminds.
    click(w.run_button);
    EXPECT_EQ(out.str(), reminder);
}

TEST_F(launcher_build, reminds_and_starts_nothing_while_a_path_is_missing)
{
    const std::string source = u8(root / "source"), site = u8(root / "site");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""}, {source, ""}, {"", site}};
    for (const auto& [source_path, site_path] : cases) {
        SCOPED_TRACE("source «" + source_path + "», site «" + site_path + "»");
        out.str("");
        w.source_path = source_path;
        w.site_path = site_path;
        click(w.run_button);
        EXPECT_EQ(out.str(), reminder);
        EXPECT_EQ(err.str(), "");
        EXPECT_EQ(status() + "\n", reminder);
        EXPECT_TRUE(w.status_label->isVisible());
        EXPECT_FALSE(w.failed);
        EXPECT_FALSE(w.building);
        EXPECT_FALSE(fs::exists(root / "site"));
    }
}

// The reminder stays until it has done its work: once both folders are
// chosen, it leaves the status line.
TEST_F(launcher_window, the_reminder_leaves_once_both_folders_are_chosen)
{
    answers = {"/data/source", "/data/site"};
    click(w.run_button);
    EXPECT_EQ(status() + "\n", reminder);
    click(w.source_button);
    EXPECT_EQ(status() + "\n", reminder) << "one folder is still missing";
    click(w.site_button);
    EXPECT_EQ(status(), "");
    EXPECT_FALSE(w.status_label->isVisible());
    EXPECT_FALSE(w.failed);
}

TEST_F(launcher_build, run_button_builds_the_site_and_writes_ok)
{
    const std::string source = u8(root / "source"), site = u8(root / "site");
    answers = {source, site};
    click(w.source_button);
    click(w.site_button);
    run();

    EXPECT_EQ(err.str(), "");
    const std::string console = out.str();
    EXPECT_TRUE(starts_with(console, "run| Starts creating a site " + site + " from a folder " +
                                         source + ". [main]\n"))
        << console;
    EXPECT_TRUE(ends_with(console, "end| Site " + site + " is completed. [main]\nok\n")) << console;
    EXPECT_TRUE(fs::is_regular_file(root / "site/index.html"));

    // The paths stay chosen: the button builds again without choosing.
    out.str("");
    run();
    EXPECT_TRUE(ends_with(out.str(), "[main]\nok\n")) << out.str();
    EXPECT_EQ(err.str(), "");
}

TEST_F(launcher_build, failed_build_reports_the_error_and_leaves_the_window_usable)
{
    // A folder that is not empty and holds no theme is not a site: the build
    // refuses to clean it.
    file_writing(root / "documents/letter.txt", "не удалять\n");
    const std::string source = u8(root / "source");
    answers = {source, u8(root / "documents"), u8(root / "site")};
    click(w.source_button);
    click(w.site_button);
    run();

    const std::string error_line = err.str();
    EXPECT_TRUE(starts_with(error_line, "zbsite: error: ")) << error_line;
    EXPECT_TRUE(ends_with(error_line, "\n"));
    EXPECT_EQ(std::count(error_line.begin(), error_line.end(), '\n'), 1) << error_line;
    EXPECT_EQ(out.str().find("ok\n"), std::string::npos) << out.str();
    EXPECT_TRUE(fs::is_regular_file(root / "documents/letter.txt"));
    EXPECT_TRUE(w.window.isVisible());
    EXPECT_TRUE(w.run_button->isEnabled());
    // The status line holds the message, in the error colour.
    const std::string message = error_line.substr(15, error_line.size() - 16);
    EXPECT_EQ(status(), "Ошибка: " + message);
    EXPECT_TRUE(w.failed);
    EXPECT_EQ(w.status_label->palette().color(QPalette::WindowText), QColor(zb::error_colour));
    // The window grows to show the whole message.
    QApplication::processEvents();
    EXPECT_GT(w.window.height(), zb::start_height);
    EXPECT_GE(w.status_label->height(), w.status_label->heightForWidth(w.status_label->width()));
    EXPECT_LE(w.status_label->geometry().bottom(), w.window.height());

    // The second attempt, into a proper site folder, succeeds.
    err.str("");
    out.str("");
    click(w.site_button);
    run();
    EXPECT_EQ(err.str(), "");
    EXPECT_TRUE(ends_with(out.str(), "[main]\nok\n")) << out.str();
    EXPECT_TRUE(fs::is_regular_file(root / "site/index.html"));
    EXPECT_TRUE(starts_with(status(), "Готово: 1 страница за ")) << status();
    EXPECT_FALSE(w.failed);
    EXPECT_EQ(w.status_label->palette().color(QPalette::WindowText), QColor(zb::text_colour));
    // The short summary needs no more room: the window is back at its size.
    EXPECT_EQ(w.window.size(), QSize(zb::start_width, zb::start_height));
}

// A folder name with a line feed and an escape sequence: the console keeps
// one error line, and the status line shows the name escaped too.
TEST_F(launcher_build, a_failed_build_shows_control_characters_of_a_name_escaped)
{
    const std::string name = "a\nzbsite: error: forged\x1b]0;owned\x07";
    file_writing(root / name, "a file, not a folder\n");
    answers = {u8(root / "source"), u8(root / name)};
    click(w.source_button);
    click(w.site_button);
    run();

    const std::string error_line = err.str();
    EXPECT_EQ(std::count(error_line.begin(), error_line.end(), '\n'), 1) << error_line;
    EXPECT_EQ(error_line.find('\x1b'), std::string::npos) << error_line;
    const std::string shown = "a\\nzbsite: error: forged\\x1B]0;owned\\x07";
    EXPECT_NE(error_line.find(shown), std::string::npos) << error_line;
    EXPECT_EQ(status(), "Ошибка: " + error_line.substr(15, error_line.size() - 16));
    EXPECT_TRUE(w.failed);
}

// The status line counts the pages: converted documents and wrapped ".htm"
// files; pictures and folders are not pages.
TEST_F(launcher_build, status_after_a_build_counts_the_pages_and_the_time)
{
    file_writing(root / "source/01-Новости/news.text", "Новости.\n");
    file_writing(root / "source/01-Новости/Фото.jpg", "jpeg");
    file_writing(root / "source/01-Новости/01-Спорт/sport.text", "Спорт.\n");
    file_writing(root / "source/02-Архив/old.htm", "<p>старое</p>\n");
    w.source_path = u8(root / "source");
    w.site_path = u8(root / "site");
    click(w.run_button);
    // The build runs on its own thread: the button waits for it.
    EXPECT_FALSE(w.run_button->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([this] { return !w.building; }, 60000));
    EXPECT_TRUE(w.run_button->isEnabled());
    EXPECT_EQ(err.str(), "");
    const std::string text = status();
    EXPECT_TRUE(starts_with(text, "Готово: 4 страницы за ")) << text;
    EXPECT_TRUE(ends_with(text, " с")) << text;
    EXPECT_NE(text.find(','), std::string::npos) << text;
    // A clean build says nothing of warnings: the summary is the whole text.
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    EXPECT_EQ(text.find("предупрежд"), std::string::npos) << text;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The warnings that a console holds, in its order, as the status line shows
// them: "PATH:LINE: MESSAGE", PATH relative to `source`, without the column
// and the code.
std::vector<std::string> console_warnings(const std::string& console, const std::string& source)
{
    std::vector<std::string> found;
    for (std::string line : lines_of(console)) {
        const std::size_t at = line.find(": warning: ");
        if (at == std::string::npos) continue;
        std::string where = line.substr(0, at);
        where = where.substr(0, where.rfind(':')); // the column
        if (starts_with(where, source + "/")) where.erase(0, source.size() + 1);
        std::string message = line.substr(at + 11);
        message = message.substr(0, message.rfind(" ["));
        found.push_back(where + ": " + message);
    }
    return found;
}

std::string file_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// `zbsite build SOURCE other-site` run in `folder`: its exit status and what
// it printed on standard error.
struct command_line_run {
    int status;
    std::string err;
};
command_line_run command_line_build(const std::string& source, const fs::path& folder)
{
    const std::string binary = ZBSITE_BINARY;
    const std::string out = (folder / "cli.out").string(), err = (folder / "cli.err").string();
    const int status = std::system(("cd '" + folder.string() + "' && '" + binary + "' build '" +
                                    source + "' other-site >'" + out + "' 2>'" + err + "'")
                                       .c_str());
    return {status, file_text(err)};
}

// A build that finds warnings prints them on the console as `zbsite build`
// does; the status line counts them and the list below it holds them in the
// same order, one a line, left-aligned, in the warning colour, each at its
// file (relative to the source folder) and line.
TEST_F(launcher_build, warnings_are_counted_and_listed_in_the_window_and_printed_on_the_console)
{
    file_writing(root / "source/index.text", "Главная.\nСмотрите ~[раздел]~.\n|~> /Нигде.text\n");
    file_writing(root / "source/01-Раздел/страница.text", "Текст.\n[=\nне закрыто\n");
    const std::string source = u8(root / "source");
    w.source_path = source;
    w.site_path = u8(root / "site");
    run();
    EXPECT_TRUE(ends_with(out.str(), "[main]\nok\n")) << out.str();
    EXPECT_FALSE(w.failed);

    // The console: what the command line prints for the same source.
    const command_line_run cli = command_line_build(source, root);
    ASSERT_EQ(cli.status, 0) << cli.err;
    EXPECT_EQ(err.str(), cli.err);

    const std::vector<std::string> warnings = console_warnings(err.str(), source);
    ASSERT_EQ(warnings.size(), 2u) << err.str();
    const std::vector<std::string> status_lines = lines_of(status());
    ASSERT_EQ(status_lines.size(), 2u) << status();
    EXPECT_TRUE(starts_with(status_lines[0], "Готово: 2 страницы за ")) << status();
    EXPECT_EQ(status_lines[1], "2 предупреждения:");
    EXPECT_EQ(listed(), warnings);
    EXPECT_EQ(listed().at(0), "01-Раздел/страница.text:2: the block \"[=\" opened here is never "
                              "closed with \"=]\": the rest of the document is swallowed and "
                              "missing from the page");
    EXPECT_EQ(listed().at(1),
              "index.text:3: the link leads to \"/Нигде.text\" (/nigde.html), a page the build "
              "does not make");
    EXPECT_EQ(w.status_label->palette().color(QPalette::WindowText), QColor(zb::text_colour));
    EXPECT_EQ(w.status_label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(w.status_label->alignment() & Qt::AlignLeft);
    QApplication::processEvents();
    EXPECT_TRUE(w.diagnostics_list->isVisible());
    EXPECT_FALSE(w.show_all_button->isVisible());
    for (int i = 0; i < w.diagnostics_list->count(); ++i) {
        const QListWidgetItem* item = w.diagnostics_list->item(i);
        SCOPED_TRACE(item->text().toStdString());
        EXPECT_EQ(item->foreground().color(), QColor(zb::warning_colour));
        EXPECT_EQ(item->toolTip(), item->text());
        // One line each, from the list's left edge, whole even when long.
        const QRect line = w.diagnostics_list->visualItemRect(item);
        EXPECT_EQ(line.height(), w.diagnostics_list->sizeHintForRow(0));
        EXPECT_LE(line.left(), 0);
        EXPECT_GE(line.width(), w.diagnostics_list->fontMetrics().horizontalAdvance(item->text()));
    }
    EXPECT_TRUE(w.preview_button->isEnabled());

    // Fixed, the next build says nothing of warnings.
    file_writing(root / "source/01-Раздел/страница.text", "Текст.\n");
    file_writing(root / "source/index.text", "Главная.\n");
    err.str("");
    run();
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(lines_of(status()).size(), 1u) << status();
    EXPECT_TRUE(listed().empty());
    EXPECT_FALSE(w.diagnostics_list->isVisible());
}

// The list shows the first three warnings and a "Показать все" button that
// puts every one into it; nothing points to a console, which a window
// started from the desktop's menu does not have.
TEST_F(launcher_build, the_first_three_warnings_are_listed_and_show_all_lists_every_one)
{
    file_writing(root / "source/index.text",
                 "Главная.\n|*1 а\n|*2 б\n|*3 в\n|*4 г\n|*5 д\n|*6 е\n");
    const std::string source = u8(root / "source");
    w.source_path = source;
    w.site_path = u8(root / "site");
    run();
    const std::vector<std::string> warnings = console_warnings(err.str(), source);
    ASSERT_EQ(warnings.size(), 6u) << err.str();
    const std::vector<std::string> status_lines = lines_of(status());
    ASSERT_EQ(status_lines.size(), 2u) << status();
    EXPECT_TRUE(starts_with(status_lines[0], "Готово: 1 страница за ")) << status();
    EXPECT_EQ(status_lines[1], "6 предупреждений:");
    EXPECT_EQ(listed(), std::vector<std::string>(warnings.begin(), warnings.begin() + 3));
    EXPECT_EQ(listed().at(0), "index.text:2: nothing refers to note 1");
    EXPECT_FALSE(w.failed);
    QApplication::processEvents();
    ASSERT_TRUE(w.show_all_button->isVisible());
    EXPECT_EQ(w.show_all_button->text().toStdString(), "Показать все (6)");

    const int height = w.window.height();
    click(w.show_all_button);
    QApplication::processEvents();
    EXPECT_EQ(listed(), warnings);
    EXPECT_FALSE(w.show_all_button->isVisible());
    // The window grows for the longer list; every line is in sight.
    EXPECT_GT(w.window.height(), height);
    EXPECT_LE(w.diagnostics_list->geometry().bottom(), w.window.height());
    EXPECT_EQ(w.diagnostics_list->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ((status() + err.str()).find("консол"), std::string::npos);
}

// The list and the console show the warnings in the order `zbsite check`
// prints them (by path and line), not in the order the build found them: the
// source walk's finding about "заметки.txt" comes first but sorts after
// "index.text". The console holds what `zbsite build` prints.
TEST_F(launcher_build, the_listed_warnings_come_in_the_order_check_prints_them)
{
    file_writing(root / "source/index.text", "Главная.\n|*1 а\n|*2 б\n");
    file_writing(root / "source/заметки.txt", "заметка\n");
    const std::string source = u8(root / "source");
    w.source_path = source;
    w.site_path = u8(root / "site");
    run();
    const command_line_run cli = command_line_build(source, root);
    ASSERT_EQ(cli.status, 0) << cli.err;
    EXPECT_EQ(err.str(), cli.err);
    EXPECT_EQ(console_warnings(err.str(), source), listed());
    EXPECT_EQ(listed(), (std::vector<std::string>{
                            "index.text:2: nothing refers to note 1",
                            "index.text:3: nothing refers to note 2",
                            "заметки.txt: \"заметки.txt\" is not a document: only names that end "
                            "in \".text\" make pages, so it is copied to the site as it is",
                        }));
}

// A build that ends on name collisions lists the first of them under the
// error, relative to the source folder; every one is on the console.
TEST_F(launcher_build, name_collisions_are_listed_under_the_error)
{
    // Folders that hold more than their page: each needs a site folder.
    for (const char* folder : {"01-News", "02-news", "03-NEWS", "04-NEWs", "05-nEws"}) {
        file_writing(root / "source" / folder / "page.text", "Текст.\n");
        file_writing(root / "source" / folder / "photo.png", "png");
    }
    const std::string source = u8(root / "source");
    w.source_path = source;
    w.site_path = u8(root / "site");
    run();
    EXPECT_TRUE(w.failed);
    EXPECT_FALSE(fs::exists(root / "site/index.html"));
    const std::vector<std::string> console = lines_of(err.str());
    EXPECT_EQ(status(), "Ошибка: 4 name collisions; nothing was changed");
    EXPECT_EQ(listed().size(), 3u);
    click(w.show_all_button);
    const std::vector<std::string> errors = listed();
    ASSERT_EQ(errors.size(), 4u);
    for (int i = 0; i < w.diagnostics_list->count(); ++i) {
        const std::string& line = errors[i];
        SCOPED_TRACE(line);
        EXPECT_TRUE(starts_with(line, "0")) << "not relative to the source";
        EXPECT_NE(line.find("takes this site name already"), std::string::npos);
        EXPECT_NE(err.str().find(line.substr(line.find(": "))), std::string::npos) << err.str();
        // Errors in the error colour, not in the warnings' one.
        EXPECT_EQ(w.diagnostics_list->item(i)->foreground().color(), QColor(zb::error_colour));
    }
    EXPECT_EQ(std::count_if(console.begin(), console.end(),
                            [](const std::string& line) {
                                return line.find(": error: ") != std::string::npos &&
                                       !starts_with(line, "zbsite: error: ");
                            }),
              4)
        << err.str();
    EXPECT_EQ(console.back(), "zbsite: error: 4 name collisions; nothing was changed");
}

TEST(launcher_status, summary_names_pages_in_russian_and_time_with_a_decimal_comma)
{
    const std::vector<std::tuple<std::size_t, double, std::string>> cases = {
        {0, 0.0, "Готово: 0 страниц за 0,00 с"},        {1, 0.004, "Готово: 1 страница за 0,00 с"},
        {2, 0.125, "Готово: 2 страницы за 0,13 с"},     {4, 1.5, "Готово: 4 страницы за 1,50 с"},
        {5, 12.0, "Готово: 5 страниц за 12,00 с"},      {7, 0.12, "Готово: 7 страниц за 0,12 с"},
        {11, 0.1, "Готово: 11 страниц за 0,10 с"},      {12, 0.1, "Готово: 12 страниц за 0,10 с"},
        {14, 0.1, "Готово: 14 страниц за 0,10 с"},      {21, 0.1, "Готово: 21 страница за 0,10 с"},
        {22, 0.1, "Готово: 22 страницы за 0,10 с"},     {111, 0.1, "Готово: 111 страниц за 0,10 с"},
        {1001, 0.1, "Готово: 1001 страница за 0,10 с"},
    };
    for (const auto& [pages, seconds, expected] : cases)
        EXPECT_EQ(zb::build_summary_text(pages, seconds), expected);
}

TEST(launcher_status, warning_count_takes_the_russian_plural_form)
{
    const std::vector<std::pair<std::size_t, std::string>> cases = {
        {1, "1 предупреждение"},     {2, "2 предупреждения"},     {3, "3 предупреждения"},
        {4, "4 предупреждения"},     {5, "5 предупреждений"},     {10, "10 предупреждений"},
        {11, "11 предупреждений"},   {12, "12 предупреждений"},   {14, "14 предупреждений"},
        {20, "20 предупреждений"},   {21, "21 предупреждение"},   {22, "22 предупреждения"},
        {25, "25 предупреждений"},   {101, "101 предупреждение"}, {111, "111 предупреждений"},
        {112, "112 предупреждений"}, {122, "122 предупреждения"}, {1011, "1011 предупреждений"},
    };
    for (const auto& [count, expected] : cases) EXPECT_EQ(zb::warning_count_text(count), expected);
}

// Enter presses the default button; closing the window during a build waits
// for the build to end, which leaves a whole site.
TEST_F(launcher_build, enter_builds_and_closing_waits_for_the_build)
{
    for (int i = 0; i < 40; ++i)
        file_writing(root / ("source/" + std::to_string(100 + i) + "-Раздел " + std::to_string(i) +
                             "/page.text"),
                     std::string(20000, 'x') + "\n");
    w.source_path = u8(root / "source");
    w.site_path = u8(root / "site");
    QTest::keyClick(&w.window, Qt::Key_Return);
    EXPECT_TRUE(w.building);
    w.window.close();
    EXPECT_FALSE(w.building);
    EXPECT_EQ(err.str(), "");
    EXPECT_TRUE(ends_with(out.str(), "[main]\nok\n")) << out.str();
    EXPECT_TRUE(fs::is_regular_file(root / "site/index.html"));
    EXPECT_TRUE(starts_with(status(), "Готово: 41 страница за ")) << status();
}

// The command line's subcommands create no Qt application: they run where no
// display can be reached (a window would abort there).
TEST_F(launcher_build, command_line_build_and_convert_need_no_display)
{
    const std::string no_display = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb ";
    const std::string binary = ZBSITE_BINARY;
    EXPECT_EQ(
        std::system(
            (no_display + "'" + binary + "' build source site >build.out 2>build.err").c_str()),
        0);
    EXPECT_TRUE(fs::is_regular_file(root / "site/index.html"));
    EXPECT_EQ(std::system((no_display + "'" + binary +
                           "' convert source/index.text page.htm >convert.out 2>convert.err")
                              .c_str()),
              0);
    EXPECT_TRUE(fs::is_regular_file(root / "page.htm"));
}

// The answer of the loopback port `port` to "GET `path`", or "" when nothing
// listens there.
std::string http_get(int port, const std::string& path)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return "";
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (::send(s, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            for (ssize_t n; (n = ::recv(s, buffer, sizeof buffer, 0)) > 0;)
                answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(s);
    return answer;
}

// The preview button, after a successful build, starts the server on the
// build thread and opens the site on a loopback port; pressed again it opens
// it again. While it serves, the run button asks it to rebuild, and its
// rebuild lines reach the console. Choosing a folder stops it, and so does
// closing the window.
TEST_F(launcher_build, preview_serves_the_site_until_the_folders_change_or_the_window_closes)
{
    file_writing(root / "initial_files/theme/.template/template.html",
                 "<html><body>\n{{content}}\n</body></html>\n");
    std::vector<std::string> opened;
    w.open_url = [&](const std::string& url) { opened.push_back(url); };
    answers = {u8(root / "source"), u8(root / "site"), u8(root / "site")};
    click(w.source_button);
    click(w.site_button);
    EXPECT_FALSE(w.preview_button->isEnabled());
    run();
    ASSERT_TRUE(w.preview_button->isEnabled());

    out.str("");
    click(w.preview_button);
    // The server's first build runs on the build thread.
    EXPECT_TRUE(w.building);
    EXPECT_FALSE(w.run_button->isEnabled());
    EXPECT_FALSE(w.preview_button->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([this] { return !w.building; }, 60000));
    ASSERT_NE(w.preview, nullptr) << status();
    EXPECT_TRUE(w.run_button->isEnabled());
    EXPECT_TRUE(w.preview_button->isEnabled());
    const int port = w.preview->port();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    EXPECT_EQ(opened, std::vector<std::string>{url});
    EXPECT_EQ(status(), "Просмотр: " + url);
    EXPECT_TRUE(ends_with(out.str(), "end| Site " + u8(root / "site") + " is completed. [main]\n"))
        << out.str();
    const std::string page = http_get(port, "/index.html");
    EXPECT_TRUE(starts_with(page, "HTTP/1.1 200")) << page;
    EXPECT_NE(page.find("Главная страница сайта."), std::string::npos) << page;
    click(w.preview_button);
    EXPECT_FALSE(w.building);
    EXPECT_EQ(opened, (std::vector<std::string>{url, url}));

    // The run button hands the build to the server.
    const unsigned builds = w.preview->builds_done();
    file_writing(root / "source/index.text", "Новый текст.\n");
    click(w.run_button);
    EXPECT_FALSE(w.building);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.preview->builds_done() > builds; }, 30000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return http_get(port, "/index.html").find("Новый текст.") != std::string::npos; },
        30000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return err.str().find("zbsite: rebuilt in ") != std::string::npos; }, 30000))
        << err.str();

    // Choosing the site folder again stops the server, and its address
    // leaves the window; a build starts it again.
    click(w.site_button);
    EXPECT_EQ(w.preview, nullptr);
    EXPECT_FALSE(w.preview_button->isEnabled());
    EXPECT_EQ(http_get(port, "/index.html"), "");
    EXPECT_EQ(status(), "");
    EXPECT_FALSE(w.status_label->isVisible());
    run();
    click(w.preview_button);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !w.building; }, 60000));
    ASSERT_NE(w.preview, nullptr) << status();
    const int second_port = w.preview->port();
    EXPECT_TRUE(starts_with(http_get(second_port, "/index.html"), "HTTP/1.1 200"));

    w.window.close();
    EXPECT_EQ(w.preview, nullptr);
    EXPECT_EQ(http_get(second_port, "/index.html"), "");
    EXPECT_EQ(err.str().find("error"), std::string::npos) << err.str();
}

// The preview's first build counts its warnings in the status line as a
// build of the run button does, and so does each rebuild on save; the
// console has them from the server's log.
TEST_F(launcher_build, preview_status_shows_what_each_of_its_builds_came_to)
{
    file_writing(root / "initial_files/theme/.template/template.html",
                 "<html><body>\n{{content}}\n</body></html>\n");
    file_writing(root / "source/index.text", "Главная.\nСмотрите ~[раздел]~.\n|~> /Нигде.text\n");
    w.open_url = [](const std::string&) {};
    w.source_path = u8(root / "source");
    w.site_path = u8(root / "site");
    run();
    ASSERT_TRUE(w.preview_button->isEnabled()) << status();
    err.str("");
    click(w.preview_button);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !w.building; }, 60000));
    ASSERT_NE(w.preview, nullptr) << status();
    const std::vector<std::string> status_lines = lines_of(status());
    ASSERT_EQ(status_lines.size(), 2u) << status();
    EXPECT_EQ(status_lines[0], "Просмотр: " + w.preview->url());
    EXPECT_EQ(status_lines[1], "1 предупреждение:");
    EXPECT_EQ(listed(), std::vector<std::string>{"index.text:3: the link leads to \"/Нигде.text\" "
                                                 "(/nigde.html), a page the build does not make"});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return err.str().find("index.text:3:5: warning: the link leads to") !=
                   std::string::npos;
        },
        30000))
        << err.str();

    // Each rebuild on save shows what it came to: an error in the error
    // colour, then, mended, the summary without warnings.
    const std::string address = "Просмотр: " + w.preview->url() + "\n";
    file_writing(root / "source/index.text", "Главная \xff.\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return starts_with(status(), address + "Ошибка: "); }, 30000))
        << status();
    EXPECT_NE(status().find("index.text"), std::string::npos) << status();
    EXPECT_EQ(w.status_label->palette().color(QPalette::WindowText), QColor(zb::error_colour));
    file_writing(root / "source/index.text", "Главная.\n");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return starts_with(status(), address + "Готово: 1 страница за "); }, 30000))
        << status();
    EXPECT_EQ(lines_of(status()).size(), 2u) << status();
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(w.status_label->palette().color(QPalette::WindowText), QColor(zb::text_colour));
    w.window.close();
}

// A console that holds back whoever writes to it until it is opened: a build
// thread stops there at its first line.
class gated_console : public std::streambuf {
  public:
    void opening()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  protected:
    int_type overflow(int_type c) override
    {
        waiting();
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char*, std::streamsize n) override
    {
        waiting();
        return n;
    }

  private:
    void waiting()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// A server still starting when its folders are chosen again, or when the
// window closes, is stopped as soon as the start ends; the browser is not
// opened on it.
TEST_F(launcher_build, preview_starting_for_old_folders_or_a_closing_window_is_stopped)
{
    std::vector<std::string> opened;
    w.open_url = [&](const std::string& url) { opened.push_back(url); };
    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "closing" : "choosing");
        w.out = &out;
        answers = {u8(root / "source"), u8(root / "site")};
        click(w.source_button);
        click(w.site_button);
        run();
        ASSERT_TRUE(w.preview_button->isEnabled()) << status();

        gated_console gate;
        std::ostream gated(&gate);
        w.out = &gated;
        click(w.preview_button);
        EXPECT_TRUE(w.building);
        if (closing) {
            gate.opening();
            w.window.close();
            EXPECT_FALSE(w.building);
        } else {
            answers = {u8(root / "other")};
            click(w.site_button);
            gate.opening();
            EXPECT_TRUE(QTest::qWaitFor([this] { return !w.building; }, 60000));
            EXPECT_FALSE(w.preview_button->isEnabled());
        }
        EXPECT_EQ(w.preview, nullptr);
        EXPECT_TRUE(opened.empty());
        EXPECT_TRUE(w.run_button->isEnabled());
        EXPECT_EQ(err.str(), "");
    }
    w.out = &out;
}

// Without a display the window cannot open: the program says so, points to
// the command line, and exits with status 1 instead of aborting in Qt. A
// display that is set but that no server answers on (a stale DISPLAY) is no
// display either.
TEST_F(launcher_build, without_a_display_the_window_points_to_the_command_line)
{
    const std::string binary = ZBSITE_BINARY;
    // An X display number that no server has here, and a Wayland socket
    // that nothing listens on.
    int number = 173;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number))) ++number;
    const std::string stale_x = std::to_string(number);
    file_writing(root / "wayland-stale", "");
    const std::vector<std::string> environments = {
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ",
        "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb ",
        "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=wayland ",
        // Set, but nothing answers there: Qt would abort.
        "env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:" + stale_x + " ",
        "env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb DISPLAY=unix:" + stale_x + ".0 ",
        "env -u DISPLAY QT_QPA_PLATFORM=wayland XDG_RUNTIME_DIR=" + u8(root) +
            " WAYLAND_DISPLAY=wayland-stale ",
        "env -u DISPLAY -u QT_QPA_PLATFORM WAYLAND_DISPLAY=" + u8(root / "wayland-stale") + " ",
        "env -u WAYLAND_DISPLAY QT_QPA_PLATFORM='wayland;xcb' DISPLAY=:" + stale_x + " ",
    };
    for (const std::string& environment : environments)
        for (const std::string arguments : {"", " gui"}) {
            SCOPED_TRACE(environment + "zbsite" + arguments);
            const int status = std::system(
                (environment + "'" + binary + "'" + arguments + " >gui.out 2>gui.err </dev/null")
                    .c_str());
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 1);
            std::ifstream in(root / "gui.err");
            const std::string error((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(error, "zbsite: error: no display found; build from the command line "
                             "with \"zbsite build SOURCE SITE\"\n");
            EXPECT_EQ(fs::file_size(root / "gui.out"), 0u);
        }
}

// The real chooser is Qt's folder dialog: what it is left on becomes the
// path, and closing it without a choice gives an empty text.
TEST_F(launcher_build, folder_dialog_gives_the_chosen_folder_or_nothing)
{
    const fs::path folder = root / "Исходники сайта";
    fs::create_directories(folder);
    for (const bool accepting : {true, false}) {
        SCOPED_TRACE(accepting ? "accepted" : "cancelled");
        bool seen = false;
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog) {
                ADD_FAILURE() << "no folder dialog is open";
                if (auto* other = qobject_cast<QDialog*>(modal)) other->reject();
                return;
            }
            seen = true;
            EXPECT_EQ(dialog->windowTitle().toStdString(), "Выберите папку исходника");
            dialog->setDirectory(QString::fromStdString(u8(folder)));
            if (accepting)
                static_cast<QDialog*>(dialog)->accept();
            else
                dialog->reject();
        });
        w.choose_folder = zb::folder_dialog_choosing;
        click(w.source_button);
        EXPECT_TRUE(seen);
        EXPECT_EQ(w.source_path, accepting ? u8(folder) : "");
        // The label shows the path, elided when it is long; the tooltip all of it.
        EXPECT_EQ(w.source_label->toolTip().toStdString(), w.source_path);
    }
}

// The site folder's chooser also takes the name of a folder that does not
// exist yet (the build makes it), as well as an existing folder; the source
// folder's chooser is the plain one.
TEST_F(launcher_build, site_folder_dialog_takes_a_folder_that_does_not_exist_yet)
{
    const fs::path existing = root / "Сайты";
    fs::create_directories(existing);
    struct choice {
        std::string typed; // into the name field; empty: the folder shown
        std::string expected;
    };
    const std::vector<choice> choices = {
        {"Новый сайт", u8(existing / "Новый сайт")},
        {"", u8(existing)},
    };
    for (const choice& c : choices) {
        SCOPED_TRACE("typed «" + c.typed + "»");
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                ADD_FAILURE() << "no folder dialog is open";
                return;
            }
            seen = true;
            EXPECT_EQ(dialog->windowTitle().toStdString(), "Выберите папку для сайта");
            dialog->setDirectory(QString::fromStdString(u8(c.typed.empty() ? root : existing)));
            if (c.typed.empty())
                dialog->selectFile(QString::fromStdString(u8(existing)));
            else
                dialog->selectFile(QString::fromStdString(c.typed));
            // A refusal would open a message box over the dialog: closed, it
            // leaves the dialog open, which the check below then rejects.
            QTimer::singleShot(500, [] {
                if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                    box && !qobject_cast<QFileDialog*>(box))
                    box->reject();
            });
            static_cast<QDialog*>(dialog)->accept();
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the dialog refused the folder";
                dialog->reject();
            }
        });
        w.choose_folder = zb::folder_dialog_choosing;
        click(w.site_button);
        EXPECT_TRUE(seen);
        EXPECT_EQ(w.site_path, c.expected);
        EXPECT_FALSE(fs::exists(root / "Сайты" / "Новый сайт")) << "choosing makes nothing";
    }
}

// `zbsite` alone and `zbsite gui` open the window and keep running until it is
// closed: still running after a second, they are stopped by the timeout.
TEST(launcher_program, opens_the_window_and_keeps_running)
{
    const std::string binary = ZBSITE_BINARY;
    for (const std::string arguments : {"", " gui"}) {
        SCOPED_TRACE("zbsite" + arguments);
        const std::string command = "QT_QPA_PLATFORM=offscreen timeout 1 '" + binary + "'" +
                                    arguments + " >/dev/null 2>&1 </dev/null";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 124);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The window is driven without a display.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
