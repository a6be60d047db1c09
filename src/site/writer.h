// The disk writer: realises a build plan in the site folder.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "base/diagnostic.h"
#include "site/plan.h"
#include "site/templater.h"

namespace zb {

// Receives each diagnostic of a document as its page is written.
using diagnostic_sink = std::function<void(const diagnostic&)>;

// Carries out the steps of `plan` in order: makes its folders, copies its
// files, converts its documents and writes their pages poured into `templ`,
// each file through a temporary file renamed into place. With `jobs` above 1,
// pages are made on that many threads (this one included) and put in place
// in the plan's order;
// the site, the console lines and a failure are those of one thread. The link
// echo of every document goes to `console` as its page goes into place, and
// its diagnostics, with those of its links and media (see site_index), to
// `diagnostics` when set. With `folder`, the site is written there instead of
// in the plan's site folder (the new site built beside the published one):
// every path in the site folder moves into it, page addresses and titles
// stay. The folder written to must hold nothing the plan did not expect (it
// was cleaned, or is new).
void write_site(const build_plan& plan, const template_fragments& templ, std::ostream& console,
                const diagnostic_sink& diagnostics = {}, unsigned jobs = 1,
                const std::string& folder = {});

} // namespace zb
