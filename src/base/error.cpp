/*
 * Puts the message text together and throws it as zb::error. fail_errno() and fail_fs() add a
 * reason and end in fail(), whose errors carry no separate place; fail_at() uses the constructor
 * that also keeps the parts.
 */
#include "base/error.h"

#include <cerrno>
#include <cstring>

namespace zb {

void fail(std::string_view path, std::string_view what)
{
    std::string msg;
    // The 2 is for the ": " between the parts.
    msg.reserve(path.size() + what.size() + 2);
    msg.append(path).append(": ").append(what);
    throw error(msg);
}

namespace {

std::string placed(std::string_view path, std::size_t line, std::size_t column,
                   std::string_view what)
{
    std::string msg(path);
    msg.append(":").append(std::to_string(line));
    if (column != 0) msg.append(":").append(std::to_string(column));
    msg.append(": ").append(what);
    return msg;
}

} // namespace

error::error(std::string_view path, std::size_t line, std::size_t column, std::string_view what)
    : std::runtime_error(placed(path, line, column, what)), path_(path), detail_(what), line_(line),
      column_(column)
{
}

void fail_at(std::string_view path, std::size_t line, std::size_t column, std::string_view what)
{
    throw error(path, line, column, what);
}

std::string errno_text(int errno_value)
{
    // Copied into a string at once, since a later strerror call may overwrite its buffer.
    return std::strerror(errno_value);
}

void fail_errno(std::string_view path, std::string_view what)
{
    // Taken first: building the strings below may allocate, which can change errno.
    const int saved = errno;
    fail(path, std::string(what) + ": " + errno_text(saved));
}

void fail_fs(std::string_view path, std::string_view what, const std::error_code& ec)
{
    fail(path, std::string(what) + ": " + ec.message());
}

std::string path_text(const std::filesystem::path& p)
{
    return p.generic_string();
}

} // namespace zb
