// Ownership of what the engine hands out: the table handle and every returned string, each
// released exactly once by its owner's destructor.
#pragma once

#include <QByteArray>

#include <cstring>
#include <memory>

#include "tarnix_tables.h"

namespace tarnix {

struct TableFree {
    void operator()(TarnixTable* table) const noexcept { tarnix_csv_free(table); }
};

// An open engine table; freeing it cancels the table's jobs.
using TableHandle = std::unique_ptr<TarnixTable, TableFree>;

struct EngineTextFree {
    void operator()(char* text) const noexcept { tarnix_csv_str_free(text); }
};

// A string returned by the engine (possibly null), released when this goes out of scope.
class EngineText {
  public:
    explicit EngineText(char* text) : text_(text) {}

    bool isNull() const { return text_ == nullptr; }
    // The bytes, borrowed: valid while this object lives.
    QByteArray bytes() const {
        if (!text_) return {};
        return QByteArray::fromRawData(text_.get(),
                                       static_cast<qsizetype>(std::strlen(text_.get())));
    }

  private:
    std::unique_ptr<char, EngineTextFree> text_;
};

}  // namespace tarnix
