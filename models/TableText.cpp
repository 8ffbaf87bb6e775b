/*
 * Turns any item model's display texts into text for other programs: tabSeparatedRow flattens one
 * row for the clipboard, and csv writes a header record and then one record per row, each field
 * passed through csvField and each record closed by csvRecord.
 */
#include "models/TableText.h"

#include <QAbstractItemModel>
#include <QStringList>

namespace krv::tabletext {

namespace {

QString cellText(const QAbstractItemModel& model, int row, int column)
{
    // An index outside the model is invalid, so its QVariant is empty and the cell reads as an
    // empty string.
    return model.data(model.index(row, column), Qt::DisplayRole).toString();
}

QString csvRecord(const QStringList& fields)
{
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString& field : fields)
        quoted.append(csvField(field));
    return quoted.join(u',') + QStringLiteral("\r\n");
}

} // namespace

QString tabSeparatedRow(const QAbstractItemModel& model, int row)
{
    QStringList cells;
    for (int column = 0; column < model.columnCount(); ++column) {
        QString text = cellText(model, row, column);
        for (QChar& character : text) {
            if (character == u'\t' || character == u'\n' || character == u'\r')
                character = u' ';
        }
        cells.append(text);
    }
    return cells.join(u'\t');
}

QString csvField(const QString& text)
{
    // Text with none of the four special characters goes out unchanged. For example, say "hi", ok
    // becomes "say ""hi"", ok": its quotes are doubled and the whole field is wrapped in quotes.
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString doubled = text;
    doubled.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + doubled + u'"';
}

QString csv(const QAbstractItemModel& model)
{
    QStringList headers;
    for (int column = 0; column < model.columnCount(); ++column)
        headers.append(model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
    // The header record is written even when the model has no rows, so an empty table still gives
    // one line.
    QString text = csvRecord(headers);
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList fields;
        for (int column = 0; column < model.columnCount(); ++column)
            fields.append(cellText(model, row, column));
        text += csvRecord(fields);
    }
    return text;
}

} // namespace krv::tabletext
