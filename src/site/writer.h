// The disk writer: realises a build plan in the site folder.
#pragma once

#include <functional>
#include <iosfwd>

#include "base/diagnostic.h"
#include "site/plan.h"
#include "site/templater.h"

namespace zb {

// Receives each diagnostic of a document as its page is written.
using diagnostic_sink = std::function<void(const diagnostic&)>;

// Carries out the steps of `plan` in order: makes its folders, copies its
// files, converts its documents (on a second thread, ahead of the writing) and
// writes their pages poured into `templ`, each file through a temporary file
// renamed into place. The link echo of every document goes to `console` as
// its page is written, and its diagnostics to `diagnostics` when set. The
// site folder must hold nothing the plan did not expect (it was cleaned).
void write_site(const build_plan& plan, const template_fragments& templ, std::ostream& console,
                const diagnostic_sink& diagnostics = {});

} // namespace zb
