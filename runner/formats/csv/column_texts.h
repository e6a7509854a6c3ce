// The texts of a located CSV chunk a column at a time: what chunk::at gives
// cell by cell, for a reader that takes many cells of one column (the
// decoder), without a call per cell. A CSV chunk offers it besides the
// chunk interface; a reader finds it with dynamic_cast, once per column.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarvik::runner::csv {

class column_texts {
public:
    // The texts of column `column` (one the chunk keeps) of rows [first,
    // first + n), once located, into out[0..n): an unquoted cell as its
    // bytes, a quoted one without its quotes. False, with out unspecified,
    // when one of them holds doubled quotes (its text needs memory of its
    // own: at() makes it).
    virtual bool texts(std::size_t column, std::size_t first, std::size_t n, std::string_view* out) const = 0;

protected:
    ~column_texts() = default;
};

}  // namespace tarvik::runner::csv
