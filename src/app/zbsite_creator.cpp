#include "app/zbsite_creator.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <string_view>

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFileDialog>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QString>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include "base/text.h"
#include "serve/preview.h"
#include "site/main.h"

namespace zb {

namespace {

constexpr const char* window_title = "Zimbrel-site creator";
constexpr const char* reminder_text = "Выберите оба пути: откуда брать данные и куда сохранять";

// The window's own background, and dark text on its labels whatever the
// desktop palette; scoped to its object name so that the buttons keep the
// toolkit's colours. A failed build's status line is dark red.
constexpr const char* window_name = "zimbrel_site_creator";
const QString window_style = QString("QWidget#zimbrel_site_creator { background-color: #eee; }\n"
                                     "QWidget#zimbrel_site_creator QLabel { color: %1; }\n"
                                     "QWidget#zimbrel_site_creator QLabel#status[failed=\"true\"] "
                                     "{ color: %2; }\n")
                                 .arg(text_colour, error_colour);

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
    // A long text is elided, never allowed to widen the window.
    label->setMinimumWidth(1);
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

// The width a label may take: the window's, inside the layout's margins.
int label_room(const launcher_window& w)
{
    const QMargins margins = w.window.layout()->contentsMargins();
    return std::max(1, w.window.width() - margins.left() - margins.right());
}

// Shows `path` in `label`, elided in the middle to the room the window has.
void path_showing(const launcher_window& w, QLabel& label, const std::string& path)
{
    const QString full = QString::fromStdString(path);
    label.setToolTip(full);
    label.setText(label.fontMetrics().elidedText(full, Qt::ElideMiddle, label_room(w)));
}

void status_showing(launcher_window& w, const QString& text, bool failed)
{
    w.failed = failed;
    w.status_label->setProperty("failed", failed);
    w.status_label->style()->unpolish(w.status_label);
    w.status_label->style()->polish(w.status_label);
    w.status_label->setText(text);
    // Empty, it takes no room: the window keeps its smallest size.
    w.status_label->setVisible(!text.isEmpty());
    w.status_label->setToolTip(failed ? text : QString());
    // A long message makes the window taller rather than being cut off.
    const int needed = w.window.layout()->totalHeightForWidth(w.window.width());
    if (needed > w.window.height()) w.window.resize(w.window.width(), needed);
}

// Keeps the chooser's answer as the path and shows it in the label.
void folder_choosing(launcher_window& w, std::string& path, QLabel& label,
                     const QPushButton& button)
{
    // The server and the built site belong to the old pair of folders.
    preview_stopping(w);
    w.preview_button->setEnabled(false);
    path = w.choose_folder(w.window, button.text().toStdString());
    path_showing(w, label, path);
}

// The choice among the three Russian forms of a noun after the number `n`:
// "1 страница", "2 страницы", "5 страниц" (and so "11 страниц", "21 страница").
const char* russian_plural(std::size_t n, const char* one, const char* few, const char* many)
{
    const std::size_t tens = n % 100, units = n % 10;
    if (tens >= 11 && tens <= 14) return many;
    if (units == 1) return one;
    if (units >= 2 && units <= 4) return few;
    return many;
}

// Lines for the status line: each of `first` as "PATH:LINE: MESSAGE", PATH
// relative to the source folder `source`, then, when `count` is larger, how
// many more the console holds.
std::string diagnostic_lines(const std::vector<diagnostic>& first, std::size_t count,
                             const std::string& source)
{
    std::string lines;
    const std::string inside = source + "/";
    for (const diagnostic& d : first) {
        std::string path = d.path;
        if (path.starts_with(inside) && path.size() > inside.size()) path.erase(0, inside.size());
        lines.append("\n").append(printable_text(path));
        if (d.line != 0) lines.append(":").append(std::to_string(d.line));
        lines.append(": ").append(printable_text(d.message));
    }
    if (count > first.size())
        lines.append("\n…и ещё ")
            .append(std::to_string(count - first.size()))
            .append(" — в консоли");
    return lines;
}

// Keeps the count and the first few of each kind of diagnostic for the
// status line. Runs on the build thread.
void diagnostic_counting(launcher_window::build_result& result, const diagnostic& d)
{
    const bool warning = d.level == severity::warning;
    std::vector<diagnostic>& first = warning ? result.first_warnings : result.first_errors;
    (warning ? result.warnings : result.errors) += 1;
    if (first.size() < diagnostics_shown) first.push_back(d);
}

// Hands each diagnostic of a build to the console, as `zbsite build` prints
// it (after what the console has so far), and keeps the count and the first
// few of each kind for the status line. Runs on the build thread.
void diagnostic_keeping(launcher_window& w, launcher_window::build_result& result,
                        const diagnostic& d)
{
    w.out->flush();
    *w.err << diagnostic_text(d) << std::flush;
    diagnostic_counting(result, d);
}

// The status line's part on the warnings of the build `r`: their count and
// the first few, on lines of their own; empty without warnings.
std::string warning_lines(const launcher_window::build_result& r)
{
    if (r.warnings == 0) return {};
    return "\n" + warning_count_text(r.warnings) + ":" +
           diagnostic_lines(r.first_warnings, r.warnings, r.source);
}

// Shows what a rebuild of the running preview came to: its address, then the
// summary and the warnings, or the error in the error colour. The console has
// them from the server's log. Runs on the window's thread.
void rebuild_showing(launcher_window& w, const rebuild_report& report)
{
    if (!w.preview || w.building) return;
    const std::string address = "Просмотр: " + w.preview->url() + "\n";
    if (!report.ok) {
        status_showing(
            w, QString::fromStdString(address + "Ошибка: " + printable_text(report.error)), true);
        return;
    }
    launcher_window::build_result shown;
    shown.source = w.source_path;
    for (const diagnostic& d : report.warnings) diagnostic_counting(shown, d);
    status_showing(w,
                   QString::fromStdString(address +
                                          build_summary_text(report.pages, report.seconds) +
                                          warning_lines(shown)),
                   false);
}

// Shows a failure: "zbsite: error: MESSAGE" on the console, the message in
// the status line in the error colour, followed by `details`. The message's
// control characters are escaped in both.
void failure_showing(launcher_window& w, const std::string& message,
                     const std::string& details = {})
{
    const std::string shown = printable_text(message);
    w.out->flush();
    *w.err << "zbsite: error: " << shown << std::endl;
    status_showing(w, QString::fromStdString("Ошибка: " + shown + details), true);
}

// The end of a job of the build thread, on the window's thread: joins the
// thread, shows the result and enables the buttons. A result for folders that
// were chosen again meanwhile enables no preview, and its server is stopped.
// A started server's address is opened unless `opening` is false. Nothing
// when no job runs.
void build_finishing(launcher_window& w, bool opening = true)
{
    if (!w.building) return;
    w.build.join();
    w.building = false;
    launcher_window::build_result r = std::move(w.result);
    const bool same_folders = r.source == w.source_path && r.site == w.site_path;
    if (!r.ok) {
        failure_showing(w, r.message, diagnostic_lines(r.first_errors, r.errors, r.source));
    } else if (r.job == launcher_window::job_kind::build) {
        *w.out << "ok" << std::endl;
        status_showing(
            w, QString::fromStdString(build_summary_text(r.pages, r.seconds) + warning_lines(r)),
            false);
        w.preview_button->setEnabled(same_folders);
    } else if (same_folders) {
        w.preview = std::move(r.preview);
        status_showing(
            w, QString::fromStdString("Просмотр: " + w.preview->url() + warning_lines(r)), false);
        w.preview_button->setEnabled(true);
        if (opening) w.open_url(w.preview->url());
    }
    w.run_button->setEnabled(true);
    // r.preview, if still held, stops here.
}

// Runs `job` on the build thread for the chosen folders, with the buttons
// disabled and `note` in the status line; build_finishing() shows its result.
// Nothing may leave the thread: a failure is handed back like a success.
void job_starting(launcher_window& w, launcher_window::job_kind kind, const char* note,
                  std::function<void(launcher_window::build_result&)> job)
{
    w.building = true;
    w.run_button->setEnabled(false);
    w.preview_button->setEnabled(false);
    status_showing(w, QString::fromUtf8(note), false);
    w.build =
        std::thread([&w, kind, job = std::move(job), source = w.source_path, site = w.site_path] {
            launcher_window::build_result result;
            result.job = kind;
            result.source = source;
            result.site = site;
            const auto start = std::chrono::steady_clock::now();
            try {
                job(result);
                result.ok = true;
            } catch (const std::exception& e) {
                result.message = e.what();
            }
            result.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            w.result = std::move(result);
            QMetaObject::invokeMethod(
                &w.window, [&w] { build_finishing(w); }, Qt::QueuedConnection);
        });
}

// The window's events that concern the launcher: a resize elides the paths
// again, Enter presses the default button, closing waits for the build.
class window_watcher : public QObject {
  public:
    explicit window_watcher(launcher_window& w) : w_(w) {}

    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (object != &w_.window) return false;
        switch (event->type()) {
        case QEvent::Resize:
            // An unchosen or cleared path keeps its label's text.
            if (!w_.source_path.empty()) path_showing(w_, *w_.source_label, w_.source_path);
            if (!w_.site_path.empty()) path_showing(w_, *w_.site_label, w_.site_path);
            break;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && w_.run_button->isEnabled()) {
                w_.run_button->click();
                return true;
            }
            break;
        }
        case QEvent::Close:
            build_waiting(w_);
            preview_stopping(w_);
            break;
        default:
            break;
        }
        return false;
    }

  private:
    launcher_window& w_;
};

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
    run_button->setDefault(true);
    preview_button = button_adding(*layout, "Просмотр");
    preview_button->setEnabled(false);

    status_label = new QLabel;
    status_label->setObjectName("status");
    // Messages quote markup and paths as they are, never as rich text.
    status_label->setTextFormat(Qt::PlainText);
    status_label->setWordWrap(true);
    status_label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    status_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    status_label->setMinimumWidth(1);
    status_label->hide();
    layout->addWidget(status_label);
    layout->addStretch(1);

    watcher = std::make_unique<window_watcher>(*this);
    window.installEventFilter(watcher.get());

    QObject::connect(source_button, &QPushButton::clicked, &window,
                     [this] { open_in_folder(*this); });
    QObject::connect(site_button, &QPushButton::clicked, &window,
                     [this] { open_out_folder(*this); });
    QObject::connect(run_button, &QPushButton::clicked, &window, [this] { click_run(*this); });
    QObject::connect(preview_button, &QPushButton::clicked, &window,
                     [this] { click_preview(*this); });
    open_url = [](const std::string& url) {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
    };
}

launcher_window::~launcher_window()
{
    if (building) {
        build.join();
        building = false;
    }
    preview_stopping(*this);
    window.removeEventFilter(watcher.get());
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
    if (w.building) return;
    if (w.source_path.empty() || w.site_path.empty()) {
        *w.out << reminder_text << std::endl;
        status_showing(w, QString::fromUtf8(reminder_text), false);
        return;
    }
    if (w.preview) {
        w.preview->request_rebuild();
        status_showing(
            w, QString::fromUtf8("Сайт пересобирается; открытые страницы обновятся сами"), false);
        return;
    }
    job_starting(w, launcher_window::job_kind::build, "Сайт собирается…",
                 [&w](launcher_window::build_result& result) {
                     build_summary summary;
                     zimbrel_website_creating(
                         result.source, result.site, *w.out, &summary, 0,
                         [&w, &result](const diagnostic& d) { diagnostic_keeping(w, result, d); });
                     result.pages = summary.pages;
                 });
}

void click_preview(launcher_window& w)
{
    if (w.building || w.source_path.empty() || w.site_path.empty()) return;
    if (w.preview) {
        w.open_url(w.preview->url());
        return;
    }
    job_starting(
        w, launcher_window::job_kind::preview, "Просмотр запускается…",
        [&w](launcher_window::build_result& result) {
            preview_options options;
            options.source = result.source;
            options.site = result.site;
            options.host = "127.0.0.1";
            options.port = 0;
            options.build_console = w.out;
            // The console has them from the log below.
            options.first_build_warnings = [&result](const diagnostic& d) {
                diagnostic_counting(result, d);
            };
            // Rebuild lines come from the server's threads: the
            // window's thread writes them.
            options.log = [&w](const std::string& line) {
                QMetaObject::invokeMethod(
                    &w.window, [&w, line] { *w.err << line << std::endl; }, Qt::QueuedConnection);
            };
            options.rebuilt = [&w](const rebuild_report& report) {
                QMetaObject::invokeMethod(
                    &w.window, [&w, report] { rebuild_showing(w, report); }, Qt::QueuedConnection);
            };
            auto server = std::make_unique<preview_server>(std::move(options));
            server->start();
            result.preview = std::move(server);
        });
}

void preview_stopping(launcher_window& w)
{
    if (!w.preview) return;
    w.preview->stop();
    w.preview.reset();
}

void build_waiting(launcher_window& w)
{
    build_finishing(w, false);
}

std::string build_summary_text(std::size_t pages, double seconds)
{
    const char* word = russian_plural(pages, "страница", "страницы", "страниц");
    // Hundredths with a decimal comma, whatever the C locale says.
    const long long hundredths = std::llround(std::max(0.0, seconds) * 100);
    char time[32];
    std::snprintf(time, sizeof time, "%lld,%02lld", hundredths / 100, hundredths % 100);
    return "Готово: " + std::to_string(pages) + " " + word + " за " + time + " с";
}

std::string warning_count_text(std::size_t count)
{
    return std::to_string(count) + " " +
           russian_plural(count, "предупреждение", "предупреждения", "предупреждений");
}

namespace {

// Whether Qt can find a screen: a platform other than the desktop ones
// (offscreen, minimal, a frame buffer) is set, or an X or Wayland display is.
bool display_found()
{
#if defined(__unix__) && !defined(__APPLE__)
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    if (set("QT_QPA_PLATFORM")) {
        const std::string_view platform = std::getenv("QT_QPA_PLATFORM");
        if (!platform.starts_with("xcb") && !platform.starts_with("wayland")) return true;
    }
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
#else
    return true;
#endif
}

} // namespace

int graph_is(int argc, char** argv)
{
    if (!display_found()) {
        std::cout.flush();
        std::cerr << "zbsite: error: no display found; build from the command line with "
                     "\"zbsite build SOURCE SITE\"\n";
        return 1;
    }
    QApplication application(argc, argv);
    launcher_window launcher;
    launcher.window.show();
    return application.exec();
}

} // namespace zb
