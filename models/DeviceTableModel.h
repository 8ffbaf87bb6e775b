#pragma once

#include "comm/Outcome.h"
#include "protocol/DeviceRecord.h"

#include <QAbstractTableModel>
#include <QList>

namespace krv {

// The boards a scan found, one row each, in the order found: the texts of the device table's eight columns,
// the row colour that tells at a glance whether a board can be reached, and the grey text of a board that
// stopped answering. Views show it; selections read the record back from it, never from cell texts.
class DeviceTableModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        IpAddressColumn,
        FirmwareColumn,
        SerialNumberColumn,
        FpgaColumn,
        BootLoaderColumn,
        HardwareColumn,
        AdapterIpColumn,
        ModeColumn,
        ColumnCount
    };

    explicit DeviceTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void addRecord(const DeviceRecord& record);
    void clear();
    // The record shown in `row`; an empty record for a row that does not exist.
    DeviceRecord record(int row) const;
    // Greys the row's text until the next scan rebuilds the rows.
    void markMissing(int row);
    bool isMissing(int row) const;
    // Updates the row from what an operation learned of its board, without asking it again: the mode and
    // firmware version it reported (the row's colour follows), the address it confirmed it takes, a board
    // gone (greyed as above), an image left incomplete (shown in the mode column until a flash completes).
    void applyState(int row, const BoardState& state);
    bool holdsPartialImage(int row) const;

private:
    struct Row
    {
        DeviceRecord record;
        bool missing = false;
        bool partialImage = false;
    };
    QList<Row> m_rows;
};

} // namespace krv
