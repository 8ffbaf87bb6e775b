/*
 * Keeps the boards a scan found as rows of a Qt table model. Each row holds a DeviceRecord plus
 * two flags, missing and partial image, and data() turns these into cell text, tooltips,
 * alignment, a background colour and grey text. Rows are appended one at a time by addRecord,
 * emptied together by clear, and changed in place by markMissing and applyState, which tell views
 * through insert, reset or dataChanged signals. Rows are addressed by index, and an out-of-range
 * index is ignored or gives an empty record.
 */
#include "models/DeviceTableModel.h"

#include "protocol/Ipv4.h"

#include <QBrush>
#include <QColor>

#include <array>
#include <optional>

namespace krv {

namespace {

const QColor kOtherSubnetColour(61, 139, 255);
const QColor kFirmwareColour(119, 221, 119);
const QColor kBootLoaderColour(154, 154, 255);
const QColor kMissingBoardTextColour(176, 176, 176);

QStringList columnHeaders()
{
    return {QStringLiteral("IP Address"), QStringLiteral("Firmware"),    QStringLiteral("Serial Number"),
            QStringLiteral("FPGA"),       QStringLiteral("Boot Loader"), QStringLiteral("Hardware"),
            QStringLiteral("Adapter IP"), QStringLiteral("Mode")};
}

Qt::Alignment cellAlignment(int column)
{
    return column == DeviceTableModel::ModeColumn ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter;
}

// The pointer order must match the column enum's order. The column must lie in 0..ColumnCount-1
// because std::array indexing is unchecked here; data() ensures this through checkIndex. The
// returned reference points into the record, so it lives only as long as the record does.
const std::string& cellText(const DeviceRecord& record, int column)
{
    const std::array<const std::string*, DeviceTableModel::ColumnCount> texts{
        &record.ipAddress,  &record.firmware, &record.serialNumber, &record.fpga,
        &record.bootLoader, &record.hardware, &record.adapterIp,    &record.mode};
    return *texts[size_t(column)];
}

// A board on another network than its adapter: the first three octets differ, whatever the real mask.
bool onAnotherNetwork(const DeviceRecord& record)
{
    const quint32 board = ipv4::parse(record.ipAddress);
    const quint32 adapter = ipv4::parse(record.adapterIp);
    for (int n = 0; n < 3; ++n) {
        if (ipv4::octet(board, n) != ipv4::octet(adapter, n))
            return true;
    }
    return false;
}

// Such a board is blue; otherwise the colour shows the mode.
std::optional<QColor> rowColour(const DeviceRecord& record)
{
    // The network check comes first, so blue wins over the mode colours. Any mode other than the
    // two running modes gets no brush and keeps the view's default background.
    if (onAnotherNetwork(record))
        return kOtherSubnetColour;
    switch (record.modeNumber) {
    case DeviceRecord::FirmwareRunning:
        return kFirmwareColour;
    case DeviceRecord::BootLoaderRunning:
        return kBootLoaderColour;
    default:
        return std::nullopt;
    }
}

// Why a blue row cannot be selected, and what works instead.
QString anotherNetworkText(const DeviceRecord& record)
{
    return QStringLiteral("%1 answered through the PC's adapter %2, but is not on that adapter's network: the PC "
                          "cannot talk to it directly.\nGive the PC an address on the board's network as well, or "
                          "give the board a new address with Set New IP Addr while no board is selected (that "
                          "broadcasts to every board).")
        .arg(QString::fromStdString(record.ipAddress), QString::fromStdString(record.adapterIp));
}

} // namespace

DeviceTableModel::DeviceTableModel(QObject* parent) : QAbstractTableModel(parent) {}

int DeviceTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DeviceTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DeviceTableModel::data(const QModelIndex& index, int role) const
{
    // Rejects invalid indexes and indexes that have a parent, so index.row() and index.column()
    // are in range for m_rows.at and cellText.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // Only the Mode cell gets the suffix; the other cells of a partial row read as usual.
        if (index.column() == ModeColumn && row.partialImage)
            return QString(QString::fromStdString(row.record.mode) + QStringLiteral(" (incomplete)"));
        return QString::fromStdString(cellText(row.record, index.column()));
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        // When both notices apply, the network notice wins over the partial-image notice.
        if (onAnotherNetwork(row.record))
            return anotherNetworkText(row.record);
        if (row.partialImage)
            return partialImageNotice();
        return {};
    case Qt::TextAlignmentRole:
        return int(cellAlignment(index.column())); // views read the alignment as an int
    case Qt::BackgroundRole:
        if (const std::optional<QColor> colour = rowColour(row.record))
            return QBrush(*colour);
        return {};
    case Qt::ForegroundRole:
        if (row.missing)
            return QBrush(kMissingBoardTextColour);
        return {};
    default:
        return {};
    }
}

QVariant DeviceTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and out-of-range sections go to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return columnHeaders().at(section);
    if (role == Qt::TextAlignmentRole && section == ModeColumn)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

void DeviceTableModel::addRecord(const DeviceRecord& record)
{
    // The new row's index is the current size. beginInsertRows must come before the append so that
    // views see a consistent count.
    const int row = int(m_rows.size());
    beginInsertRows({}, row, row);
    // A new row starts neither missing nor partial.
    m_rows.append({record, false, false});
    endInsertRows();
}

void DeviceTableModel::clear()
{
    // An already empty model is not reset, so views are not needlessly rebuilt.
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

DeviceRecord DeviceTableModel::record(int row) const
{
    // An out-of-range row gives a default DeviceRecord rather than failing.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).record : DeviceRecord{};
}

void DeviceTableModel::markMissing(int row)
{
    // A row that is already missing returns without a signal, so repeated calls emit nothing.
    if (row < 0 || row >= m_rows.size() || m_rows.at(row).missing)
        return;
    m_rows[row].missing = true;
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1), {Qt::ForegroundRole});
}

bool DeviceTableModel::isMissing(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows.at(row).missing;
}

void DeviceTableModel::applyState(int row, const BoardState& state)
{
    if (row < 0 || row >= m_rows.size())
        return;
    Row& shown = m_rows[row];
    // Missing sets the flag but keeps the old mode text, and Unknown changes nothing here.
    switch (state.mode) {
    case BoardState::Mode::Firmware:
        shown.record.mode = "FW";
        shown.record.modeNumber = DeviceRecord::FirmwareRunning;
        break;
    case BoardState::Mode::BootLoader:
        shown.record.mode = "BL";
        shown.record.modeNumber = DeviceRecord::BootLoaderRunning;
        break;
    case BoardState::Mode::Missing:
        shown.missing = true;
        break;
    case BoardState::Mode::Unknown:
        break;
    }
    // An empty firmware text or a zero address means no news, so the shown values stay.
    if (!state.firmware.isEmpty())
        shown.record.firmware = state.firmware.toStdString();
    if (state.newAddress != 0)
        shown.record.ipAddress = ipv4::format(state.newAddress);
    // Any other image state leaves the flag as it was.
    if (state.image == BoardState::Image::Partial)
        shown.partialImage = true;
    else if (state.image == BoardState::Image::Complete)
        shown.partialImage = false;
    // Every role is signalled, since text, colours and tooltips may all have changed.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

bool DeviceTableModel::holdsPartialImage(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows.at(row).partialImage;
}

} // namespace krv
