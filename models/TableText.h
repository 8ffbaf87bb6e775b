#pragma once

#include <QString>

class QAbstractItemModel;

namespace krv {

// A table's texts as others read them: one row as tab-separated text (what a spreadsheet takes from the
// clipboard), and every row under the column headers as CSV.
namespace tabletext {

// The display texts of `row`, separated by tabs. Tabs and line breaks inside a cell become spaces, so that
// the text stays one row wherever it is pasted.
QString tabSeparatedRow(const QAbstractItemModel& model, int row);

// The column headers, then every row's display texts, as comma-separated values: a field holding a comma, a
// double quote or a line break is quoted with its double quotes doubled; every record ends with CR LF.
QString csv(const QAbstractItemModel& model);

// One field as CSV writes it.
QString csvField(const QString& text);

} // namespace tabletext

} // namespace krv
