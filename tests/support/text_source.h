// A RowSource over rows of text held in memory (nullopt cells are nulls), for the export writers
// and the import: what a store's records or a file's rows give, without either.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/rowsource.h"

namespace torvane::testing {

using Cell = std::optional<std::string>;  // nullopt: null
using Rows = std::vector<std::vector<Cell>>;

class TextSource : public RowSource {
public:
    TextSource(std::vector<ExportedColumn> columns, Rows rows)
        : columns_(std::move(columns)), rows_(std::move(rows)) {}
    const std::vector<ExportedColumn>& columns() const override { return columns_; }
    Fetch Next(ExportRow& row) override {
        if (next_ == rows_.size())
            return Fetch::End;
        const auto& cells = rows_[next_++];
        row.resize(cells.size());
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (cells[c])
                row[c].SetText(*cells[c]);
            else
                row[c].SetNull();
        }
        return Fetch::Row;
    }
    std::string error() const override { return {}; }

private:
    std::vector<ExportedColumn> columns_;
    Rows rows_;
    std::size_t next_ = 0;
};

}  // namespace torvane::testing
