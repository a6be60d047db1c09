// The launcher window on Qt's offscreen platform: its widgets, the folder
// choosers (replaced by scripted answers), and builds through the run button.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QColor>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/zbsite_creator.h"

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
class LauncherWindow : public ::testing::Test {
  protected:
    void SetUp() override
    {
        w.out = &out;
        w.err = &err;
        w.choose_folder = [this](QWidget& parent, const std::string& caption) {
            EXPECT_EQ(&parent, &w.window);
            captions.push_back(caption);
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

    zb::launcher_window w;
    std::ostringstream out, err;
    std::vector<std::string> answers;
    std::vector<std::string> captions;
};

// A working folder holding the starter files, so that a build finds them;
// the test runs inside it and returns to the old working folder at the end.
class LauncherBuild : public LauncherWindow {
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
                     "<html><head><title>{{title}}</title></head>\n"
                     "<body><nav>{{nav}}</nav><main>{{content}}</main></body></html>\n");
        file_writing(root / "initial_files/theme/style.css", "body { margin: 0; }\n");
        file_writing(root / "source/index.text", "Главная страница сайта.\n");
        fs::current_path(root);
        LauncherWindow::SetUp();
    }

    void TearDown() override
    {
        fs::current_path(old_cwd);
        fs::remove_all(root);
    }

    fs::path old_cwd, root;
};

TEST_F(LauncherWindow, HasTitleAndStartSizeAndCanBeResized)
{
    EXPECT_EQ(w.window.windowTitle().toStdString(), "Zimbrel-site creator");
    EXPECT_EQ(w.window.size(), QSize(300, 300));
    w.window.resize(420, 380);
    EXPECT_EQ(w.window.size(), QSize(420, 380));
    w.window.resize(290, 290);
    EXPECT_EQ(w.window.size(), QSize(290, 290));
}

TEST_F(LauncherWindow, ShowsSixWidgetsOneBelowTheOtherCentredInOrder)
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
    ASSERT_EQ(in_layout.size(), rows.size());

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
}

TEST_F(LauncherWindow, UsesArialFontsForHeadingAndButtonsAndTheDefaultElsewhere)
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

TEST_F(LauncherWindow, PadsHeadingByTwentyAndPathLabelsByTenPixelsVertically)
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

TEST_F(LauncherWindow, PaintsOnlyTheWindowInLightGrey)
{
    const QImage picture = w.window.grab().toImage();
    // A corner below the last button shows the window's own background.
    EXPECT_EQ(picture.pixelColor(picture.width() - 3, picture.height() - 3), QColor("#eeeeee"));
    for (QWidget* child : std::vector<QWidget*>{w.heading, w.source_button, w.source_label,
                                                w.site_button, w.site_label, w.run_button}) {
        SCOPED_TRACE(child->metaObject()->className());
        const QPalette toolkit = QApplication::palette(child);
        EXPECT_EQ(child->palette().color(QPalette::Window), toolkit.color(QPalette::Window));
        EXPECT_EQ(child->palette().color(QPalette::Button), toolkit.color(QPalette::Button));
        EXPECT_EQ(child->palette().color(QPalette::WindowText),
                  toolkit.color(QPalette::WindowText));
        EXPECT_NE(child->palette().color(QPalette::Window), QColor("#eeeeee"));
    }
}

TEST_F(LauncherWindow, ChosenFoldersBecomeThePathsAndTheLabelTexts)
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

TEST_F(LauncherWindow, CancelledChooserClearsThePathAndTheLabel)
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

TEST_F(LauncherBuild, RemindsAndStartsNothingWhileAPathIsMissing)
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
        EXPECT_FALSE(fs::exists(root / "site"));
    }
}

TEST_F(LauncherBuild, RunButtonBuildsTheSiteAndWritesOk)
{
    const std::string source = u8(root / "source"), site = u8(root / "site");
    answers = {source, site};
    click(w.source_button);
    click(w.site_button);
    click(w.run_button);

    EXPECT_EQ(err.str(), "");
    const std::string console = out.str();
    EXPECT_TRUE(starts_with(console, "run| Starts creating a site " + site + " from a folder " +
                                         source + ". [main]\n"))
        << console;
    EXPECT_TRUE(ends_with(console, "end| Site " + site + " is completed. [main]\nok\n")) << console;
    EXPECT_TRUE(fs::is_regular_file(root / "site/index.html"));

    // The paths stay chosen: the button builds again without choosing.
    out.str("");
    click(w.run_button);
    EXPECT_TRUE(ends_with(out.str(), "[main]\nok\n")) << out.str();
    EXPECT_EQ(err.str(), "");
}

TEST_F(LauncherBuild, FailedBuildReportsTheErrorAndLeavesTheWindowUsable)
{
    // A folder that is not empty and holds no theme is not a site: the build
    // refuses to clean it.
    file_writing(root / "documents/letter.txt", "не удалять\n");
    const std::string source = u8(root / "source");
    answers = {source, u8(root / "documents"), u8(root / "site")};
    click(w.source_button);
    click(w.site_button);
    click(w.run_button);

    const std::string error_line = err.str();
    EXPECT_TRUE(starts_with(error_line, "zbsite: error: ")) << error_line;
    EXPECT_TRUE(ends_with(error_line, "\n"));
    EXPECT_EQ(std::count(error_line.begin(), error_line.end(), '\n'), 1) << error_line;
    EXPECT_EQ(out.str().find("ok\n"), std::string::npos) << out.str();
    EXPECT_TRUE(fs::is_regular_file(root / "documents/letter.txt"));
    EXPECT_TRUE(w.window.isVisible());
    EXPECT_TRUE(w.run_button->isEnabled());

    // The second attempt, into a proper site folder, succeeds.
    err.str("");
    out.str("");
    click(w.site_button);
    click(w.run_button);
    EXPECT_EQ(err.str(), "");
    EXPECT_TRUE(ends_with(out.str(), "[main]\nok\n")) << out.str();
    EXPECT_TRUE(fs::is_regular_file(root / "site/index.html"));
}

// The command line's subcommands create no Qt application: they run where no
// display can be reached (a window would abort there).
TEST_F(LauncherBuild, CommandLineBuildAndConvertNeedNoDisplay)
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

// The real chooser is Qt's folder dialog: what it is left on becomes the
// path, and closing it without a choice gives an empty text.
TEST_F(LauncherBuild, FolderDialogGivesTheChosenFolderOrNothing)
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
        EXPECT_EQ(w.source_label->text().toStdString(), w.source_path);
    }
}

// `zbsite` alone and `zbsite gui` open the window and keep running until it is
// closed: still running after a second, they are stopped by the timeout.
TEST(LauncherProgram, OpensTheWindowAndKeepsRunning)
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
