#include "app/zbsite_creator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <string_view>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLibraryInfo>
#include <QListWidget>
#include <QLocale>
#include <QPalette>
#include <QPushButton>
#include <QScrollBar>
#include <QString>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>

#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/messages.h"
#include "base/text.h"
#include "serve/preview.h"
#include "site/build.h"

namespace zb {

namespace {

constexpr const char* window_title = "Zimbrel-site creator";
constexpr const char* reminder_text = "Выберите оба пути: откуда брать данные и куда сохранять";

constexpr const char* window_name = "zimbrel_site_creator";

// The window's own background and dark text on its labels, whatever the
// desktop palette, set as the palette of the window's own widgets: a palette
// does not pass on to other windows, so the folder chooser and other dialogs
// keep the desktop's colours. The buttons keep the toolkit's colours too.
void colours_setting(QWidget& widget, const char* text)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, QColor(background_colour));
    palette.setColor(QPalette::WindowText, QColor(text));
    widget.setPalette(palette);
}

// The list of warnings or errors: dark text on the window's background.
void list_colours_setting(QListWidget& list)
{
    QPalette palette = list.palette();
    palette.setColor(QPalette::Base, QColor(background_colour));
    palette.setColor(QPalette::Text, QColor(text_colour));
    list.setPalette(palette);
}

QFont heading_font()
{
    return QFont("Arial", 12);
}
QFont button_font()
{
    return QFont("Arial", 10, QFont::Bold);
}

// A label whose text is never cut: the window is as wide as the text needs
// (a path shown in it is elided instead, see path_showing()).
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

// The width a label may take: the window's, inside the layout's margins.
int label_room(const launcher_window& w)
{
    const QMargins margins = w.window.layout()->contentsMargins();
    return std::max(1, w.window.width() - margins.left() - margins.right());
}

// Fits the window to what its widgets need: as wide as the widest text that
// is never cut and as tall as the status area needs at that width, and no
// smaller than at start. A window that the user has not resized since the
// last fitting also shrinks back to that size.
void window_fitting(launcher_window& w)
{
    QLayout& layout = *w.window.layout();
    layout.invalidate();
    layout.activate();
    const bool as_fitted = w.window.size() == w.fitted;
    const int least_width = std::max(start_width, layout.minimumSize().width());
    const int width = as_fitted ? least_width : std::max(w.window.width(), least_width);
    const int least_height = std::max(start_height, layout.totalHeightForWidth(width));
    const int height = as_fitted ? least_height : std::max(w.window.height(), least_height);
    if (QSize(width, height) != w.window.size()) w.window.resize(width, height);
    w.fitted = QSize(width, height);
}

// Shows `path` in `label`, elided in the middle to the room the window has;
// a label without a path holds its placeholder or nothing.
void path_showing(const launcher_window& w, QLabel& label, const std::string& path)
{
    const QString full = QString::fromStdString(path);
    label.setToolTip(full);
    // A path never widens the window: it is elided to the room there is.
    label.setMinimumWidth(path.empty() ? 0 : 1);
    label.setText(label.fontMetrics().elidedText(full, Qt::ElideMiddle, label_room(w)));
}

// Fills the list with the first `shown` of `texts` (all of them shown, a
// last line on `more` that were not kept), in the error or the warning
// colour, and shows it when it holds anything; "Показать все" shows while
// some are left out. The list is as tall as its lines, up to ten (more
// scroll), with room for a scroll bar across for the long ones.
void list_filling(launcher_window& w, const std::vector<std::string>& texts, std::size_t shown,
                  std::size_t more)
{
    QListWidget& list = *w.diagnostics_list;
    list.clear();
    const QColor colour(w.diagnostics_are_errors ? error_colour : warning_colour);
    const std::size_t count = std::min(shown, texts.size());
    for (std::size_t i = 0; i < count; ++i) {
        auto* item = new QListWidgetItem(QString::fromStdString(texts[i]), &list);
        item->setForeground(colour);
        item->setToolTip(item->text());
    }
    if (count == texts.size() && more != 0) {
        auto* item =
            new QListWidgetItem(QString::fromStdString("…и ещё " + std::to_string(more) +
                                                       ": все их покажет команда zbsite check"),
                                &list);
        item->setForeground(colour);
    }
    list.setVisible(list.count() != 0);
    if (list.count() != 0) {
        const int rows = std::min(list.count(), 10);
        list.setFixedHeight(rows * list.sizeHintForRow(0) + 2 * list.frameWidth() +
                            list.horizontalScrollBar()->sizeHint().height());
    }
    w.show_all_button->setText(
        QString::fromStdString("Показать все (" + std::to_string(texts.size() + more) + ")"));
    w.show_all_button->setVisible(count < texts.size());
}

// Shows `text` in the status line (in the error colour if `failed`) and the
// kept diagnostics below it; then fits the window to them.
void status_showing(launcher_window& w, const QString& text, bool failed,
                    std::vector<std::string> diagnostics = {}, std::size_t more = 0,
                    bool errors = false)
{
    w.failed = failed;
    colours_setting(*w.status_label, failed ? error_colour : text_colour);
    w.status_label->setText(text);
    // Empty, it takes no room: the window keeps its smallest size.
    w.status_label->setVisible(!text.isEmpty());
    w.status_label->setToolTip(failed ? text : QString());
    w.diagnostic_texts = std::move(diagnostics);
    w.diagnostics_more = more;
    w.diagnostics_are_errors = errors;
    list_filling(w, w.diagnostic_texts, diagnostics_shown, more);
    // A long message makes the window taller rather than being cut off.
    window_fitting(w);
}

// Keeps the chooser's answer as the path and shows it in the label; with
// both folders chosen the reminder has done its work.
void folder_choosing(launcher_window& w, std::string& path, QLabel& label,
                     const QPushButton& button, bool may_be_new)
{
    // The server and the built site belong to the old pair of folders.
    preview_stopping(w);
    w.preview_button->setEnabled(false);
    path = w.choose_folder(w.window, button.text().toStdString(), may_be_new);
    path_showing(w, label, path);
    if (!w.source_path.empty() && !w.site_path.empty() &&
        w.status_label->text() == QString::fromUtf8(reminder_text))
        status_showing(w, QString(), false);
    else
        window_fitting(w);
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

// The lines of the list: each of `first` as "PATH:LINE: MESSAGE", PATH
// relative to the source folder `source`.
std::vector<std::string> diagnostic_lines(const std::vector<diagnostic>& first,
                                          const std::string& source)
{
    std::vector<std::string> lines;
    const std::string inside = source + "/";
    for (const diagnostic& d : first) {
        std::string path = d.path;
        if (path.starts_with(inside) && path.size() > inside.size()) path.erase(0, inside.size());
        std::string line = printable_text(path);
        if (d.line != 0) line.append(":").append(std::to_string(d.line));
        line.append(": ").append(printable_text(d.message));
        lines.push_back(std::move(line));
    }
    return lines;
}

// Keeps the count and the first `diagnostics_kept` of each kind of
// diagnostic, by path, line and column, for the status area. Runs on the
// build thread.
void diagnostic_counting(launcher_window::build_result& result, const diagnostic& d)
{
    const bool warning = d.level == severity::warning;
    std::vector<diagnostic>& first = warning ? result.first_warnings : result.first_errors;
    (warning ? result.warnings : result.errors) += 1;
    // The first in the order `zbsite check` lists them, whatever the order
    // the pages were made in.
    const auto at = std::upper_bound(first.begin(), first.end(), d, diagnostic_order_less);
    if (at == first.end() && first.size() >= diagnostics_kept) return;
    first.insert(at, d);
    if (first.size() > diagnostics_kept) first.pop_back();
}

// Writes the diagnostics a build gathered in `held` to the console after
// what it has so far, sorted as `zbsite build` prints them. Runs on the
// build thread.
void diagnostics_printing(launcher_window& w, sorted_diagnostics& held)
{
    w.out->flush();
    held.write_to(*w.err);
}

// The status line's part on the warnings of the build `r`: their count on a
// line of its own; empty without warnings.
std::string warning_lines(const launcher_window::build_result& r)
{
    if (r.warnings == 0) return {};
    return "\n" + warning_count_text(r.warnings) + ":";
}

// Shows a good build's `text` and its warnings in the list.
void success_showing(launcher_window& w, const launcher_window::build_result& r,
                     const std::string& text)
{
    status_showing(w, QString::fromStdString(text + warning_lines(r)), false,
                   diagnostic_lines(r.first_warnings, r.source),
                   r.warnings - r.first_warnings.size());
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
    success_showing(w, shown, address + build_summary_text(report.pages, report.seconds));
}

// Shows a failure: "zbsite: error: MESSAGE" on the console, the message in
// the status line in the error colour, and the errors that the build found
// in the list. The message's control characters are escaped in both.
void failure_showing(launcher_window& w, const std::string& message,
                     const launcher_window::build_result& r)
{
    const std::string shown = printable_text(message);
    w.out->flush();
    *w.err << "zbsite: error: " << shown << std::endl;
    status_showing(w, QString::fromStdString("Ошибка: " + shown), true,
                   diagnostic_lines(r.first_errors, r.source), r.errors - r.first_errors.size(),
                   true);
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
        failure_showing(w, r.message, r);
    } else if (r.job == launcher_window::job_kind::build) {
        *w.out << "ok" << std::endl;
        success_showing(w, r, build_summary_text(r.pages, r.seconds));
        w.preview_button->setEnabled(same_folders);
    } else if (same_folders) {
        w.preview = std::move(r.preview);
        success_showing(w, r, "Просмотр: " + w.preview->url());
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
// again, a new desktop font fits the window to its texts again, Enter
// presses the default button, closing waits for the build.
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
        case QEvent::FontChange:
        case QEvent::ApplicationFontChange:
        case QEvent::StyleChange:
            // After the widgets have taken the new font.
            QMetaObject::invokeMethod(
                &w_.window, [w = &w_] { window_fitting(*w); }, Qt::QueuedConnection);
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

namespace {

// Qt's own folder dialog that also takes the name of a folder that does not
// exist yet, typed into its name field.
class new_folder_dialog : public QFileDialog {
  public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        const QStringList chosen = selectedFiles();
        if (chosen.size() == 1 && !QFileInfo::exists(chosen.front())) {
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }
};

} // namespace

std::string folder_dialog_choosing(QWidget& parent, const std::string& caption, bool may_be_new)
{
    if (!may_be_new)
        return QFileDialog::getExistingDirectory(&parent, QString::fromStdString(caption))
            .toStdString();
    new_folder_dialog dialog(&parent, QString::fromStdString(caption));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return QDir::fromNativeSeparators(dialog.selectedFiles().front()).toStdString();
}

launcher_window::launcher_window() : out(&std::cout), err(&std::cerr)
{
    window.setObjectName(window_name);
    colours_setting(window, text_colour);
    window.setAutoFillBackground(true);
    window.setWindowTitle(window_title);
    window.resize(start_width, start_height);
    fitted = window.size();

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
    status_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    status_label->setMinimumWidth(1);
    status_label->hide();
    layout->addWidget(status_label);

    diagnostics_list = new QListWidget;
    diagnostics_list->setObjectName("diagnostics");
    list_colours_setting(*diagnostics_list);
    // One line each, never broken inside a path: a long one scrolls sideways.
    diagnostics_list->setWordWrap(false);
    diagnostics_list->setTextElideMode(Qt::ElideNone);
    diagnostics_list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    diagnostics_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    diagnostics_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    diagnostics_list->setMinimumWidth(1);
    diagnostics_list->hide();
    layout->addWidget(diagnostics_list);
    show_all_button = new QPushButton(QString::fromUtf8("Показать все"));
    show_all_button->hide();
    layout->addWidget(show_all_button, 0, Qt::AlignLeft);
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
    QObject::connect(show_all_button, &QPushButton::clicked, &window,
                     [this] { show_all_diagnostics(*this); });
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
    folder_choosing(w, w.source_path, *w.source_label, *w.source_button, false);
}

void open_out_folder(launcher_window& w)
{
    folder_choosing(w, w.site_path, *w.site_label, *w.site_button, true);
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
                     // The console lists them once the build is done, in the
                     // order `zbsite build` does, before a failure's error.
                     sorted_diagnostics held;
                     build_options options = build_options::with_console(*w.out);
                     options.diagnostics = [&held, &result](const diagnostic& d) {
                         held.add(d);
                         diagnostic_counting(result, d);
                     };
                     try {
                         result.pages =
                             zimbrel_website_creating(result.source, result.site, options).pages;
                     } catch (const std::exception&) {
                         try {
                             diagnostics_printing(w, held);
                         } catch (const std::exception&) {
                             // The build's own error follows; the warnings
                             // that could not be read back are left out.
                         }
                         throw;
                     }
                     diagnostics_printing(w, held);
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
    // Its address leads nowhere now; what its builds came to goes with it.
    if (w.status_label->text().startsWith(QString::fromUtf8("Просмотр: ")))
        status_showing(w, QString(), false);
}

void show_all_diagnostics(launcher_window& w)
{
    list_filling(w, w.diagnostic_texts, w.diagnostic_texts.size(), w.diagnostics_more);
    window_fitting(w);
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

bool qt_translation_loading(QTranslator& translator, const QLocale& locale)
{
    return translator.load(locale, "qtbase", "_",
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

namespace {

#if defined(__unix__) && !defined(__APPLE__)

// Whether something listens on the local socket `path` (a name starting with
// "@" is in the abstract namespace).
bool socket_answering(std::string_view path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    path.copy(address.sun_path, path.size());
    if (path.front() == '@') address.sun_path[0] = '\0';
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    const bool answered = ::connect(s, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(s);
    return answered;
}

// Whether an X server answers at `display` ("[HOST]:NUMBER[.SCREEN]"): on
// its local socket, or at port 6000 + NUMBER of HOST.
bool x_display_answering(std::string_view display)
{
    const std::size_t colon = display.rfind(':');
    if (colon == std::string_view::npos) return false;
    std::string host(display.substr(0, colon));
    std::string number(display.substr(colon + 1));
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
    if (host.empty() || host == "unix" || host.starts_with("/")) {
        // A launchd-style path names the socket itself.
        if (host.starts_with("/")) return socket_answering(std::string(display.substr(0, colon)));
        const std::string path = "/tmp/.X11-unix/X" + number;
        return socket_answering("@" + path) || socket_answering(path);
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(6000 + std::stoi(number));
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return false;
    bool answered = false;
    for (addrinfo* a = found; a && !answered; a = a->ai_next) {
        const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0) continue;
        answered = ::connect(s, a->ai_addr, a->ai_addrlen) == 0;
        ::close(s);
    }
    ::freeaddrinfo(found);
    return answered;
}

// Whether a Wayland compositor answers at `display` (a socket name in
// XDG_RUNTIME_DIR, or a path).
bool wayland_display_answering(std::string_view display)
{
    if (display.starts_with("/")) return socket_answering(display);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    return socket_answering(std::string(runtime) + "/" + std::string(display));
}

#endif

// Whether Qt can find a screen: a platform other than the desktop ones
// (offscreen, minimal, a frame buffer) is set, or an X or Wayland display
// that answers is (Qt aborts the program on one that does not).
bool display_found()
{
#if defined(__unix__) && !defined(__APPLE__)
    const auto value = [](const char* name) {
        const char* v = std::getenv(name);
        return std::string_view(v ? v : "");
    };
    const bool x = !value("DISPLAY").empty() && x_display_answering(value("DISPLAY"));
    const bool wayland =
        !value("WAYLAND_DISPLAY").empty() && wayland_display_answering(value("WAYLAND_DISPLAY"));
    // The platform may be a list that Qt tries in turn ("wayland;xcb").
    std::string_view platforms = value("QT_QPA_PLATFORM");
    if (platforms.empty()) return x || wayland;
    while (!platforms.empty()) {
        const std::string_view platform = platforms.substr(0, platforms.find(';'));
        platforms.remove_prefix(std::min(platforms.size(), platform.size() + 1));
        if (platform.starts_with("xcb") ? x : platform.starts_with("wayland") ? wayland : true)
            return true;
    }
    return false;
#else
    return true;
#endif
}

} // namespace

int graph_is(int argc, char** argv)
{
    if (!display_found()) {
        std::cout.flush();
        std::cerr << "zbsite: error: "
                  << tr("no display found; build from the command line with \"zbsite build "
                        "SOURCE SITE\"")
                  << '\n';
        return 1;
    }
    QApplication application(argc, argv);
    QTranslator qt_translation;
    if (qt_translation_loading(qt_translation, QLocale::system()))
        QApplication::installTranslator(&qt_translation);
    launcher_window launcher;
    launcher.window.show();
    return application.exec();
}

} // namespace zb
