// The findings of a run as the runner shows them. The rules are the
// module's (intake.h): it converts, checks and counts what each call is
// served, and reports it; the runner merges the reports of its chunks in
// input order and renders each finding in its own words (the column and its
// position, lines or observations, the runner's options). A finding refuses
// the run (exit 3, nothing written), naming the column, how many rows, the
// first of them and the way out; --no-checks computes anyway and turns each
// finding into a warning.
//
// Some findings are the runner's own, found while decoding the cells (the
// module sees numbers only): a sex cell whose text is no word it knows, a
// sex that is neither of the codes --male and --female give, an ethnic
// group whose value label or word names none of the groups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "prepare/binding.h"
#include "prepare/frame.h"
#include "common/error.h"
#include "intake.h"
#include "prepare/options.h"
#include "formats/source.h"

namespace tarvik::runner {

// The module's report of one call, its observation numbers turned into the
// chunk's lines (CSV) or observations (.dta).
void relocate(intake::report& r, const intake::plan& p, const chunk& c);

// The findings of the whole run, each as an error with its way out, or
// (with --no-checks) as a warning line.
// found: what decoding the cells found (sex and ethnic codes the runner
// cannot take as the module's).
std::vector<error> finding_errors(const source& src, const binding& b, const intake::plan& p,
                                  const intake::report& r, const chunk_findings& found);
std::vector<std::string> finding_warnings(const source& src, const binding& b, const intake::plan& p,
                                          const intake::report& r, const chunk_findings& found);


}  // namespace tarvik::runner
