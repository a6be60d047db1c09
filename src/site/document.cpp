#include "site/document.h"

#include <functional>
#include <ostream>

#include <sys/stat.h>

#include "base/error.h"
#include "base/files.h"
#include "base/messages.h"
#include "base/text.h"

namespace zb {

namespace {

// The document at `source_path`, read and checked in full. What is not a
// regular file is refused before it is opened: a pipe would wait for a
// writer, and a device such as /dev/zero never ends.
std::string read_document(const std::filesystem::path& source_path, struct stat& st)
{
    const std::string source = path_text(source_path);
    if (::stat(source_path.c_str(), &st) != 0) fail_errno(source, tr("cannot open for reading"));
    if (S_ISDIR(st.st_mode))
        fail(source, tr("a folder, not a document; give the path of a Zimbrel text file"));
    if (!S_ISREG(st.st_mode))
        fail(source, tr("not a regular file (a pipe, socket or device), so it cannot be converted; "
                        "give the path of a Zimbrel text file"));
    return read_text_file(source_path);
}

// Converts `text`, handing the fragment to `write` in pieces as the loop
// goes (a long document needs no buffer of its whole fragment); returns the
// link echo.
std::string convert_in_pieces(const std::string& text,
                              const std::function<void(std::string_view)>& write,
                              const std::filesystem::path& source_path,
                              std::vector<diagnostic>* diagnostics)
{
    if (!diagnostics) return convert_document_in_pieces(text, 256 * 1024, write);
    document_findings found;
    std::string echo = convert_document_in_pieces(text, 256 * 1024, write, &found);
    const std::string path = path_text(source_path);
    for (diagnostic& d : found.diagnostics) {
        d.path = path;
        diagnostics->push_back(std::move(d));
    }
    return echo;
}

// Refuses an existing export path that the fragment must not replace: what
// is not a regular file, and a symbolic link, which is never written through
// (in a folder that others can write, a link planted at the name would send
// the fragment, with the rights of whoever converts, over any file).
void refuse_export_kind(const std::filesystem::path& export_path, const struct stat& st)
{
    const std::string output = path_text(export_path);
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        const std::filesystem::path target = std::filesystem::read_symlink(export_path, ec);
        fail(output, ec ? std::string(tr("a symbolic link; the fragment is not written through "
                                         "links, so that one cannot send it elsewhere: give the "
                                         "path of the file itself"))
                        : filled(tr("a symbolic link to {1}; the fragment is not written through "
                                    "links, so that one cannot send it elsewhere: give the path "
                                    "of the file itself"),
                                 {printable_text(path_text(target))}));
    }
    if (S_ISDIR(st.st_mode))
        fail(output, tr("a folder, which the fragment would replace; give the path of a file to "
                        "write"));
    if (!S_ISREG(st.st_mode))
        fail(output, tr("not a regular file (a device, pipe or socket), which the fragment would "
                        "replace for everything that uses it; give the path of a file to write"));
}

} // namespace

conversion_result convert_file(const std::string& path)
{
    conversion_result result = convert_document(read_text_file(path));
    for (diagnostic& d : result.diagnostics) d.path = path;
    return result;
}

document_findings check_file(const std::string& path)
{
    document_findings found = check_document(read_text_file(path));
    for (diagnostic& d : found.diagnostics) d.path = path;
    return found;
}

void convert_to_html_fromfile(const std::filesystem::path& source_path,
                              const std::filesystem::path& export_path, std::ostream& console,
                              std::vector<diagnostic>* diagnostics)
{
    // The source is read and checked in full before the export file is made.
    struct stat source_st;
    const std::string text = read_document(source_path, source_st);
    // The export file replaces what has its name: never the document itself.
    struct stat export_st;
    if (::stat(export_path.c_str(), &export_st) == 0 && export_st.st_dev == source_st.st_dev &&
        export_st.st_ino == source_st.st_ino)
        throw error(filled(tr("cannot convert {1} into {2}: the output is the document itself "
                              "(the same file, or a link to it), which the fragment would "
                              "replace; choose another output file"),
                           {path_text(source_path), path_text(export_path)}));

    const bool replaces = ::lstat(export_path.c_str(), &export_st) == 0;
    if (replaces) refuse_export_kind(export_path, export_st);

    file_writer out(path_text(export_path),
                    replaces ? static_cast<int>(export_st.st_mode & 0777) : -1);
    if (replaces) out.keep_owner(export_st.st_uid, export_st.st_gid);
    const std::string echo = convert_in_pieces(
        text, [&](std::string_view bytes) { out.write(bytes); }, source_path, diagnostics);
    out.commit();
    console << echo;
}

void convert_to_html_streams(const std::filesystem::path& source_path, std::ostream& fragment,
                             std::ostream& echo, std::vector<diagnostic>* diagnostics)
{
    struct stat source_st;
    const std::string text = read_document(source_path, source_st);
    const std::string links = convert_in_pieces(
        text,
        [&](std::string_view bytes) {
            fragment.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        },
        source_path, diagnostics);
    fragment.flush();
    echo << links;
}

} // namespace zb
