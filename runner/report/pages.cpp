/*
 * Hands the work on the report folder to report::folder and turns its errors into the runner's, so
 * that callers meet one error type.
 */
#include "report/pages.h"

namespace tarvik::runner {
namespace {

// The usage flag alone chooses the code; path and message are carried over as they are.
error error_of(const report::folder_error& e) {
    return file_error(e.usage ? errc::usage : errc::cannot_write_output, e.path, e.message);
}

}  // namespace

std::variant<std::unique_ptr<report_folder>, error> report_folder::open(const std::string& dir, const std::string& rows,
                                                                       bool all) {
    auto opened = report::folder::open(dir, rows, all);
    if (auto* e = std::get_if<report::folder_error>(&opened)) return error_of(*e);
    // Uses new because the constructor is private, out of reach of std::make_unique.
    return std::unique_ptr<report_folder>(new report_folder(std::move(std::get<std::unique_ptr<report::folder>>(opened))));
}

std::optional<error> report_folder::add(const subject_page& page) {
    if (auto e = folder_->add(page)) return error_of(*e);
    return std::nullopt;
}

std::optional<error> report_folder::finish() {
    if (auto e = folder_->finish()) return error_of(*e);
    return std::nullopt;
}

}  // namespace tarvik::runner
