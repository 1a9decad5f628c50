// The Parquet source's whole-table side, for the jobs: scans of every row (find, filter,
// statistics) and of numbers (sort), written from whole row groups decoded once per field and
// shared by the jobs' threads (see GroupColumns).

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tarnix_parquet/parquet_source.hpp"

namespace tarnix_parquet {

using csv_core::Batch;
using reader::TypeId;

namespace {

// Counts a job's scan for as long as it runs.
class ScanCount {
  public:
    explicit ScanCount(std::atomic<int>& count) : count_(count) { ++count_; }
    ~ScanCount() { --count_; }
    ScanCount(const ScanCount&) = delete;
    ScanCount& operator=(const ScanCount&) = delete;

  private:
    std::atomic<int>& count_;
};

// The bytes the text of a field of type `id` is made of (lowercase, as a search folds it), when
// its text is numbers or dates; null for text of any kind.
const char* alphabet_of(TypeId id) {
    switch (id) {
        case TypeId::Int8:
        case TypeId::Int16:
        case TypeId::Int32:
        case TypeId::Int64:
        case TypeId::UInt8:
        case TypeId::UInt16:
        case TypeId::UInt32:
        case TypeId::UInt64:
        case TypeId::Date32:
            return "-0123456789";
        case TypeId::Decimal128:
        case TypeId::Decimal256:
            return "-.0123456789";
        case TypeId::Float16:
        case TypeId::Float32:
        case TypeId::Float64:
            // With "NaN", "inf" and "-inf".
            return "-.0123456789afin";
        default:
            return nullptr;
    }
}

}  // namespace

void ParquetSource::scan_for(uint64_t start, uint64_t end, csv_core::AlphabetNeed need,
                             const csv_core::Prefilter* prefilter, csv_core::Visit visit) const {
    const ScanCount counted(scans_);
    // A number or date column whose text cannot contain what is looked for is neither decoded
    // nor written: a find for a word skips every numeric column. UUIDs are text, whatever their
    // stored type.
    const auto& fields = file_->schema().fields;
    std::vector<bool> skip(columns_.size(), false);
    bool any = false;
    for (size_t f = 0; f < columns_.size() && f < fields.size(); ++f) {
        const char* alphabet = alphabet_of(fields[f].type.id);
        if (alphabet && !is_uuid(f) && !need(alphabet)) any = skip[f] = true;
    }
    scan_groups(start, end, std::nullopt, prefilter, visit, any ? &skip : nullptr);
}

void ParquetSource::scan(uint64_t start, uint64_t end, std::optional<size_t> column,
                         const csv_core::Prefilter* prefilter, csv_core::Visit visit) const {
    const ScanCount counted(scans_);
    scan_groups(start, end, column, prefilter, visit, nullptr);
}

void ParquetSource::scan_groups(uint64_t start, uint64_t end, std::optional<size_t> column,
                                const csv_core::Prefilter* prefilter, csv_core::Visit visit,
                                const std::vector<bool>* skip) const {
    end = std::min(end, row_starts_.back());
    if (start >= end) return;
    Batch batch;
    for (int g = group_of(start);
         g + 1 < static_cast<int>(row_starts_.size()) && row_starts_[g] < end; ++g) {
        const uint64_t from = std::max(start, row_starts_[g]);
        const uint64_t to = std::min(end, row_starts_[g + 1]);
        if (from >= to) continue;
        // Sampling (a few rows of one column, group after group) goes through the decoded
        // groups too: the group's column is decoded once and only the asked rows formatted, and the
        // pass that follows the sampling finds the last groups still decoded.
        if (visit_decoded(g, from, to, column, prefilter, batch, visit, skip)) return;
    }
}

namespace {

// Whether every value of a column of type `id` reads back from its text as exactly the double it
// converts to. Not so for 32-bit and 16-bit floats: their text is the shortest one for their own
// width, which reads as a different double; nor for decimals, written against their scale.
bool numbers_as_text(TypeId id) {
    switch (id) {
        case TypeId::Int8:
        case TypeId::Int16:
        case TypeId::Int32:
        case TypeId::Int64:
        case TypeId::UInt8:
        case TypeId::UInt16:
        case TypeId::UInt32:
        case TypeId::UInt64:
        case TypeId::Float64:
            return true;
        default:
            return false;
    }
}

template <class T>
void visit_values(const reader::Array& array, int64_t from, int64_t to, uint64_t first_row,
                  csv_core::NumberVisit& visit) {
    const T* values = array.data<T>();
    for (int64_t i = from; i < to; ++i) {
        const auto row = first_row + static_cast<uint64_t>(i - from);
        if (!array.is_valid(i)) {
            visit(row, nullptr);
            continue;
        }
        const auto value = static_cast<double>(values[i]);
        visit(row, &value);
    }
}

// Visits entries [from, to) of `array`, a column of integers or doubles, as rows from first_row.
void visit_numbers(const reader::Array& array, int64_t from, int64_t to, uint64_t first_row,
                   csv_core::NumberVisit& visit) {
    switch (array.type->id) {
        case TypeId::Int8:
            return visit_values<int8_t>(array, from, to, first_row, visit);
        case TypeId::Int16:
            return visit_values<int16_t>(array, from, to, first_row, visit);
        case TypeId::Int32:
            return visit_values<int32_t>(array, from, to, first_row, visit);
        case TypeId::Int64:
            return visit_values<int64_t>(array, from, to, first_row, visit);
        case TypeId::UInt8:
            return visit_values<uint8_t>(array, from, to, first_row, visit);
        case TypeId::UInt16:
            return visit_values<uint16_t>(array, from, to, first_row, visit);
        case TypeId::UInt32:
            return visit_values<uint32_t>(array, from, to, first_row, visit);
        case TypeId::UInt64:
            return visit_values<uint64_t>(array, from, to, first_row, visit);
        case TypeId::Float64:
            return visit_values<double>(array, from, to, first_row, visit);
        default:  // not offered: see numbers_as_text
            for (int64_t i = from; i < to; ++i)
                visit(first_row + static_cast<uint64_t>(i - from), nullptr);
    }
}

}  // namespace

bool ParquetSource::scan_numbers(uint64_t start, uint64_t end, size_t column,
                                 csv_core::NumberVisit visit) const {
    const ScanCount counted(scans_);
    const auto& fields = file_->schema().fields;
    if (column >= fields.size() || !numbers_as_text(fields[column].type.id)) return false;
    end = std::min(end, row_starts_.back());
    const std::vector<int> wanted{static_cast<int>(column)};
    for (uint64_t row = start; row < end;) {
        const int g = group_of(row);
        const uint64_t first = row_starts_[g];
        const uint64_t to = std::min(end, row_starts_[g + 1]);
        const auto decoded = groups_->get(g, wanted);
        const GroupColumns::Field& field = *decoded[0];
        while (row < to) {
            const uint64_t local = row - first;
            if (local >= field.end()) {  // rows the reader could not read: empty, as in scan
                for (; row < to; ++row) visit(row, nullptr);
                break;
            }
            const size_t b = field.batch_of(local);
            const uint64_t batch_end = std::min(to, first + field.starts[b + 1]);
            const auto base = static_cast<int64_t>(field.starts[b]);
            visit_numbers(field.batches[b].columns[0], static_cast<int64_t>(local) - base,
                          static_cast<int64_t>(batch_end - first) - base, row, visit);
            row = batch_end;
        }
    }
    return true;
}

GroupColumns::FieldPtr ParquetSource::decode_field(int group, int field) const {
    auto out = std::make_shared<GroupColumns::Field>();
    if (!readable(field)) return out;
    reader::ReadOptions options;
    options.fields = {field};
    // As few batches as the reader allows: each is one more boundary for the slices to cross.
    options.batch_size = std::max<int64_t>(file_->row_group_rows(group), 1);
    auto batches = file_->read_row_group(group, options);
    if (!batches) return out;
    while (true) {
        reader::RecordBatch records;
        auto more = batches.value()->next(records);
        // A batch that fails to decode ends the field: the rows after it read as empty.
        if (!more || !more.value() || records.columns.size() != 1) break;
        out->starts.push_back(out->end() + static_cast<uint64_t>(records.num_rows));
        out->batches.push_back(std::move(records));
    }
    return out;
}

namespace {

// The cell writers of one block of rows: per field, one over the decoded batch holding the
// block's rows, and the group row that batch starts at.
struct BlockWriters {
    std::vector<std::optional<format::Cells>> cells;
    std::vector<uint64_t> base;
};

// Points every field's writer at the batch holding group row `local`; returns where the block
// ends: at `limit`, or sooner where one of those batches does, so that one writer per field
// serves all of it. A field without the row (unread, or read only in part) writes empty cells.
uint64_t start_block(uint64_t local, uint64_t limit, const std::vector<int>& fields,
                     const std::vector<GroupColumns::FieldPtr>& decoded, std::span<const bool> uuid,
                     BlockWriters& writers) {
    uint64_t end = limit;
    for (size_t i = 0; i < fields.size(); ++i) {
        writers.cells[i].reset();
        if (!decoded[i]) continue;
        const GroupColumns::Field& field = *decoded[i];
        if (local >= field.end()) continue;
        const size_t b = field.batch_of(local);
        const auto f = static_cast<size_t>(fields[i]);
        writers.cells[i].emplace(field.batches[b].columns[0], f < uuid.size() && uuid[f]);
        writers.base[i] = field.starts[b];
        end = std::min(end, field.starts[b + 1]);
    }
    return end;
}

// Writes the cells of group rows [from, to) (file rows from `first` on) into `batch`. Cells go
// straight into one text; a row the prefilter rules out (it cannot hold what the job looks for)
// is taken back at once, as the CSV scan never parses it.
void write_block(uint64_t from, uint64_t to, uint64_t first, const BlockWriters& writers,
                 const csv_core::Prefilter* prefilter, std::string& text, Batch& batch) {
    const size_t count = writers.cells.size();
    batch.reset(count);
    text.clear();
    for (uint64_t local = from; local < to; ++local) {
        const size_t row_text = text.size();
        const size_t row_ends = batch.ends.size();
        for (size_t i = 0; i < count; ++i) {
            if (writers.cells[i])
                writers.cells[i]->write(static_cast<int64_t>(local - writers.base[i]), text);
            batch.ends.push_back(text.size());
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data()) + row_text;
        if (prefilter && (*prefilter)(csv_core::RawChunk{{bytes, text.size() - row_text}, false})) {
            text.resize(row_text);
            batch.ends.resize(row_ends);
            continue;
        }
        batch.begin_row(first + local);
    }
    batch.text.assign(text.begin(), text.end());
}

}  // namespace

std::vector<GroupColumns::FieldPtr> ParquetSource::decoded_fields(
    int g, const std::vector<int>& fields, const std::vector<bool>* skip) const {
    // Skipped fields are neither decoded nor written: their cells stay empty.
    auto skipped = [&](int f) { return skip && (*skip)[static_cast<size_t>(f)]; };
    std::vector<int> wanted;
    for (const int f : fields)
        if (!skipped(f)) wanted.push_back(f);
    const auto got = groups_->get(g, wanted);
    std::vector<GroupColumns::FieldPtr> decoded(fields.size());
    for (size_t i = 0, k = 0; i < fields.size(); ++i)
        if (!skipped(fields[i])) decoded[i] = got[k++];
    return decoded;
}

bool ParquetSource::visit_decoded(int g, uint64_t from, uint64_t to, std::optional<size_t> column,
                                  const csv_core::Prefilter* prefilter, Batch& batch,
                                  csv_core::Visit visit, const std::vector<bool>* skip) const {
    // Rows per batch handed to `visit`.
    constexpr uint64_t kBlockRows = 32768;
    std::vector<int> fields;
    if (column) {
        fields.push_back(static_cast<int>(*column));
    } else {
        for (size_t f = 0; f < columns_.size(); ++f) fields.push_back(static_cast<int>(f));
    }
    const auto decoded = decoded_fields(g, fields, skip);
    const uint64_t first = row_starts_[g];
    BlockWriters writers{std::vector<std::optional<format::Cells>>(fields.size()),
                         std::vector<uint64_t>(fields.size(), 0)};
    std::string text;
    for (uint64_t local = from - first; local < to - first;) {
        const uint64_t block_end = start_block(local, std::min(to - first, local + kBlockRows),
                                               fields, decoded, uuid_fields(), writers);
        write_block(local, block_end, first, writers, prefilter, text, batch);
        if (batch.row_count() > 0 && visit(batch)) return true;
        local = block_end;
    }
    return false;
}

}  // namespace tarnix_parquet
