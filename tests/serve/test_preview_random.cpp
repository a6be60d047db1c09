// The preview against a clean build under random changes: a seeded generator
// edits the source and the theme while the preview runs, and after each burst
// the site folder must equal what a clean `zbsite build` of the same source
// writes. A failure prints the seed and the shortest sequence of changes
// found that still fails. ZBSITE_PREVIEW_SEEDS (a count) and
// ZBSITE_PREVIEW_BURSTS run it longer than the fixed seeds (see
// scripts/preview-fuzz).
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "serve/preview.h"
#include "site/build.h"
#include "site_test_support.h"

namespace zb::testing {
namespace {

using namespace std::chrono_literals;

// One change, concrete enough to be applied again in a replay.
struct change {
    // The fields a kind does not name stay empty. `path` is relative to the test's base folder,
    // and so is the `other` of a rename. The `other` of a link is the link's own text and is
    // resolved from the folder that holds the link.
    enum class kind {
        write,        // `path` gets `text` (folders made)
        remove,       // `path` goes, with what it holds
        rename,       // `path` becomes `other`
        file_for_dir, // the folder `path` becomes a file
        link,         // `path` becomes a symbolic link to `other`
        theme_swap,   // the theme folder is moved away and a copy put back
        burst_end,    // wait for the preview and compare
    };
    // random_change() relies on this default: its branches that write set only `path` and `text`.
    kind what = kind::write;
    std::string path, other, text;
};

// Gives the size of a written text but not its content, so the listing of a failure keeps one line
// per change.
std::string describe(const change& c)
{
    switch (c.what) {
    case change::kind::write:
        return "write " + c.path + " (" + std::to_string(c.text.size()) + " bytes)";
    case change::kind::remove:
        return "remove " + c.path;
    case change::kind::rename:
        return "rename " + c.path + " -> " + c.other;
    case change::kind::file_for_dir:
        return "folder " + c.path + " replaced by a file";
    case change::kind::link:
        return "link " + c.path + " -> " + c.other;
    case change::kind::theme_swap:
        return "theme folder replaced by a copy";
    case change::kind::burst_end:
        return "-- wait and compare";
    }
    // Reached only by a value outside the enum, since each case above returns.
    return {};
}

// "source/linked" is also where the link change puts its link. A write below it goes through to
// the link's target while the link stands, and otherwise makes a real folder there, which the next
// link change removes.
constexpr const char* folders[] = {"source",          "source/01-News",
                                   "source/02-About", "source/01-News/01-Sport",
                                   "source/linked",   "outside/a"};
// "news.text" and "News.text", like the two photos, are two files where the file system tells case
// apart and one file where it does not.
constexpr const char* names[] = {"index.text",  "news.text", "News.text", "about.text",
                                 "photo.png",   "Photo.PNG", "old.htm",   "notes.text~",
                                 ".a.text.swp", ".DS_Store", ".htaccess", "4913"};
// The templates differ in their placeholders: the first has search and navigation, the second
// "{{nav-file}}", the last only title and content. The first is also the one the starter theme
// begins with.
constexpr const char* templates[] = {
    "<head>\n{{title}}\n{{meta-url}}\n</head><body>\n{{search}}\n{{nav}}\n{{content}}\n</body>\n",
    "<html><body>\n{{nav-file}}\n<main>\n{{content}}\n</main>\n</body></html>\n",
    "<p>{{title}}</p>\n{{content}}\n",
};

// Drives a live preview_server over a real folder tree. run_seed() makes and applies random
// changes burst by burst and compares the site after each one. On a difference, shorten() replays
// parts of the recorded list, each on a fresh tree with a new server. The options and the clean
// build name their folders relatively while the files are written under `base`, so the current
// directory has to be `base`.
class preview_random : public site_tree {
  protected:
    // Null until the first start_fresh(), and replaced by each later one, so no pointer to it may
    // be kept across a replay.
    std::unique_ptr<preview_server> server;

    void TearDown() override
    {
        // The preview has to stop before the base class takes the tree down. The pointer is still
        // null when a test ends before start_fresh() has made a server.
        if (server) server->stop();
        site_tree::TearDown();
    }

    // A fresh tree in the test's folder `base`, and a preview of it.
    void start_fresh(const fs::path& base)
    {
        // The old server goes before its files do; otherwise it would take the emptying of the
        // folder for changes to build.
        if (server) server->stop();
        server.reset();
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(base)) fs::remove_all(entry.path(), ec);
        fs::create_directories(base / "outside/a");
        fs::create_directories(base / "outside/b");
        write_starter(base);
        write_file_at(base / "source/index.text", "= Home\n\nWelcome.\n");
        write_file_at(base / "source/01-News/news.text", "= News\n\nNew things.\n");
        write_file_at(base / "outside/a/inside.text", "= Inside\n\nFrom a link.\n");
        write_file_at(base / "outside/b/other.text", "= Other\n\nAnother target.\n");
        preview_options o;
        o.source = "source";
        o.site = "site";
        server = std::make_unique<preview_server>(o);
        // Started last, so that the preview begins with a complete tree.
        server->start();
    }

    static void write_file_at(const fs::path& p, std::string_view text)
    {
        fs::create_directories(p.parent_path());
        // Binary mode keeps "\n" as one byte on every platform, so the file holds exactly the
        // bytes of `text`.
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }

    static void write_starter(const fs::path& base)
    {
        write_file_at(base / "initial_files/content/index.text", "= Starter\n\nFirst page.\n");
        write_file_at(base / "initial_files/theme/style.css", "body { margin: 0 }\n");
        write_file_at(base / "initial_files/theme/.template/template.html", templates[0]);
    }

    // Waits until the preview has been quiet for a while.
    void settle() const
    {
        // Polls the build counter every 20 ms, and each new count restarts the quiet time. If the
        // last new count is seen at 100 ms, the return comes at the first poll past 400 ms. With
        // no build at all it returns after a little over 300 ms.
        unsigned seen = server->builds_done();
        auto quiet_since = std::chrono::steady_clock::now();
        // Fixed at the start and not moved by later builds, so a preview that never rests cannot
        // hang the test. Running into the limit is not reported here; the comparison that follows
        // decides.
        const auto limit = quiet_since + 20s;
        while (std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(20ms);
            const unsigned now = server->builds_done();
            if (now != seen) {
                seen = now;
                quiet_since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - quiet_since > 300ms) {
                return;
            }
        }
    }

    // Empty when the site folder equals a clean build's; otherwise what
    // differs. A source that a clean build refuses compares nothing.
    std::string compare(const fs::path& base) const
    {
        const fs::path clean = base / "clean";
        std::error_code ec;
        fs::remove_all(clean, ec);
        fs::create_directories(clean / "site");
        // The changes edit the theme inside the site folder, so the clean build needs the theme as
        // it is now. Without the copy, an edited template would show up as a difference in the
        // pages.
        if (fs::exists(base / "site/theme"))
            fs::copy(base / "site/theme", clean / "site/theme",
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        // Takes the build's messages away from the test's output; they are not read.
        std::ostringstream console;
        try {
            // Only `error` counts as a refusal. An exception of another type leaves this function
            // and fails the test.
            zimbrel_website_creating("source", "clean/site", build_options::with_console(console));
        } catch (const error&) {
            return {};
        }
        const auto served = snapshot("site");
        const auto built = snapshot("clean/site");
        std::string diff;
        // This loop finds what is missing or different, the next one what is left over. With a and
        // b served and b and c built, c is missing, a is only in the preview, and b is reported
        // only if its bytes differ.
        for (const auto& [name, bytes] : built) {
            const auto it = served.find(name);
            if (it == served.end())
                diff += "missing from the preview: " + name + "\n";
            else if (it->second != bytes)
                diff += "differs: " + name + "\n";
        }
        for (const auto& [name, bytes] : served)
            if (!built.contains(name)) diff += "only in the preview: " + name + "\n";
        return diff;
    }

    // A random change of the tree as it is now.
    change random_change(std::mt19937& rng, const fs::path& base) const
    {
        // Both bounds of the distribution are included, hence the size less one. The list must not
        // be empty, as the size less one would wrap around; the branches below check `files` and
        // `dirs` first.
        auto pick = [&](auto& list) {
            return list[std::uniform_int_distribution<std::size_t>(0, std::size(list) - 1)(rng)];
        };
        // Directory iteration has no specified order, so the same seed may pick another file on
        // another machine. That is why a replay uses the recorded changes and does not generate
        // them again.
        std::vector<std::string> files, dirs;
        for (const char* top : {"source", "outside"}) {
            std::error_code ec;
            // With `ec` given, a failure to open or advance ends the walk of this top folder
            // without throwing, and what was listed so far is still used.
            for (auto it = fs::recursive_directory_iterator(base / top, ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
                const std::string rel = fs::relative(it->path(), base).generic_string();
                // Asked before is_directory(), which follows links and would also say yes to a
                // link to a folder.
                if (it->is_symlink()) {
                    files.push_back(rel);
                    it.disable_recursion_pending();
                } else if (it->is_directory()) {
                    dirs.push_back(rel);
                } else {
                    files.push_back(rel);
                }
            }
        }
        auto text = [&] {
            const int n = std::uniform_int_distribution<int>(0, 3)(rng);
            // Words of a few forms, so that saves change the search index's stems.
            constexpr const char* words[] = {"картинки", "картинок", "заголовок", "connected",
                                             "списками"};
            std::string t = "= Title " + std::to_string(rng() % 5) + "\n\nText " +
                            std::to_string(rng() % 1000) + " " + pick(words) + ".\n";
            for (int i = 0; i < n; ++i) t += "See ~[a page]~.\n|~> News.text\n";
            return t;
        };
        change c;
        // Each bound closes a range of percent: below 30 is a write to a picked name, 30 to 39 a
        // rewrite of an existing file, and so on. A roll whose list is empty falls to the next
        // branch that fits: 35 without files removes a folder, and without folders too it makes a
        // link.
        const int roll = std::uniform_int_distribution<int>(0, 99)(rng);
        if (roll < 30) {
            c.path = std::string(pick(folders)) + "/" + pick(names);
            c.text = text();
        } else if (roll < 40 && !files.empty()) {
            c.path = pick(files);
            c.text = text();
        } else if (roll < 48 && !files.empty()) {
            c.what = change::kind::remove;
            c.path = pick(files);
        } else if (roll < 58 && !files.empty()) {
            c.what = change::kind::rename;
            c.path = pick(files);
            const std::string name = fs::path(c.path).filename().string();
            // Half of them only change the case of a letter.
            if (rng() % 2 == 0 && !name.empty()) {
                std::string other = name;
                // "news.text" becomes "News.text" and back. A name that starts with a digit or a
                // dot comes out unchanged, and the rename then has no effect.
                other[0] = static_cast<char>(std::isupper(static_cast<unsigned char>(other[0]))
                                                 ? std::tolower(other[0])
                                                 : std::toupper(other[0]));
                c.other = fs::path(c.path).parent_path().generic_string() + "/" + other;
            } else {
                c.other = std::string(pick(folders)) + "/" + pick(names);
            }
        } else if (roll < 62 && !dirs.empty()) {
            c.what = change::kind::remove;
            c.path = pick(dirs);
            if (c.path == "source" || c.path == "outside") c.path += "/01-News";
        } else if (roll < 65 && !dirs.empty()) {
            c.what = change::kind::file_for_dir;
            c.path = pick(dirs);
            if (c.path == "source" || c.path == "outside") c.path += "/02-About";
        } else if (roll < 71) {
            c.what = change::kind::link;
            c.path = "source/linked";
            // Resolved from "source", so "../outside/b" is the folder `outside/b` of the tree.
            // Drawing the other target later points the same link elsewhere.
            c.other = rng() % 2 ? "../outside/a" : "../outside/b";
        } else if (roll < 80) {
            c.path = "site/theme/.template/template.html";
            c.text = pick(templates);
        } else if (roll < 83) {
            c.what = change::kind::remove;
            c.path = "site/theme/.template/template.html";
        } else if (roll < 86) {
            // `path` stays empty, so this change alone does not mark a burst as having touched the
            // site.
            c.what = change::kind::theme_swap;
        } else if (roll < 90) {
            c.path = "site/theme/extra.css";
            c.text = "p { color: #" + std::to_string(rng() % 1000) + " }\n";
        } else if (roll < 94) {
            c.what = change::kind::remove;
            c.path = rng() % 2 ? "site/index.html" : "site/news.html";
        } else {
            c.path = std::string(pick(folders)) + "/" + pick(names);
            c.text = "<h1>Fragment " + std::to_string(rng() % 9) + "</h1>\n";
        }
        return c;
    }

    // A change that does not fit the tree is dropped quietly. This is needed because shorten()
    // leaves changes out: without the write that made a file, its later rename finds nothing and
    // must do no harm.
    static void apply(const change& c, const fs::path& base)
    {
        std::error_code ec;
        const fs::path path = base / c.path, other = base / c.other;
        switch (c.what) {
        case change::kind::write:
            if (fs::is_symlink(path, ec) || fs::is_directory(path, ec)) return;
            // A parent that is a plain file gives an error here and the write is skipped. The call
            // inside write_file_at() has no error code and would throw instead.
            fs::create_directories(path.parent_path(), ec);
            if (ec) return;
            write_file_at(path, c.text);
            break;
        case change::kind::remove:
            fs::remove_all(path, ec);
            break;
        case change::kind::rename:
            // The status of the link itself is asked, so a link whose target is gone still counts
            // as existing and can be renamed.
            if (!fs::exists(fs::symlink_status(path, ec))) return;
            fs::create_directories(other.parent_path(), ec);
            if (fs::is_directory(other, ec)) return;
            fs::rename(path, other, ec);
            break;
        case change::kind::file_for_dir:
            // A link to a folder does not count as a folder here, so only a real one is replaced.
            if (!fs::is_directory(fs::symlink_status(path, ec))) return;
            fs::remove_all(path, ec);
            write_file_at(path, "a file now\n");
            break;
        case change::kind::link:
            // Takes away an earlier link without touching its target, or a real folder with its
            // content; creating the link would fail if something stood there.
            fs::remove_all(path, ec);
            // Takes `c.other` as written, not the `other` joined to `base` above, so the link
            // stays relative.
            fs::create_directory_symlink(c.other, path, ec);
            break;
        case change::kind::theme_swap:
            if (!fs::is_directory(base / "site/theme", ec)) return;
            fs::remove_all(base / "theme-backup", ec);
            // The copy is made in full outside the site folder, and two renames then put it in
            // place. The preview can thus see the theme missing for a moment, but not half copied.
            fs::copy(base / "site/theme", base / "theme-backup", fs::copy_options::recursive, ec);
            fs::rename(base / "site/theme", base / "theme-old", ec);
            fs::rename(base / "theme-backup", base / "site/theme", ec);
            fs::remove_all(base / "theme-old", ec);
            break;
        case change::kind::burst_end:
            break;
        }
    }

    // Applies `changes` to a fresh tree under a running preview; returns the
    // first difference found at the end of a burst, or nothing.
    std::string replay(const std::vector<change>& changes, const fs::path& base)
    {
        // Each replay starts from the same tree, so its result does not depend on the replays
        // before it.
        start_fresh(base);
        bool site_touched = false;
        for (const change& c : changes) {
            if (c.what != change::kind::burst_end) {
                apply(c, base);
                site_touched = site_touched || c.path.starts_with("site/");
                continue;
            }
            end_burst(site_touched);
            site_touched = false;
            if (std::string diff = compare(base); !diff.empty()) return diff;
        }
        // Changes may follow the last burst_end, or shorten() may have left every marker out, so
        // the end of the list counts as the end of a burst too.
        end_burst(site_touched);
        return compare(base);
    }

    // Waits for the preview after a burst. A page deleted from the site by
    // hand is put back by the next rebuild, whatever starts it: one is asked
    // for when the burst touched nothing else.
    void end_burst(bool site_touched) const
    {
        // The first settle() lets the builds caused by the burst itself finish, and the last one
        // waits for the rebuild asked for here. Any change under "site/" leads to the request,
        // also when the burst changed sources as well.
        if (site_touched) {
            settle();
            server->request_rebuild();
        }
        settle();
    }

    // The shortest sequence found, by leaving out runs of changes while the
    // failure stays (a bounded number of replays).
    std::vector<change> shorten(std::vector<change> changes, const fs::path& base)
    {
        int replays = 0;
        // Eight changes are tried in runs of 4, then 2, then 1; halving 1 gives 0 and ends the
        // loop. Both loops share the limit of 60, as each replay starts a server and waits for it
        // to settle. A single change gives a chunk of 0 and comes back as it is.
        for (std::size_t chunk = changes.size() / 2; chunk >= 1 && replays < 60; chunk /= 2) {
            for (std::size_t at = 0; at + chunk <= changes.size() && replays < 60;) {
                std::vector<change> fewer(changes.begin(), changes.begin() + at);
                fewer.insert(fewer.end(), changes.begin() + at + chunk, changes.end());
                ++replays;
                // Any difference counts as still failing, not only the first one seen. On success
                // `at` stays, because the next run has moved into its place. If no shorter list
                // fails again, as may happen when the failure depends on timing, the full list is
                // returned.
                if (!replay(fewer, base).empty())
                    changes = std::move(fewer);
                else
                    at += chunk;
            }
        }
        return changes;
    }

    void run_seed(unsigned seed, int bursts)
    {
        const fs::path& base = root;
        std::mt19937 rng(seed);
        std::vector<change> done;
        start_fresh(base);
        for (int burst = 0; burst < bursts; ++burst) {
            const int size = std::uniform_int_distribution<int>(1, 12)(rng);
            bool site_touched = false;
            for (int i = 0; i < size; ++i) {
                // Each change is applied before the next is drawn, because random_change() looks
                // at the tree on disk. There is no wait between them, so the preview may start a
                // build in the middle of a burst.
                change c = random_change(rng, base);
                apply(c, base);
                site_touched = site_touched || c.path.starts_with("site/");
                done.push_back(std::move(c));
            }
            // Recorded so that a replay waits and compares at the same points as this run.
            done.push_back({change::kind::burst_end, {}, {}, {}});
            end_burst(site_touched);
            const std::string diff = compare(base);
            if (diff.empty()) continue;
            // The replays wipe the tree, so `diff` has to be taken before this. The printed
            // difference is therefore that of the full run, not of the shortened sequence.
            const std::vector<change> shortest = shorten(done, base);
            std::string listed;
            for (const change& c : shortest) listed += "  " + describe(c) + "\n";
            ADD_FAILURE() << "seed " << seed << ": after " << done.size()
                          << " changes the preview differs from a clean build:\n"
                          << diff << "shortest failing sequence:\n"
                          << listed;
            // The tree now belongs to the last replay and no longer matches `done`, so this seed
            // cannot go on. The test continues with the next seed.
            return;
        }
        // Reached only when every burst agreed, so a failing seed adds nothing to the total.
        operations +=
            static_cast<std::size_t>(std::count_if(done.begin(), done.end(), [](const change& c) {
                return c.what != change::kind::burst_end;
            }));
    }

    std::size_t operations = 0;
};

// An unset or empty variable gives the fallback. Text without a leading number gives 0, and
// anything after the digits is ignored, so "12x" is 12.
unsigned from_environment(const char* name, unsigned fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? static_cast<unsigned>(std::strtoul(value, nullptr, 10)) : fallback;
}

TEST_F(preview_random, the_preview_ends_as_a_clean_build_after_random_changes)
{
    const unsigned extra = from_environment("ZBSITE_PREVIEW_SEEDS", 0);
    const int bursts = static_cast<int>(from_environment("ZBSITE_PREVIEW_BURSTS", 12));
    std::vector<unsigned> seeds = {1, 2, 3};
    const unsigned first = from_environment("ZBSITE_PREVIEW_FIRST_SEED", 100);
    // The fixed seeds run in any case. Two extra seeds with the default first seed make the list
    // 1, 2, 3, 100, 101.
    for (unsigned i = 0; i < extra; ++i) seeds.push_back(first + i);
    for (unsigned seed : seeds) {
        // Adds the seed to any failure reported inside run_seed(), including one from an
        // exception-free assertion in a helper.
        SCOPED_TRACE("seed " + std::to_string(seed));
        run_seed(seed, bursts);
    }
    std::cout << "preview_random: " << operations << " changes over " << seeds.size() << " seeds\n";
}

} // namespace
} // namespace zb::testing
