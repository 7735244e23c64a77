/*
 * Shows TGameList as a flat Qt table model. Cell text and headers come from the list on request;
 * the alignment is derived from the column. Callers bracket every row change with BeginReset and
 * EndReset, and report a single title change through TitleChanged.
 */
#include "Qorva/Forms/GameListModel.h"

namespace Qorva {

TGameListModel::TGameListModel(TGameList& List, QObject* Parent) : QAbstractTableModel(Parent), FList(List) {}

int TGameListModel::rowCount(const QModelIndex& Parent) const
{
    // A valid parent is a row's cell, and a flat table gives cells no children.
    return Parent.isValid() ? 0 : static_cast<int>(FList.Count());
}

int TGameListModel::columnCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : GameListColumnCount;
}

QVariant TGameListModel::data(const QModelIndex& Index, int Role) const
{
    // The index is checked against the list's current size, so a stale index gets an empty answer.
    if (!Index.isValid() || Index.row() < 0 || static_cast<size_t>(Index.row()) >= FList.Count() ||
        Index.column() < 0 || Index.column() >= GameListColumnCount)
        return {};
    if (Role == Qt::DisplayRole)
        return QString::fromStdString(FList.Row(static_cast<size_t>(Index.row())).Cell(Index.column()));
    if (Role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter |
                                   (Index.column() == ColTitle ? Qt::AlignLeft : Qt::AlignHCenter));
    return {};
}

QVariant TGameListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Section < 0 || Section >= GameListColumnCount)
        return {};
    if (Role == Qt::DisplayRole)
        return QString::fromStdString(GameListHeader(Section));
    return {};
}

void TGameListModel::TitleChanged(int Row)
{
    const QModelIndex Cell = index(Row, ColTitle);
    // Only the title cell's display text is reported, so the view repaints just that cell.
    emit dataChanged(Cell, Cell, {Qt::DisplayRole});
}

} // namespace Qorva
